// The binding runtime: class registration, script objects, the class check,
// collection, and proxies that find their entity or component again when the
// simulation has stepped. Entities, components and the simulation are small
// fakes behind the proxies' lookup interface.

#include "scripttestutil.h"

#include "scriptlib/luabinding.h"

#include <map>
#include <regex>

// Runs scripts against a bound counter class and checks both what the script sees and what changed
// on the C++ side. FakeWorld answers lookups from maps that the tests edit, and its step number
// decides when a proxy gives up its cached pointers and looks again. The counter's proxies count
// themselves, which makes collection visible to the tests. The fixture registers Entity before the
// component classes, whose Add functions land in the Entity table, and most tests then call
// CreateEntityObject before their script uses the entity.
class Component
{
public:
    virtual ~Component() = default;
    int mValue = 0;
};

// Holds its components by type hash without owning them: clearing the map deletes nothing, so a
// test can take a component away and still read it.
class Entity
{
public:
    uint32_t mGUID = 0;
    std::map<uint32_t, Component*> mComponents;
};

namespace
{

// Adding and resolving must use the same key, or a proxy would not find its counter again after a
// step.
constexpr uint32_t kCounterType = 0xC0FFEE;

struct FakeWorld : ScriptProxyWorld
{
    uint32_t GetStepNumber() const override { return mStep; }
    Entity* GetEntityByGUID(uint32_t guid) override
    {
        // find() rather than operator[], which would insert a null entry for each unknown GUID. A
        // missing entity is a normal answer here, given as null.
        auto found = mEntities.find(guid);
        return found == mEntities.end() ? nullptr : found->second;
    }
    Component* GetEntityComponent(Entity* entity, uint32_t typeHash) override
    {
        auto found = entity->mComponents.find(typeHash);
        return found == entity->mComponents.end() ? nullptr : found->second;
    }
    // Raised by hand. Until it changes, edits to the maps go unnoticed by proxies that already
    // hold pointers.
    uint32_t mStep = 0;
    std::map<uint32_t, Entity*> mEntities;
};

// Proxy records alive now, not components: the constructor adds one, the destructor takes one
// away, and TearDown expects zero.
int sCounterRecords = 0;

// A component class as every component binding builds one.
struct CounterLuaProxy : ComponentLuaProxy
{
    CounterLuaProxy(Component* component, ScriptProxyWorld* sim, uint32_t guid)
        : ComponentLuaProxy(component, sim, guid)
    {
        ++sCounterRecords;
    }
    ~CounterLuaProxy() { --sCounterRecords; }

    // When Resolve fails the handler returns no values at all, so the script sees an empty result
    // list rather than a number.
    int GetValue(lua_State* L)
    {
        if (!Resolve(L, kCounterType))
            return 0;
        lua_pushnumber(L, mComponent->mValue);
        return 1;
    }
    int Add(lua_State* L)
    {
        // Resolving comes before mComponent is touched, so a stale counter keeps its value.
        if (!Resolve(L, kCounterType))
            return 0;
        // Self is gone: the script's own arguments start at 1.
        mComponent->mValue += static_cast<int>(luaL_checkinteger(L, 1));
        return 0;
    }
    // Bound to the same name as New, in an earlier row. A script that gets this text has been
    // given the wrong row.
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
    static int Version(lua_State* L)
    {
        lua_pushnumber(L, 3);
        return 1;
    }
    static int AddToEntity(lua_State* L);

    static const char* const ClassName;
    static const BindingRow<CounterLuaProxy> Methods[];
};

const char* const CounterLuaProxy::ClassName = "Counter";
// A row fills either the member column or the plain function column, and a row with a null name
// ends the table. "Which" appears twice on purpose: the later row must win.
const BindingRow<CounterLuaProxy> CounterLuaProxy::Methods[] = {
    {"GetValue", &CounterLuaProxy::GetValue, nullptr},
    {"Add", &CounterLuaProxy::Add, nullptr},
    {"Which", &CounterLuaProxy::Old, nullptr},
    {"Version", nullptr, &CounterLuaProxy::Version},
    {"Which", &CounterLuaProxy::New, nullptr},
    {nullptr, nullptr, nullptr},
};

// Stands in for creating a component. It is file-wide because the static AddToEntity has no
// fixture to ask; SetUp points it at the fixture's mCounter.
Component* sMadeComponent = nullptr;

int CounterLuaProxy::AddToEntity(lua_State* L)
{
    return AddComponentToEntity<CounterLuaProxy>(L, kCounterType, [](Entity* entity) {
        // The reference points into the map, where operator[] makes a null slot on first use, so
        // filling it attaches the component. Later calls find it filled: ten adds give ten proxies
        // but one component.
        Component*& slot = entity->mComponents[kCounterType];
        if (!slot)
            slot = sMadeComponent;
        return slot;
    });
}

struct EmptyLuaProxy
{
    static const char* const ClassName;
    static const BindingRow<EmptyLuaProxy> Methods[];
};
const char* const EmptyLuaProxy::ClassName = "Empty";
const BindingRow<EmptyLuaProxy> EmptyLuaProxy::Methods[] = {{nullptr, nullptr, nullptr}};

// A function row still has self at index 1, unlike a member row, so it must check the class itself
// before using the proxy.
int EntityGetGUID(lua_State* L)
{
    EntityLuaProxy* proxy = LuaBinding<EntityLuaProxy>::Check(L, 1);
    if (!proxy->Resolve())
        return 0;
    lua_pushnumber(L, proxy->mGUID);
    return 1;
}

} // namespace

