// The binding runtime: class registration, script objects, the class check,
// collection, and proxies that find their entity or component again when the
// simulation has stepped. Real entities and components in a fake simulation.

#include "scriptlib/scripttestutil.h"
#include "simlib/fakes.h"
#include "simlib/component_lua.h"

#include <map>
#include <regex>

namespace
{

// Binds a counter component to Lua and checks what scripts get while its entity lives, once it is
// retired and after it is purged. Handlers fetch the component through Resolve on each call and
// return nothing when it gives null. Other tests attack the object check itself, with swapped
// metatables, hand-made userdata and keep tables whose lookup raises. Live proxies are counted in
// sCounterRecords, which must be back at zero after the state closes. Tests call
// CreateEntityObject before their script uses the entity.
class CounterComponent : public Component
{
public:
    // The leading :: names the global type, which this function's own name hides inside the class.
    static ::ComponentID ComponentID() { return MakeComponentID("Counter"); }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Counter"; }
    int mValue = 0;
};

// Counts script-side records, not components: several proxies can refer to the one counter on an
// entity.
int sCounterRecords = 0;

// A component class as every component binding builds one.
struct CounterLuaProxy : ComponentLuaProxy
{
    explicit CounterLuaProxy(Component* component) : ComponentLuaProxy(component) { ++sCounterRecords; }
    ~CounterLuaProxy() { --sCounterRecords; }

    int GetValue(lua_State* L)
    {
        // Fetched anew on each call and not kept, since the entity may be purged between steps.
        // Null means returning no values, not a nil or a zero.
        CounterComponent* counter = Resolve<CounterComponent>(L);
        if (!counter)
            return 0;
        lua_pushnumber(L, counter->mValue);
        return 1;
    }
    int Add(lua_State* L)
    {
        // A stale proxy leaves here, before the argument is checked or anything is written.
        CounterComponent* counter = Resolve<CounterComponent>(L);
        if (!counter)
            return 0;
        // Self is gone: the script's own arguments start at 1.
        counter->mValue += static_cast<int>(luaL_checkinteger(L, 1));
        return 0;
    }
    // Calls the global `inner`, then answers its own first argument: the
    // arguments must still start at 1 after a nested call into the scripts.
    int CallThenEcho(lua_State* L)
    {
        lua_getglobal(L, "inner");
        // Takes no arguments and leaves no results, so the stack is as high after the call as
        // before it.
        lua_call(L, 0, 0);
        // The 1000 marks a lost component: echoing 41 gives 1041 if Resolve fails after the nested
        // call, so one comparison checks both the argument and the object.
        lua_pushinteger(L, luaL_checkinteger(L, 1) + (Resolve<CounterComponent>(L) ? 0 : 1000));
        return 1;
    }
    // Shares its script name with New in an earlier row, so this text reaching a script means the
    // wrong row won.
    int Old(lua_State* L)
    {
        lua_pushstring(L, "first row");
        return 1;
    }
    int New(lua_State* L)
    {
        lua_pushstring(L, "later row");
        return 1;
    }
    // Bound through the function column, and needs no component, so it does not resolve one.
    static int Version(lua_State* L)
    {
        lua_pushnumber(L, 3);
        return 1;
    }
    // Both types are needed: the proxy to make the script object, the component to find or create
    // on the entity.
    static int AddToEntity(lua_State* L) { return AddComponentToEntity<CounterLuaProxy, CounterComponent>(L); }

    static const char* const ClassName;
    static const BindingRow<CounterLuaProxy> Methods[];
};

const char* const CounterLuaProxy::ClassName = "Counter";
// Each row uses one of the two handler columns, and the null name ends the table. The second
// "Which" must replace the first.
const BindingRow<CounterLuaProxy> CounterLuaProxy::Methods[] = {
    {"GetValue", &CounterLuaProxy::GetValue, nullptr},
    {"Add", &CounterLuaProxy::Add, nullptr},
    {"CallThenEcho", &CounterLuaProxy::CallThenEcho, nullptr},
    {"Which", &CounterLuaProxy::Old, nullptr},
    {"Version", nullptr, &CounterLuaProxy::Version},
    {"Which", &CounterLuaProxy::New, nullptr},
    {nullptr, nullptr, nullptr},
};

// Has only the end row, to show that a class without methods can still be registered.
struct EmptyLuaProxy
{
    static const char* const ClassName;
    static const BindingRow<EmptyLuaProxy> Methods[];
};
const char* const EmptyLuaProxy::ClassName = "Empty";
const BindingRow<EmptyLuaProxy> EmptyLuaProxy::Methods[] = {{nullptr, nullptr, nullptr}};

// A class that is never registered.
struct UnregisteredLuaProxy
{
    static const char* const ClassName;
    static const BindingRow<UnregisteredLuaProxy> Methods[];
};
// The name appears in the error that the push test expects.
const char* const UnregisteredLuaProxy::ClassName = "Unknown";
const BindingRow<UnregisteredLuaProxy> UnregisteredLuaProxy::Methods[] = {{nullptr, nullptr, nullptr}};

class BindingTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Kept to show that the three registrations together leave nothing on the stack.
        int top = lua_gettop(L);
        LuaBinding<EntityLuaProxy>::Register(L);
        // Comes after Entity, because it also puts AddCounter into the Entity class table.
        RegisterComponentScriptClass<CounterLuaProxy>(L, &CounterLuaProxy::AddToEntity);
        RegisterComponentScriptClass<EmptyLuaProxy>(L, nullptr);
        ASSERT_EQ(lua_gettop(L), top);
        // The manager's factory has to know the component type before a script's AddCounter asks
        // for one.
        mWorld.mManager.GetFactory().RegisterPool<CounterComponent>(8);
        // The scripts below name this entity as 100000, so it must stay the first one created.
        mEntity = mWorld.mManager.CreateEntity();
        mWorld.mManager.CreateEntity(); // another entity, so GUIDs are not all alike
    }

    // What Sim:CreateEntity does: Ents[guid] = {Entity = object}; the object
    // also becomes the global `name`.
    void CreateEntityObject(const char* name)
    {
        lua_getglobal(L, "Ents");
        lua_pushnumber(L, mEntity->GetGUID());
        lua_newtable(L);
        LuaBinding<EntityLuaProxy>::Push(L, new EntityLuaProxy(mEntity));
        // Push leaves one more value beneath the object. Once that is removed the stack is Ents,
        // GUID, new table, object, which the negative indices below count on.
        lua_remove(L, -2);
        lua_pushvalue(L, -1);
        // Takes the copy; the original goes into the new table, so both places hold the same
        // object.
        lua_setglobal(L, name);
        lua_setfield(L, -2, "Entity");
        lua_settable(L, -3);
        lua_pop(L, 1);
    }

    // Entities go before the host's state: scripts still hold proxies.
    void TearDown() override
    {
        // Closes the state while mWorld and its manager still exist, so the remaining proxies are
        // freed before the entities' owner goes. The count below is right only after this.
        mHost.Close();
        ScriptTest::TearDown();
        EXPECT_EQ(sCounterRecords, 0) << "every proxy record freed with its objects";
    }
    // Goes to the entity directly, past the proxies, so a test can compare the script's answer
    // with the component itself.
    CounterComponent* Counter() { return mEntity->GetComponent<CounterComponent>(); }
    // Removes the entity: retired, purged at the next post-update.
    void RemoveEntity()
    {
        mWorld.mManager.RetireEntity(mEntity);
        mWorld.mManager.PostUpdate();
    }

    FakeSim mWorld;
    // Belongs to the manager and is not reset when the entity is purged, so it must not be used
    // after that step.
    Entity* mEntity = nullptr;
};

} // namespace