// The Entity class's own rows belong to its script class; these stand in.
const BindingRow<EntityLuaProxy> EntityLuaProxy::Methods[] = {
    {"GetGUID", nullptr, &EntityGetGUID},
    {nullptr, nullptr, nullptr},
};

namespace
{

class BindingTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Registration must leave the stack as it found it; the assertion below compares against
        // this height.
        int top = lua_gettop(L);
        LuaBinding<EntityLuaProxy>::Register(L);
        RegisterComponentScriptClass<CounterLuaProxy>(L, &CounterLuaProxy::AddToEntity);
        RegisterComponentScriptClass<EmptyLuaProxy>(L, nullptr);
        ASSERT_EQ(lua_gettop(L), top);
        // The scripts below spell this GUID out as Ents[100001], so the two must change together.
        mEntity.mGUID = 100001;
        mWorld.mEntities[mEntity.mGUID] = &mEntity;
        sMadeComponent = &mCounter;
    }
    void TearDown() override
    {
        // The base goes first: objects that scripts still hold keep their records until the state
        // is gone, and the count would not yet be zero.
        ScriptTest::TearDown();
        EXPECT_EQ(sCounterRecords, 0) << "every proxy record freed with its objects";
    }

    // What Sim:CreateEntity does: Ents[guid] = {Entity = object}; the object
    // also becomes the global `name`.
    void CreateEntityObject(const char* name)
    {
        lua_getglobal(L, "Ents");
        lua_pushnumber(L, mEntity.mGUID);
        lua_newtable(L);
        LuaBinding<EntityLuaProxy>::Push(L, new EntityLuaProxy(&mEntity, &mWorld, mEntity.mGUID));
        // Push leaves a second value under the object. Without removing it, the setfield below
        // would not find the new table at -2.
        lua_remove(L, -2);
        // One copy goes to the global and the original into the new table, so the script's
        // variable and Ents share a single object.
        lua_pushvalue(L, -1);
        lua_setglobal(L, name);
        lua_setfield(L, -2, "Entity");
        lua_settable(L, -3);
        lua_pop(L, 1);
    }

    FakeWorld mWorld;
    Entity mEntity;
    Component mCounter;
};

} // namespace

TEST_F(BindingTest, ClassesAreGlobalTablesWithRegistryMetatables)
{
    // The metatable's __index is the class table itself, so a method added to the global class is
    // visible to its objects. Empty having no keys shows that the end row is not bound.
    EXPECT_EQ(Run("assert(type(Counter) == 'table' and getmetatable(Counter) ~= nil)\n"
                  "local mt = debug.getregistry().Counter\n"
                  "assert(mt.__index == Counter and type(mt.__tostring) == 'function' and type(mt.__gc) == 'function')\n"
                  "assert(type(Entity.AddCounter) == 'function' and type(Entity.AddEmpty) == 'function')\n"
                  "assert(type(Empty) == 'table' and next(Empty) == nil)\n"),
              "");
}

TEST_F(BindingTest, ObjectsCallTheirHandlersWithTheScriptsArguments)
{
    CreateEntityObject("e");
    // 5 + 2 = 7 is checked in the script and again on mCounter, which proves that the proxy works
    // on the fixture's component and not on a copy.
    ASSERT_EQ(Run("c = e:AddCounter()\n"
                  "c:Add(5) c:Add(2)\n"
                  "assert(c:GetValue() == 7)\n"
                  "assert(c:Version() == 3 and c:Which() == 'later row')\n"
                  "assert(e:GetGUID() == 100001)\n"
                  "text = tostring(c)\n"),
              "");
    EXPECT_EQ(mCounter.mValue, 7);
    EXPECT_TRUE(std::regex_match(Global("text"), std::regex("Counter \\(.+\\)"))) << Global("text");
}