TEST_F(BindingTest, ClassesAreGlobalTablesWithRegistryMetatables)
{
    // Objects find their methods through __index, which is the global class table itself. Empty
    // must have no keys, so its end row was not bound as a method.
    EXPECT_EQ(
        Run("assert(type(Counter) == 'table' and getmetatable(Counter) ~= nil)\n"
            "local mt = debug.getregistry().Counter\n"
            "assert(mt.__index == Counter and type(mt.__tostring) == 'function' and type(mt.__gc) == 'function')\n"
            "assert(type(Entity.AddCounter) == 'function' and type(Entity.AddEmpty) == 'function')\n"
            "assert(type(Empty) == 'table' and next(Empty) == nil)\n"),
        "");
}

TEST_F(BindingTest, ObjectsCallTheirHandlersWithTheScriptsArguments)
{
    CreateEntityObject("e");
    // The adds total 5 + 2 = 7, read once through the proxy and once below from the real
    // component.
    ASSERT_EQ(Run("c = e:AddCounter()\n"
                  "c:Add(5) c:Add(2)\n"
                  "assert(c:GetValue() == 7)\n"
                  "assert(c:Version() == 3 and c:Which() == 'later row')\n"
                  "assert(e:GetGUID() == 100000)\n"
                  "text = tostring(c)\n"),
              "");
    EXPECT_EQ(Counter()->mValue, 7);
    EXPECT_TRUE(std::regex_match(Global("text"), std::regex("Counter \\(.+\\)"))) << Global("text");
}

// A method's object stays below its arguments for the whole call: a nested
// call into the scripts neither moves the arguments nor lets the collector
// take an object that only the call holds.
TEST_F(BindingTest, AMethodKeepsItsArgumentsAndObjectAcrossANestedCall)
{
    CreateEntityObject("e");
    // Clearing the Ents entry leaves AddCounter nowhere to store its object, so only the running
    // call holds it. inner collects twice because Lua finalizes a userdata in one cycle and frees
    // its memory in a later one. The extra 'x' must not shift the first argument, and the bad
    // 'seven' must still be reported after the nested call.
    EXPECT_EQ(Run("Ents[100000] = nil\n"
                  "function inner() collectgarbage('collect') collectgarbage('collect') end\n"
                  "assert(e:AddCounter():CallThenEcho(41, 'x') == 41)\n"
                  "local c = e:AddCounter()\n"
                  "assert(select('#', c:CallThenEcho(7)) == 1 and c:CallThenEcho(7) == 7)\n"
                  "local ok, err = pcall(c.CallThenEcho, c, 'seven')\n"
                  "assert(not ok and err:find('number expected, got string', 1, true), err)\n"),
              "");
}

TEST_F(BindingTest, WrongSelfRaisesTheClassError)
{
    CreateEntityObject("e");
    // Going through the class tables lets the script pass any self it likes: a number, an entity
    // to a counter method, and a counter to an entity function.
    EXPECT_EQ(Run("local ok, err = pcall(Entity.GetGUID, 5)\n"
                  "assert(not ok and err:find('Entity expected, got number'), err)\n"
                  "c = e:AddCounter()\n"
                  "local ok2, err2 = pcall(Counter.GetValue, e)\n"
                  "assert(not ok2 and err2:find('Counter expected, got userdata'), err2)\n"
                  "local ok3, err3 = pcall(Entity.AddCounter, c)\n"
                  "assert(not ok3 and err3:find('Entity expected'), err3)\n"),
              "");
}

TEST_F(BindingTest, PushingAnUnregisteredClassRaises)
{
    // Wrapped in a C function so that lua_pcall can catch the error; raised outside a protected
    // call it would end the program.
    lua_pushcfunction(L, [](lua_State* L) {
        LuaBinding<UnregisteredLuaProxy>::Push(L, nullptr);
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "Unknown missing metatable");
    lua_pop(L, 1);
}

TEST_F(BindingTest, CollectionFreesRecordsUnlessKeptFromTrash)
{
    CreateEntityObject("e");
    // Ents keeps only the latest object under Counter, so nine of the ten records have no holder
    // left.
    ASSERT_EQ(Run("for i = 1, 10 do e:AddCounter() end"), "");
    EXPECT_EQ(sCounterRecords, 10);
    mHost.FullGarbageCollection();
    EXPECT_EQ(sCounterRecords, 1) << "only the one Ents still holds";

    // Calls the finalizer directly on an object still in use. The 'do not trash' entry, keyed by
    // the object, protects it the first time. The second call deletes the record, and the object
    // is then refused instead of reaching freed memory.
    ASSERT_EQ(Run("kept = Ents[100000].Counter\n"
                  "local mt = getmetatable(kept)\n"
                  "mt['do not trash'] = {[kept] = true}\n"
                  "mt.__gc(kept)\n"
                  "assert(kept:GetValue() == 0, 'still alive')\n"
                  "mt['do not trash'] = nil\n"
                  "mt.__gc(kept)\n"
                  "local ok, err = pcall(kept.GetValue, kept)\n"
                  "assert(not ok and err:find('Bad argument supplied.'), err)\n"),
              "");
    EXPECT_EQ(sCounterRecords, 0);
}

TEST_F(BindingTest, AKeepTableWhoseLookupRaisesLeavesNoRecordBehind)
{
    CreateEntityObject("e");
    // The raising lookup is placed first on the keep table and then on the metatable that should
    // contain it. Of the 20 objects made, 19 lose their holder and must be freed anyway, with no
    // error reaching the script or the log. The metatable is restored at the end so that tear-down
    // runs normally.
    ASSERT_EQ(Run("local mt = debug.getregistry().Counter\n"
                  "local function raise() error('looked up') end\n"
                  "mt['do not trash'] = setmetatable({}, {__index = raise})\n"
                  "for i = 1, 10 do e:AddCounter() end\n"
                  "collectgarbage('collect')\n"
                  "mt['do not trash'] = nil\n"
                  "setmetatable(mt, {__index = raise})\n"
                  "for i = 1, 10 do e:AddCounter() end\n"
                  "collectgarbage('collect')\n"
                  "setmetatable(mt, nil)\n"),
              "");
    EXPECT_EQ(sCounterRecords, 1) << "only the one Ents still holds";
    EXPECT_EQ(LogCount("looked up"), 0u);
}

// Objects no binding made, or made for another class, whatever metatable the
// debug library gave them: every check refuses them with the class's error,
// and the collector leaves what it cannot recognise alone.
TEST_F(BindingTest, ForgedObjectsAreRefusedByEveryCheck)
{
    CreateEntityObject("e");
    // newproxy() makes an empty userdata, so a check that trusted the metatable would read past
    // its block. Giving c the Entity metatable tests the other direction: Entity refuses it
    // because it was made for Counter, and Counter refuses it because of its metatable. Only when
    // both agree again does c work, with its value unchanged.
    ASSERT_EQ(Run("local registry = debug.getregistry()\n"
                  "local function refuses(expected, f, ...)\n"
                  "    local ok, err = pcall(f, ...)\n"
                  "    assert(not ok and err:find(expected, 1, true), tostring(err))\n"
                  "end\n"
                  "c = e:AddCounter()\n"
                  "local forged = newproxy()\n"
                  "debug.setmetatable(forged, registry.Counter)\n"
                  "refuses('Counter expected, got userdata', function() return forged:GetValue() end)\n"
                  "refuses('Counter expected, got userdata', tostring, forged)\n"
                  "registry.Counter.__gc(forged)\n"
                  "debug.setmetatable(forged, registry.Entity)\n"
                  "refuses('Entity expected, got userdata', Entity.GetGUID, forged)\n"
                  "refuses('Entity expected, got userdata', Entity.AddCounter, forged)\n"
                  "debug.setmetatable(c, registry.Entity)\n"
                  "refuses('Entity expected, got userdata', Entity.GetGUID, c)\n"
                  "refuses('Entity expected, got userdata', Entity.AddCounter, c)\n"
                  "refuses('Counter expected, got userdata', Counter.GetValue, c)\n"
                  "debug.setmetatable(c, registry.Counter)\n"
                  "assert(c:GetValue() == 0 and e:GetGUID() == 100000)\n"
                  "forged = newproxy()\n"
                  "debug.setmetatable(forged, registry.Counter)\n"),
              "");
    lua_getglobal(L, "forged");
    // Test answers null where the script-facing check raises, so it can be called here without a
    // protected call.
    EXPECT_EQ(LuaBinding<CounterLuaProxy>::Test(L, -1), nullptr);
    lua_pop(L, 1);
    // A genuine object collected under another class's metatable still frees
    // its own record.
    ASSERT_EQ(Run("debug.setmetatable(c, debug.getregistry().Entity)\n"
                  "c = nil forged = nil Ents[100000] = nil\n"
                  "collectgarbage('collect')\n"),
              "");
    // c was held by the global and by Ents, and both were cleared, so its record has to be gone.
    EXPECT_EQ(sCounterRecords, 0);
}

TEST_F(BindingTest, StaleProxiesFindTheirObjectsAgainAfterAStep)
{
    CreateEntityObject("e");
    ASSERT_EQ(Run("c = e:AddCounter() c:Add(1)"), "");
    // A later step with the entity still there: found again, same answers.
    mWorld.mStepNumber = 1;
    EXPECT_EQ(Run("assert(c:GetValue() == 1 and e:GetGUID() == 100000)"), "");
    // Retired in this step: the cached pointers are used until the step moves.
    mWorld.mManager.RetireEntity(mEntity);
    EXPECT_EQ(Run("assert(c:GetValue() == 1 and e:GetGUID() == 100000)"), "");
    // The step number moves and the retired entity is purged, so the proxies must look it up again
    // and fail.
    mWorld.Step();
    EXPECT_EQ(Run("assert(select('#', c:GetValue()) == 0)\n"
                  "assert(e:GetGUID() == nil)\n"
                  "c:Add(5)\n"),
              "");
    EXPECT_EQ(LogCount("Stale Component Reference: GUID 100000, test:1"), 1u);
    EXPECT_EQ(LogCount("Stale Component Reference: GUID 100000, test:3"), 1u);
    EXPECT_EQ(Run("assert(c:GetValue() == nil)"), "");
    // GetValue, Add and GetValue again make three; the calls made before the step logged nothing.
    EXPECT_EQ(LogCount("Stale Component Reference"), 3u) << "one line per call";
}

TEST_F(BindingTest, AddFunctionsMakeANewObjectEachTimeAndRespectEnts)
{
    CreateEntityObject("e");
    // Storing the object in Ents is optional: an entry that is not a table is left alone, a
    // missing Ents is accepted, and the script gets its object either way.
    EXPECT_EQ(Run("local a = e:AddCounter() local b = e:AddCounter()\n"
                  "assert(a ~= b and Ents[100000].Counter == b)\n"
                  "Ents[100000] = 'not a table'\n"
                  "local c = e:AddCounter() assert(tostring(c):find('^Counter'))\n"
                  "assert(Ents[100000] == 'not a table')\n"
                  "Ents = nil\n"
                  "assert(e:AddCounter() ~= nil)\n"),
              "");
    // The step is needed as well: retiring alone would leave the proxy using its cached entity.
    mWorld.mManager.RetireEntity(mEntity);
    mWorld.Step();
    EXPECT_EQ(Run("assert(e:AddCounter() == nil)"), "");
}

TEST(LuaBindingObjects, HoldAWholePointer)
{
    lua_State* L = luaL_newstate();
    LuaBinding<EmptyLuaProxy>::Register(L);
    // An address above 4 GB survives the trip through the userdata.
    EmptyLuaProxy* fake = reinterpret_cast<EmptyLuaProxy*>(uintptr_t(0x123456789ABCull));
    LuaBinding<EmptyLuaProxy>::Push(L, fake);
    // Only the address is compared, as nothing real lies behind it.
    EXPECT_EQ(LuaBinding<EmptyLuaProxy>::Test(L, -1), fake);
    // Never delete the fake.
    static_cast<LuaBindingDetail::ObjectBlock*>(lua_touserdata(L, -1))->object = nullptr;
    // Closing collects the userdata, which is why its pointer had to be cleared first.
    lua_close(L);
}