TEST_F(BindingTest, WrongSelfRaisesTheClassError)
{
    CreateEntityObject("e");
    // The functions are taken from the class tables so that any value can be passed as self. A
    // userdata of another class must be refused just like a number.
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
    // The push raises a Lua error, which needs a protected call around it; outside one, Lua would
    // panic and end the program.
    lua_pushcfunction(L, [](lua_State* L) {
        LuaBindingDetail::PushObject(L, "Unknown", nullptr);
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "Unknown missing metatable");
    lua_pop(L, 1);
}

TEST_F(BindingTest, CollectionFreesRecordsUnlessKeptFromTrash)
{
    CreateEntityObject("e");
    // Each add replaces Ents[100001].Counter, so nine of the ten objects are unreachable when the
    // collector runs.
    ASSERT_EQ(Run("for i = 1, 10 do e:AddCounter() end"), "");
    EXPECT_EQ(sCounterRecords, 10);
    mHost.FullGarbageCollection();
    EXPECT_EQ(sCounterRecords, 1) << "only the one Ents still holds";

    // __gc is called by hand to test it on a live object. While the object is a key in 'do not
    // trash' the record survives; without the entry it is deleted, and the handle then fails the
    // class check. TearDown's zero also covers the later real collection, where a second delete
    // would count below zero.
    ASSERT_EQ(Run("kept = Ents[100001].Counter\n"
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

TEST_F(BindingTest, StaleProxiesFindTheirObjectsAgainAfterAStep)
{
    CreateEntityObject("e");
    ASSERT_EQ(Run("c = e:AddCounter() c:Add(1)"), "");
    // Removed in this step: the cached pointers are still used until the next.
    mWorld.mEntities.clear();
    EXPECT_EQ(Run("assert(c:GetValue() == 1 and e:GetGUID() == 100001)"), "");
    mWorld.mStep = 1;
    EXPECT_EQ(Run("assert(select('#', c:GetValue()) == 0)\n"
                  "assert(select('#', e:GetGUID()) == 0)\n"
                  "c:Add(5)\n"),
              "");
    EXPECT_EQ(LogCount("Stale Component Reference: GUID 100001, test:1"), 1u);
    EXPECT_EQ(LogCount("Stale Component Reference: GUID 100001, test:3"), 1u);
    EXPECT_EQ(mCounter.mValue, 1);

    // The entity comes back (a fake's privilege): the next step finds it.
    mWorld.mEntities[mEntity.mGUID] = &mEntity;
    mWorld.mStep = 2;
    EXPECT_EQ(Run("assert(c:GetValue() == 1 and e:GetGUID() == 100001)"), "");
    // Now the entity is found but its component is not: only the counter goes stale, which adds
    // the third log line.
    mEntity.mComponents.clear();
    mWorld.mStep = 3;
    EXPECT_EQ(Run("assert(c:GetValue() == nil and e:GetGUID() == 100001)"), "");
    EXPECT_EQ(LogCount("Stale Component Reference"), 3u);
}

TEST_F(BindingTest, AddFunctionsMakeANewObjectEachTimeAndRespectEnts)
{
    CreateEntityObject("e");
    // The add function returns its object even when it cannot store it: a non-table entry is left
    // as it is, and a missing Ents is tolerated.
    EXPECT_EQ(Run("local a = e:AddCounter() local b = e:AddCounter()\n"
                  "assert(a ~= b and Ents[100001].Counter == b)\n"
                  "Ents[100001] = 'not a table'\n"
                  "local c = e:AddCounter() assert(tostring(c):find('^Counter'))\n"
                  "assert(Ents[100001] == 'not a table')\n"
                  "Ents = nil\n"
                  "assert(e:AddCounter() ~= nil)\n"),
              "");
    mWorld.mEntities.clear();
    mWorld.mStep = 1;
    EXPECT_EQ(Run("assert(e:AddCounter() == nil)"), "");
}

TEST(LuaBindingObjects, HoldAWholePointer)
{
    lua_State* L = luaL_newstate();
    LuaBinding<EmptyLuaProxy>::Register(L);
    // An address above 4 GB survives the trip through the userdata.
    EmptyLuaProxy* fake = reinterpret_cast<EmptyLuaProxy*>(uintptr_t(0x123456789ABCull));
    LuaBinding<EmptyLuaProxy>::Push(L, fake);
    EXPECT_EQ(lua_objlen(L, -1), sizeof(void*));
    // Compares addresses only; the fake must not be dereferenced.
    EXPECT_EQ(LuaBinding<EmptyLuaProxy>::Test(L, -1), fake);
    *static_cast<void**>(lua_touserdata(L, -1)) = nullptr; // never delete the fake
    lua_close(L);
}
