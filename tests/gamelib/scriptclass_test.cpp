// The Entity and Sim script classes driven by real scripts in the product's
// simulation: a game object with its save storage and settings, a test
// component class with its script class, and scripts that check themselves.

#include "support/scriptedgametest.h"
#include "support/inputmessages.h"

#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "simlib/component_lua.h"
#include "simlib/entitymanager.h"
#include "systemlib/filesystem/contentpackages.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/settings.h"
#include "systemlib/steam/localremotestorage.h"
#include "systemlib/steam/remotestorage.h"
#include "systemlib/userfolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace
{
const ComponentID kProbeType = MakeComponentID("probe");

// A component whose script class answers its value, and a stand-in
// transform so entities can sit at a position without the Transform class.
class Probe : public Component
{
public:
    // Inside the class the method's name hides the type of the same name, so the return type needs
    // the leading ::.
    static ::ComponentID ComponentID() { return kProbeType; }
    ::ComponentID GetTypeId() const override { return kProbeType; }
    const char* GetName() const override { return "Probe"; }
    // The value scripts expect from GetValue on a fresh component.
    int mValue = 7;
};

// Resolve looks the component up at each call, so a script may keep the object after the component
// has gone and gets no values in place of a dangling pointer.
struct ProbeLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<ProbeLuaProxy> Methods[];
    int GetValue(lua_State* L)
    {
        Probe* probe = Resolve<Probe>(L);
        // Zero results, not a nil: the staleness test counts them with select('#', ...).
        if (!probe)
            return 0;
        lua_pushnumber(L, probe->mValue);
        return 1;
    }
};
const char* const ProbeLuaProxy::ClassName = "Probe";
// The table carries no length, so the row of nulls marks its end and must stay last.
const BindingRow<ProbeLuaProxy> ProbeLuaProxy::Methods[] = {
    {"GetValue", &ProbeLuaProxy::GetValue, nullptr},
    {nullptr, nullptr, nullptr},
};

// A pure translation with no rotation, scale or knowledge of a parent. Local and world answers are
// therefore the same, and chains of parents have to be added up by the code under test.
class FixedTransform : public ITransform
{
public:
    explicit FixedTransform(const Vector3& p) : mP(p) {}
    Matrix4 GetLocalMatrix() const override { return Translation(); }
    Matrix4 GetLocalInverseMatrix() const override
    {
        Matrix4 m = IdentityMatrix();
        // Elements 3, 7 and 11 are the translation column. With no rotation or scale the inverse
        // is just the negated offset: for the point (1, 2, 3) it holds -1, -2, -3 and takes that
        // point back to the origin.
        m.m[3] = -mP.x, m.m[7] = -mP.y, m.m[11] = -mP.z;
        return m;
    }
    Matrix4 GetWorldMatrix() const override { return Translation(); }
    Matrix4 GetWorldInverseMatrix() const override { return GetLocalInverseMatrix(); }
    float GetMaxScale() const override { return 1.0f; }
    Vector3 GetPosition() const override { return mP; }
    Vector3 GetWorldPosition() const override { return mP; }
    bool IsScreenSpace() const override { return false; }
    bool IsWorldSpace() const override { return true; }

private:
    Matrix4 Translation() const
    {
        Matrix4 m = IdentityMatrix();
        m.m[3] = mP.x, m.m[7] = mP.y, m.m[11] = mP.z;
        return m;
    }
    Vector3 mP;
};

// Owns the transforms by entity GUID, while the entities are handed plain pointers. The map must
// therefore outlive the game's entities, and TearDown empties it only after the game is gone.
std::map<uint32_t, std::unique_ptr<FixedTransform>> sTransforms;

// PlaceEntity(entity, x, y, z): the entity stands at the point from the next intake on.
int PlaceEntity(lua_State* L)
{
    EntityLuaProxy* proxy = LuaBinding<EntityLuaProxy>::Check(L, 1);
    // A stale entity is left alone: the script gets no results and no error, and no entry is made
    // in the map.
    if (!proxy->Resolve())
        return 0;
    auto& transform = sTransforms[proxy->mGUID];
    // Placing an entity a second time destroys its earlier transform here, so the new pointer has
    // to be handed over directly afterwards.
    transform = std::make_unique<FixedTransform>(Vector3(static_cast<float>(luaL_checknumber(L, 2)),
                                                         static_cast<float>(luaL_checknumber(L, 3)),
                                                         static_cast<float>(luaL_checknumber(L, 4))));
    // The entity gets a borrowed pointer; sTransforms keeps the ownership.
    proxy->mEntity->SetTransform(transform.get());
    return 0;
}

class ProbeSim : public WildlornSim
{
public:
    explicit ProbeSim(cGame& game) : WildlornSim(game)
    {
        // Done in the constructor, ahead of the first script that could call AddProbe.
        GetEntityManager()->GetFactory().RegisterPool<Probe>(64);
        GetEntityManager()->AddToAllList(kProbeType);
    }
    void RegisterScriptClasses() override
    {
        // The base registers first, since AddProbe joins the functions of its Entity class.
        // PlaceEntity is a plain global function and not a method of a class.
        WildlornSim::RegisterScriptClasses();
        RegisterComponentScriptClass<ProbeLuaProxy>(GetLuaState(), &AddComponentToEntity<ProbeLuaProxy, Probe>);
        lua_register(GetLuaState(), "PlaceEntity", &PlaceEntity);
    }
};

class ProbeGame : public cWildlornGame
{
public:
    using cWildlornGame::cWildlornGame;

protected:
    // The one difference from the product's game: everything else runs as it does there, with
    // Probe and PlaceEntity added.
    Sim* CreateSimulation() override { return new ProbeSim(*this); }
};

class ScriptClassTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        // The update does nothing until a test defines the global OnTick, so most scripts here run
        // without any tick of their own.
        mData.Write("scripts/main.lua", "function Update() if OnTick then OnTick() end end");
        mStorage = std::make_unique<PersistentStorage>();
        // The slot is filled before Start because the game is built over the services as they
        // stand then. The fixture owns the storage, so it also lasts through a Restart.
        mServices.Slots().storage = mStorage.get();
        Start(std::make_unique<ProbeGame>(mServices.WithoutStorage()));
    }
    void TearDown() override
    {
        // The game must go before the map is cleared, as its entities still point at the
        // transforms. Clearing matters too: the map is shared by the whole program, and the next
        // test's entities start again at GUID 100000.
        mGame.reset();
        sTransforms.clear();
        ScriptedGameTest::TearDown();
    }

    // A new game object over the services as they are now.
    void Restart()
    {
        // The old game is destroyed before the new one is built, so two games do not use the
        // services at once. Tests call this after swapping a slot.
        mGame.reset();
        Start(std::make_unique<ProbeGame>(mServices.WithoutStorage()));
    }
    // The user data path already ends in a slash, so the parts are simply joined.
    std::string SavePath(const std::string& name) { return ExpandPath(GetUserDataPath()) + "save/" + name; }

    std::unique_ptr<PersistentStorage> mStorage;
};

TEST_F(ScriptClassTest, EveryRowIsBoundAndTheClassesBehaveAsScriptClasses)
{
    // The counts pin the binding tables: 170 rows and GetLightAtPoint make 171, and 28 rows with
    // 40 Add functions, AddProbe among them, make 68. A new row or component class means changing
    // the number here. The last asserts check that a method called on something other than an
    // Entity raises a readable error, and that the two save string functions are global.
    EXPECT_EQ(Run(R"(
        local n = 0
        for name, f in pairs(Sim) do assert(type(f) == 'function', name); n = n + 1 end
        assert(n == 171, 'Sim has ' .. n .. ' methods') -- 170 rows, GetLightAtPoint
        local e = 0
        for name in pairs(Entity) do e = e + 1 end
        assert(e == 68, 'Entity has ' .. e .. ' functions') -- 28 rows, AddProbe and the Add of each component class
        assert(string.find(tostring(TheSim), '^Sim %(.+%)$'), tostring(TheSim))
        local ok, message = pcall(Entity.GetGUID, 5)
        assert(not ok and string.find(message, 'Entity expected, got number'), message)
        assert(type(AppendSaveString) == 'function' and type(FinalizeSaveString) == 'function')
    )"),
              "");
}

TEST_F(ScriptClassTest, ComponentAndEntityReferencesGoStaleOnlyFromTheNextStep)
{
    ASSERT_EQ(Run(R"(
        ent = TheSim:CreateEntity()
        probe = ent:AddProbe()
        assert(Ents[ent:GetGUID()].Probe == probe and probe:GetValue() == 7)
    )"),
              "");
    Frame();
    // Retire only marks the entity: until the step is over, both the entity and its component
    // still answer.
    ASSERT_EQ(Run("ent:Retire() assert(ent:IsValid() and probe:GetValue() == 7)"), "");
    EXPECT_EQ(LogCount("Stale Component Reference"), 0u);
    Frame();
    // After the step the entity's methods answer false, nil or nothing at all, and none of them
    // raises an error, since Run still returns an empty text.
    EXPECT_EQ(Run(R"(
        assert(not ent:IsValid() and ent:GetGUID() == nil and not ent:HasTag('x'))
        assert(select('#', probe:GetValue()) == 0)
        assert(select('#', probe:GetValue()) == 0)
        assert(select('#', ent:GetName()) == 0)
    )"),
              "");
    // Two calls of GetValue give two lines, so each stale use is reported. GetName on the entity
    // adds none to this count.
    EXPECT_EQ(LogCount("Stale Component Reference: GUID 100000, test:"), 2u);
}

TEST_F(ScriptClassTest, AddingAComponentToAnEntityWhoseEntryIsNotATableStillAnswersTheObject)
{
    // Ents belongs to the scripts, so it can hold anything. With 42 or nil at the entity's GUID,
    // AddProbe has no table to file the component in, yet it must return the object and leave the
    // entry as it was. With Ents itself a text, creating an entity still works and a tag search
    // finds nothing. The last line gives the scripts a table again.
    EXPECT_EQ(Run(R"(
        local e = TheSim:CreateEntity()
        local guid = e:GetGUID()
        Ents[guid] = 42
        local a = e:AddProbe()
        assert(a and a:GetValue() == 7 and Ents[guid] == 42)
        Ents[guid] = nil
        local b = e:AddProbe()
        assert(b and b ~= a and Ents[guid] == nil)
        Ents = 'not a table'
        local c = TheSim:CreateEntity()
        assert(c:IsValid() and TheSim:FindFirstEntityWithTag('none') == nil)
        Ents = {}
    )"),
              "");
}

TEST_F(ScriptClassTest, FindEntitiesAgreesWithABruteForceSearchUnderEveryTagFilter)
{
    // The fixed seed keeps the layout the same from run to run with a given generator. The points
    // are whole numbers from -40 to 40, so several entities can share a spot, and each of the four
    // tags is given with a chance of 0.4.
    ASSERT_EQ(Run(R"(
        math.randomseed(5)
        local tags = {'red', 'green', 'blue', 'tall'}
        placed = {}
        for i = 1, 300 do
            local e = TheSim:CreateEntity()
            local x, z = math.random(-40, 40), math.random(-40, 40)
            PlaceEntity(e, x, 0, z)
            local mine = {}
            for _, t in ipairs(tags) do
                if math.random() < 0.4 then e:AddTag(t); mine[t] = true end
            end
            placed[#placed + 1] = {guid = e:GetGUID(), x = x, z = z, tags = mine}
        end
    )"),
              "");
    // A placement counts only from the next intake, so without this frame the search would not
    // find the entities where they were put.
    Frame();
    // Each filter runs at five radii. Query 1, for instance, is centred on 7 - 15 = -8 and 11 - 15
    // = -4. Centres lie between -15 and 14, so the farthest point is under 78 away and radius 100
    // covers all. The border counts as inside. A filter that is not a table, or is empty, filters
    // nothing, and tags match in any letter case. Looking an entity up in placed relies on GUIDs
    // that run on from 100000. Equal distances may come in any order.
    EXPECT_EQ(Run(R"(
        local function lower(t)
            if type(t) ~= 'table' then return nil end
            local o = {} for i, v in ipairs(t) do o[i] = string.lower(v) end return o
        end
        local function passes(p, all, none, one)
            for _, t in ipairs(all or {}) do if not p.tags[t] then return false end end
            for _, t in ipairs(none or {}) do if p.tags[t] then return false end end
            if one and #one > 0 then
                local any = false
                for _, t in ipairs(one) do any = any or p.tags[t] == true end
                if not any then return false end
            end
            return true
        end
        local queries = {
            {}, {{'red'}}, {{'red', 'tall'}}, {nil, {'blue'}}, {nil, nil, {'green', 'tall'}},
            {{'RED'}, {'Blue'}, {'green', 'tall'}}, {{}}, {'not a table', 5, {}},
        }
        for q = 1, #queries do
            for _, radius in ipairs({0, 5, 12.5, 30, 100}) do
                local cx, cz = (q * 7) % 30 - 15, (q * 11) % 30 - 15
                local a, b, c = queries[q][1], queries[q][2], queries[q][3]
                local found = TheSim:FindEntities(cx, 0, cz, radius, a, b, c)
                local expected = 0
                for _, p in ipairs(placed) do
                    local dx, dz = p.x - cx, p.z - cz
                    if dx * dx + dz * dz <= radius * radius and passes(p, lower(a), lower(b), lower(c)) then
                        expected = expected + 1
                    end
                end
                assert(#found == expected, ('query %d radius %g: %d found, %d expected'):format(q, radius, #found, expected))
                local last = -1
                for _, entry in ipairs(found) do
                    local g = entry.Entity:GetGUID()
                    local p = placed[g - 100000 + 1]
                    assert(p.guid == g and passes(p, lower(a), lower(b), lower(c)))
                    local d = (p.x - cx) ^ 2 + (p.z - cz) ^ 2
                    assert(d >= last, 'nearest first'); last = d
                end
            end
        end
    )"),
              "");
}

TEST_F(ScriptClassTest, ParentingRefusesCyclesAndWalksTheChain)
{
    // The origin of c lands at 0 + 10 + 1 = 11, 100 + 0 + 2 = 102 and 0 + 0 + 3 = 3, the sum of
    // all three offsets. Without a parent, a answers the same from both calls: (1, 1, 1) becomes
    // (2, 3, 4). GetParent gives the table in Ents, not the Entity object. Passing nil detaches,
    // while false is an error. c is detached before b hides, so its visibility cannot come from b.
    EXPECT_EQ(Run(R"(
        local a, b, c = TheSim:CreateEntity(), TheSim:CreateEntity(), TheSim:CreateEntity()
        PlaceEntity(a, 1, 2, 3) PlaceEntity(b, 10, 0, 0) PlaceEntity(c, 0, 100, 0)
        b:SetParent(a) c:SetParent(b)
        assert(c:GetParent() == Ents[b:GetGUID()] and b:GetParent().Entity == a)
        a:SetParent(c) a:SetParent(a)
        assert(a:GetParent() == nil, 'a cycle was made')
        local x, y, z = c:LocalToWorldSpaceIncParent(0, 0, 0)
        assert(x == 11 and y == 102 and z == 3, x .. ',' .. y .. ',' .. z)
        local rx, ry, rz = a:LocalToWorldSpace(1, 1, 1)
        local ix, iy, iz = a:LocalToWorldSpaceIncParent(1, 1, 1)
        assert(rx == ix and ry == iy and rz == iz and rx == 2 and rz == 4)
        local wx, wy, wz = a:WorldToLocalSpace(1, 2, 3)
        assert(wx == 0 and wy == 0 and wz == 0)
        assert(not pcall(c.SetParent, c, false))
        c:SetParent(nil)
        assert(c:GetParent() == nil)
        b:Hide()
        assert(b:IsVisible() == false and c:IsVisible() == true)
    )"),
              "");
    // One for making a the child of its own grandchild c, one for making it its own parent.
    EXPECT_EQ(LogCount("SetParent refused"), 2u);
}

TEST_F(ScriptClassTest, TagsAreCaseBlindAndRemovalIsExact)
{
    // 'Player' and 'player' are one tag, so adding both and removing one leaves none. Removing a
    // tag the entity lacks changes nothing, and 'fx' stays when 'player' goes. The search returns
    // the entry in Ents, not the Entity object.
    EXPECT_EQ(Run(R"(
        local e = TheSim:CreateEntity()
        e:AddTag('Player') e:AddTag('player') e:AddTag('fx')
        assert(e:HasTag('PLAYER') and e:HasTag('fx') and not e:HasTag('other'))
        e:RemoveTag('nothing')
        assert(e:HasTag('player'))
        e:RemoveTag('player')
        assert(not e:HasTag('Player') and e:HasTag('fx'))
        assert(TheSim:FindFirstEntityWithTag('FX') == Ents[e:GetGUID()])
    )"),
              "");
}

TEST_F(ScriptClassTest, PersistentStringsRoundTripThroughTheSaveFolder)
{
    // No frame runs before the asserts, so the callbacks must run inside the calls. The callback
    // may also take the place of the third argument, as 'fn3' shows, or be left out. A name that
    // leads out of the save folder answers false. A failed read gives false with an empty text,
    // not nil. A text with a zero byte survives when stored plain, but is turned down when packing
    // is asked for.
    EXPECT_EQ(Run(R"(
        local calls = {}
        TheSim:SetPersistentString('plain', 'hello', false, function(ok) calls.plain = ok end)
        TheSim:SetPersistentString('packed', string.rep('abc', 400), true, function(ok) calls.packed = ok end)
        TheSim:SetPersistentString('fn3', 'x', function(ok) calls.fn3 = ok end)
        TheSim:SetPersistentString('../escape', 'x', false, function(ok) calls.escape = ok end)
        assert(calls.plain == true and calls.packed == true and calls.fn3 == true and calls.escape == false)
        TheSim:GetPersistentString('packed', function(ok, text) calls.read = ok and text == string.rep('abc', 400) end)
        TheSim:GetPersistentString('missing', function(ok, text) calls.missing = (ok == false and text == '') end)
        TheSim:GetPersistentString('/etc/passwd', function(ok, text) calls.abs = (ok == false and text == '') end)
        TheSim:CheckPersistentStringExists('plain', function(yes) calls.exists = yes end)
        TheSim:ErasePersistentString('plain', function(ok) calls.erased = ok end)
        TheSim:CheckPersistentStringExists('plain', function(yes) calls.gone = not yes end)
        TheSim:SetPersistentString('nul', 'a\0b', false)
        TheSim:GetPersistentString('nul', function(ok, text) calls.nul = ok and text == 'a\0b' end)
        TheSim:SetPersistentString('nulpacked', 'a\0b', true, function(ok) calls.nulpacked = not ok end)
        for _, k in ipairs({'read', 'missing', 'abs', 'exists', 'erased', 'gone', 'nul', 'nulpacked'}) do
            assert(calls[k] == true, k)
        end
    )"),
              "");
    // The stored file starts with an 11-character header, 'VORN', five spaces, '1' and a space,
    // and the text follows.
    EXPECT_EQ(TempFolder::Read(SavePath("fn3")), std::string("VORN     1 x"));
    // The false in the callback is not enough: this checks that nothing was written one level
    // above the save folder either.
    EXPECT_FALSE(std::filesystem::exists(ExpandPath(GetUserDataPath()) + "escape"));
    // Stored texts without a full header come back as they stand.
    TempFolder::Write(SavePath("short"), "VORN12345X");
    TempFolder::Write(SavePath("bare"), "just text");
    // 'short' begins with VORN but has 10 characters, one fewer than the header, so it must not be
    // cut.
    EXPECT_EQ(Run(R"(
        TheSim:GetPersistentString('short', function(ok, t) assert(ok and t == 'VORN12345X', t) end)
        TheSim:GetPersistentString('bare', function(ok, t) assert(ok and t == 'just text', t) end)
    )"),
              "");
}

TEST_F(ScriptClassTest, LoadUserFileReadsOnlyInsideTheUserFolder)
{
    const std::string user = ExpandPath(GetUserDataPath());
    TempFolder outside(false);
    // Has the same header as mine.txt, so a refusal can come only from where the file lies and not
    // from what it holds.
    TempFolder::Write(outside / "secret.txt", "VORN     1 secret");
    // The read drops the header and turns the \r\n into \n.
    TempFolder::Write(user + "mine.txt", "VORN     1 line one\r\nline two");
    // The link's own name lies inside the user folder but its target does not, so a check of the
    // name alone would let it through.
    std::filesystem::create_symlink(outside / "secret.txt", user + "link.txt");
    std::filesystem::create_directories(user + "afolder");
    // The same file is reached by a relative path, a full path and the APP: form. A path with '..'
    // is refused even though it would lead back to that file. Refused, missing and folder paths
    // all answer with no values at all, which is why the script counts them with select('#', ...).
    EXPECT_EQ(Run(R"(
        assert(TheSim:LoadUserFile('mine.txt') == 'line one\nline two')
        assert(TheSim:LoadUserFile(')" +
                  user + R"(mine.txt') == 'line one\nline two')
        assert(TheSim:LoadUserFile('APP:Vorn/Wildlorn/mine.txt') == 'line one\nline two')
        assert(select('#', TheSim:LoadUserFile('../Wildlorn/mine.txt')) == 0)
        assert(select('#', TheSim:LoadUserFile(')" +
                  outside.Path() + R"(/secret.txt')) == 0)
        assert(select('#', TheSim:LoadUserFile('link.txt')) == 0)
        assert(select('#', TheSim:LoadUserFile('/etc/hostname')) == 0)
        assert(select('#', TheSim:LoadUserFile('nothing.txt')) == 0)
        assert(select('#', TheSim:LoadUserFile('afolder')) == 0)
    )"),
              "");
}

TEST_F(ScriptClassTest, FileModificationTimesAnswerOnlyWhereScriptsMayRead)
{
    mData.Write("scripts/stamped.lua", "");
    // The stamp comes as a text of 16 hex digits. A failure gives nil and a message, in two kinds:
    // a readable place without the file says so, while a full path, a drive letter or a climb with
    // either kind of slash is called invalid, whether or not the file exists.
    EXPECT_EQ(Run(R"(
        local stamp = TheSim:GetFileModificationTime('scripts/stamped.lua')
        assert(type(stamp) == 'string' and stamp:find('^%x+$') and #stamp == 16, stamp)
        local none, why = TheSim:GetFileModificationTime('scripts/none.lua')
        local prefix = "cannot obtain information from file '"
        assert(none == nil and why == prefix .. "scripts/none.lua': No such file or directory", why)
        for _, path in ipairs({'/etc/passwd', '../../../../etc/hostname', 'c:/x', '..\\..\\etc\\hostname'}) do
            local t, message = TheSim:GetFileModificationTime(path)
            assert(t == nil and message == prefix .. path .. "': invalid filepath", tostring(message))
        end
    )"),
              "");
}

TEST_F(ScriptClassTest, SimulationControlAnswersAsTheTablesSay)
{
    // The time scale is held between 0 and 4, and a value that is no number ends up at 4. Ambient
    // colours are clamped and rounded: 0.5 of 255 is 127.5 and reads back as 128, 0.25 is 63.75
    // and reads back as 64. The two ShouldX questions answer true once and false afterwards. The
    // polygon test takes corners in either direction, the second list being the first reversed.
    // Package number 64 is an error, not a false.
    EXPECT_EQ(Run(R"(
        TheSim:SetTimeScale(10) assert(TheSim:GetTimeScale() == 4)
        TheSim:SetTimeScale(-1) assert(TheSim:GetTimeScale() == 0)
        TheSim:SetTimeScale(0/0) assert(TheSim:GetTimeScale() == 4)
        TheSim:SetTimeScale(1)
        assert(TheSim:IsKeyDown(0) == false and TheSim:IsKeyDown(403) == false)
        assert(TheSim:GetMouseButtonState(999) == nil and TheSim:GetMouseButtonState(1000) == false)
        TheSim:SetAmbientColour(1, 0.5, 0)
        local r, g, b = TheSim:GetAmbientColour()
        assert(r == 255 and g == 128 and b == 0)
        TheSim:SetAmbientColour(1.2, -0.1, 0.25)
        r, g, b = TheSim:GetAmbientColour()
        assert(r == 255 and g == 0 and b == 64, r .. ' ' .. g .. ' ' .. b)
        assert(math.abs(TheSim:GetTickTime() - 0.033333335) < 1e-9)
        assert(TheSim:StringHash('ABC') == hash('abc'))
        assert(TheSim:IsPlaying() and not TheSim:IsDebugPaused())
        assert(TheSim:ShouldWarnModsLoaded() == true and TheSim:ShouldWarnModsLoaded() == false)
        assert(TheSim:ShouldPlayIntroMovie() == true and TheSim:ShouldPlayIntroMovie() == false)
        assert(TheSim:GetGameID() == 'WL' and TheSim:IsDLCInstalled(3) == false)
        assert(not pcall(TheSim.IsDLCEnabled, TheSim, 64))
        assert(TheSim:WorldPointInPoly(5, 5, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}))
        assert(not TheSim:WorldPointInPoly(15, 5, {{0, 10}, {10, 10}, {10, 0}, {0, 0}}))
        local w, h = TheSim:GetWindowSize()
        assert(w == 1280 and h == 720)
        TheSim:ValidateHeap()
        TheSim:ToggleFrameProfiler() TheSim:ToggleFrameProfiler(true)
        assert(not pcall(TheSim.ToggleFrameProfiler, TheSim, 1))
        TheSim:SetDebugRenderEnabled('yes') assert(TheSim:GetDebugRenderEnabled() == false)
        TheSim:OnAssetPathResolve('sound/a.fsb', '/etc/passwd')
        TheSim:OnAssetPathResolve('sound/b.fsb', 'sound/c.fsb')
        TheSim:PrintTextureInfo('/etc/passwd')
    )"),
              "");
    // One line only: the relative target of the second call is accepted without a word.
    EXPECT_EQ(LogCount("OnAssetPathResolve: refused target '/etc/passwd'"), 1u);
    EXPECT_EQ(LogCount("PrintTextureInfo: '/etc/passwd' is written as "), 1u);
}

TEST_F(ScriptClassTest, StepFromInsideTheUpdateRunsAfterIt)
{
    // The first tick pauses the game and asks for a step while the update is still running, so the
    // step has to wait for its end. The test for tick 1 keeps the deferred step from asking for
    // another.
    ASSERT_EQ(Run(R"(
        ticks = 0
        function OnTick() ticks = ticks + 1 if ticks == 1 then TheSim:DebugPause() TheSim:Step() end end
    )"),
              "");
    Frame();
    // The paused frame ran no tick of its own; the deferred step ran one.
    EXPECT_EQ(ScriptNumber(*mGame->GetSimulation(), "ticks"), 2.0);
    EXPECT_EQ(mGame->GetState(), cGame::STATE_PAUSED);
    // Outside an update there is nothing to wait for, so the step runs inside the call and the
    // count is 3 without a frame.
    ASSERT_EQ(Run("TheSim:Step()"), "");
    EXPECT_EQ(ScriptNumber(*mGame->GetSimulation(), "ticks"), 3.0);
    ASSERT_EQ(Run("TheSim:ToggleDebugPause() assert(TheSim:IsPlaying()) TheSim:Quit()"), "");
    // Quit only leaves a request behind; the next Update reports it by returning false.
    EXPECT_FALSE(mGame->Update(1.0f / 30.0f));
}

TEST_F(ScriptClassTest, SettingsOfScriptsNeverReachCredentialsAndSaveOnlyTheirDocument)
{
    // The folder has to be there before the script changes an agreement, because the settings file
    // is written into it.
    std::filesystem::create_directories(ExpandPath(GetAgreementsPath()));
    // Section and key match in any letter case. A deleted or missing setting answers with no
    // values.
    EXPECT_EQ(Run(R"(
        TheSim:SetSetting('graphics', 'bloom', 'on')
        assert(TheSim:GetSetting('GRAPHICS', 'Bloom') == 'on')
        TheSim:SetSetting('broadcasting', 'auth_token', 'stolen')
        assert(TheSim:GetSetting('broadcasting', 'auth_token') == nil)
        TheSim:DeleteSetting('graphics', 'bloom')
        assert(select('#', TheSim:GetSetting('graphics', 'bloom')) == 0)
        TheSim:SetAgreementsSetting('DATA_COLLECTION', 'enabled', 'false')
        assert(TheSim:GetAgreementsSetting('DATA_COLLECTION', 'enabled') == 'false')
    )"),
              "");
    // Asked of the settings directly, because the nil the script got could also mean that reading
    // is refused although the value was stored.
    EXPECT_EQ(sSettings->GetValue("broadcasting", "auth_token", SETTINGS_FILE_USER), nullptr);
    // No save was asked for and no frame has run, so the agreements file is written by the setting
    // call itself.
    EXPECT_NE(TempFolder::Read(ExpandPath(GetAgreementsSettingsFilePath())).find("enabled"), std::string::npos);
}

TEST_F(ScriptClassTest, ATableArgumentLeftOutIsReportedAsNoValue)
{
    // Lua tells a missing argument from a nil one, and the message must keep that difference. The
    // methods are looked up by name, so another one that takes a table can be added to the list.
    EXPECT_EQ(Run(R"(
        for _, name in ipairs({'LoadPrefabs', 'UnloadPrefabs', 'UnregisterPrefabs', 'SetCanopyTileTypes'}) do
            local ok, message = pcall(TheSim[name], TheSim)
            assert(not ok and string.find(message, 'table expected, got no value'), name .. ': ' .. tostring(message))
        end
        TheSim:SetCanopyTileTypes({1, 2, 3})
    )"),
              "");
}

TEST_F(ScriptClassTest, DeviceCapsKeepTheLow32BitsOfTheStoredStamp)
{
    // Adding 4294967296, which is 2 to the power of 32, leaves the low 32 bits equal to now, so
    // the stamp counts as fresh and index 3 comes back unchanged. An old stamp gives a different
    // index from 0 to 16 and the current time, with one second allowed for the clock moving on
    // between the two readings.
    EXPECT_EQ(Run(R"(
        local now = os.time()
        local t, i = TheSim:UpdateDeviceCaps(4294967296 + now, 3)
        assert(t == now and i == 3, t .. ' ' .. i)
        -- Numbers no 64-bit integer holds read as stamp 0: more than a day ago.
        for _, stamp in ipairs({0/0, 1e300, -1e300}) do
            t, i = TheSim:UpdateDeviceCaps(stamp, 3)
            assert(i ~= 3 and i >= 0 and i < 17 and math.abs(t - os.time()) <= 1, t .. ' ' .. i)
        end
        assert(select('#', TheSim:GetSailorClue(4)) == 3)
    )"),
              "");
}

// A sound back-end that records what reaches it.
class RecordingSound : public NullSoundSystem
{
public:
    bool SetCategoryVolume(const char* category, float volume) override
    {
        // std::to_string prints six decimals, so a volume of 0.5 is recorded as 'volume music
        // 0.500000'.
        mCalls.push_back(std::string("volume ") + category + " " + std::to_string(volume));
        mVolumes[category] = volume;
        return true;
    }
    // An unknown category answers false and leaves volume untouched; the script then reads 0.
    bool GetCategoryVolume(const char* category, float& volume) override
    {
        auto found = mVolumes.find(category);
        if (found == mVolumes.end())
            return false;
        volume = found->second;
        return true;
    }
    void SetSoundAlias(const std::string& name, const std::string& alias) override
    {
        mCalls.push_back("alias " + name + " " + alias);
    }
    // Records only the first and the last of the nine numbers, which is enough to notice arguments
    // that are dropped or shifted.
    void SetListener(float px, float, float, float, float, float, float, float, float uz) override
    {
        mCalls.push_back("listener " + std::to_string(px) + " " + std::to_string(uz));
    }
    void StopAllEvents() override { mCalls.push_back("stop"); }
    void ClearAllDSP() override { mCalls.push_back("clear"); }
    // Counted and not recorded, so that frames do not fill mCalls with entries the comparisons
    // would have to skip.
    void Update() override { ++mUpdates; }
    std::vector<std::string> mCalls;
    std::map<std::string, float> mVolumes;
    int mUpdates = 0;
};

TEST_F(ScriptClassTest, ASoundBackEndReceivesTheScriptsCallsThroughTheServices)
{
    RecordingSound sound;
    mServices.Slots().sound = &sound;
    // The game of SetUp was started over the old slot, so a new one is needed to reach this
    // back-end.
    Restart();
    EXPECT_EQ(sound.mCalls, (std::vector<std::string>{"stop", "clear"})) << "a reset silences the old world";
    sound.mCalls.clear();
    EXPECT_EQ(Run(R"(
        TheSim:SetSoundVolume('music', 0.5)
        assert(TheSim:GetSoundVolume('music') == 0.5 and TheSim:GetSoundVolume('none') == 0)
        TheSim:RemapSoundEvent('a', 'a')
        TheSim:RemapSoundEvent('a', 'b')
        TheSim:SetListener(1, 2, 3, 4, 5, 6, 7, 8, 9)
    )"),
              "");
    // Three entries for five calls: reading a volume records nothing, and mapping 'a' to itself is
    // not passed on.
    EXPECT_EQ(sound.mCalls,
              (std::vector<std::string>{"volume music 0.500000", "alias a b", "listener 1.000000 9.000000"}));
    Frame();
    EXPECT_EQ(sound.mUpdates, 1);
    // sound is a local and dies with the test body, before TearDown runs. The game is destroyed
    // here while the back-end still exists, and the slot then points at the fixture's own again.
    mGame.reset();
    mServices.Slots().sound = &mServices.mSound;
}

TEST_F(ScriptClassTest, TheSimsInputRowsAnswerFromTheGamesInputHandler)
{
    // Window messages through the input manager, turned into state by the
    // handler in the simulation's step (the window is 720 high: y flips).
    WindowsInputManager& input = mServices.mInputManager;
    input.HandleMessage(KeyMessage(32, true, 0x39));
    input.HandleMessage(KeyMessage(87, true, 0x11));
    // Virtual key 17 is Control on Windows. This press reads back in the script as both 305 and
    // 401, while 306 stays up.
    input.HandleMessage(KeyMessage(17, true, 0x1D, true));
    input.HandleMessage(MouseMessage(WM_MOUSEMOVE, 120, 45));
    input.HandleMessage(MouseMessage(WM_MBUTTONDOWN, 120, 45, MK_MBUTTON));
    // A wheel step is an impulse: after the frame, button 1004 must not read as held.
    input.HandleMessage(WheelMessage(-120, 120, 45));
    // The messages are only queued until the simulation's step; before this frame the script would
    // see no keys down.
    Frame();
    // The height of 720 less the message's 45 gives the 675 the script reads. Key 87 drives
    // control 5, both as the number 1 and as true. ClearInput lets go of keys and buttons inside
    // the call, with no frame needed.
    EXPECT_EQ(Run(R"(
        assert(TheSim:IsKeyDown(32) and not TheSim:IsKeyDown(33))
        assert(TheSim:IsKeyDown(305) and TheSim:IsKeyDown(401) and not TheSim:IsKeyDown(306))
        assert(TheSim:GetMouseButtonState(1002) == true and TheSim:GetMouseButtonState(1000) == false)
        assert(TheSim:GetMouseButtonState(1004) == false, 'a wheel step holds no button')
        local x, y = TheSim:GetPosition()
        assert(x == 120 and y == 675, x .. ',' .. y)
        assert(TheSim:GetAnalogControl(5) == 1 and TheSim:GetDigitalControl(5) == true)
        assert(TheSim:GetDigitalControl(6) == false and TheSim:GetAnalogControl(37) == 0)
        TheSim:ClearInput()
        assert(not TheSim:IsKeyDown(32) and TheSim:GetMouseButtonState(1002) == false)
    )"),
              "");
    // The key's release arrives after ClearInput has already dropped it, and the control must
    // simply read as off.
    input.HandleMessage(KeyMessage(87, false, 0x11));
    Frame();
    EXPECT_EQ(Run("assert(TheSim:GetDigitalControl(5) == false and TheSim:GetAnalogControl(5) == 0)"), "");
}

TEST_F(ScriptClassTest, AnAbsentServiceDoesNothingAndSaysSoOnce)
{
    // Each method is called at least three times but may log only one line. The callbanks would
    // raise an error if called, so an empty result from Run also proves that no absent service
    // answers them.
    EXPECT_EQ(Run(R"(
        for i = 1, 3 do
            TheSim:LoadFont('fonts/a.zip', 'a')
            assert(TheSim:AtlasContains('atlas', 'region') == false)
            TheSim:QueryServer('https://example.invalid/', function() error('answered') end)
            TheSim:GenerateNewWorld('p', 'm', function() error('generated') end)
            TheSim:GenerateNewWorld('p', 'm', function() error('generated') end)
        end
        assert(#TheSim:GetWorkshopMods() == 0 and TheSim:GetWorkshopUpdateStatus().state == 'idle')
        assert(TheSim:IsBugReportRunning() == false)
    )"),
              "");
    EXPECT_EQ(LogCount("Sim.LoadFont: no font manager on this platform; the call does nothing"), 1u);
    EXPECT_EQ(LogCount("Sim.AtlasContains: no atlas manager"), 1u);
    EXPECT_EQ(LogCount("Sim.QueryServer: no HTTP client"), 1u);
    EXPECT_EQ(LogCount("Sim.GenerateNewWorld: no world generator"), 1u);
    // A query that cannot be sent must not leave a handle waiting for an answer.
    EXPECT_EQ(mServices.mQueries.GetPendingCount(), 0u);
}

TEST_F(ScriptClassTest, APrefabsRenderAssetsWithoutARendererAreToldAbsentOnce)
{
    // The prefab lists five kinds of asset that need a renderer, and is loaded and unloaded three
    // times, so a line for each asset or each round would show up in the counts.
    EXPECT_EQ(Run(R"(
        TheSim:RegisterPrefab('kit', {{type = 'FONT', file = 'fonts/a.zip'}, {type = 'ATLAS', file = 'images/a.xml'},
                                      {type = 'ANIM', file = 'anim/a.zip'}, {type = 'IMAGE', file = 'images/a.tex'},
                                      {type = 'ATLAS_BUILD', file = 'images/a.xml', param = 64}}, {})
        for i = 1, 3 do
            TheSim:LoadPrefabs({'kit'})
            TheSim:UnloadPrefabs({'kit'})
        end
    )"),
              "");
    // The first absent manager the first prefab reaches is the one named.
    EXPECT_EQ(LogCount("Sim.LoadPrefabs: no "), 1u);
    EXPECT_EQ(LogCount("Sim.LoadPrefabs: no font manager on this platform; the call does nothing"), 1u);
}

// A platform whose user and statistics the test sets and reads.
class TestPlatform : public NullDistributionPlatform
{
public:
    // An id of 0 plays the part of nobody signed in: the call then answers false.
    bool GetUserId(uint64_t& id) override
    {
        id = mUserId;
        return mUserId != 0;
    }
    bool SetStat(const std::string& name, float value) override
    {
        mStats.emplace_back(name, value);
        return true;
    }
    uint64_t mUserId = 0;
    std::vector<std::pair<std::string, float>> mStats;
};

TEST_F(ScriptClassTest, ThePlatformRowsAnswerForTheSignedInUser)
{
    TestPlatform platform;
    // The account number's top bit is set: text and number agree on its sign.
    platform.mUserId = 0x0110000180000001ull;
    mServices.Slots().platform = &platform;
    Restart();
    // The low 32 bits of the id are 0x80000001, which read as a signed number is -2147483647, and
    // text and number must both show it that way. The two SendGameStat calls with a missing value
    // or a nil name raise errors and must not reach the platform.
    EXPECT_EQ(Run(R"(
        assert(TheSim:GetUserID() == '-2147483647@steam', TheSim:GetUserID())
        assert(TheSim:GetUsersName() == TheSim:GetUserID())
        assert(TheSim:GetSteamIDNumber() == -2147483647, TheSim:GetSteamIDNumber())
        assert(TheSim:GetSteamAppID() == 1)
        TheSim:SendGameStat('kills', 3)
        TheSim:SendGameStat('ratio', 2.5)
        TheSim:SendGameStat('huge', 1e300)
        assert(not pcall(TheSim.SendGameStat, TheSim, 'kills'))
        assert(not pcall(TheSim.SendGameStat, TheSim, nil, 1))
    )"),
              "");
    // Three stats from five calls. 3 and 2.5 are held exactly by a float, so they can be compared
    // for equality.
    ASSERT_EQ(platform.mStats.size(), 3u);
    EXPECT_EQ(platform.mStats[0], std::make_pair(std::string("kills"), 3.0f));
    EXPECT_EQ(platform.mStats[1], std::make_pair(std::string("ratio"), 2.5f));
    EXPECT_TRUE(std::isnan(platform.mStats[2].second)) << "a number beyond floats reaches the platform as no number";

    platform.mUserId = 0;
    // Starts over with nobody signed in, where the text is empty and the number is 0.
    Restart();
    EXPECT_EQ(Run("assert(TheSim:GetUserID() == '' and TheSim:GetSteamIDNumber() == 0)"), "");
    mServices.Slots().platform = &mServices.mPlatform;
}

TEST_F(ScriptClassTest, DownloadableContentIsWhatIsMountedAndItsActiveFlag)
{
    mData.Write("dlc3/scripts/extra.lua", "return 3");
    // Mounted while the game is already running; the script sees the package without a restart.
    MountInstalledContent({{3, mData.Folder() / "dlc3"}});
    // Installed and enabled are separate: switching package 3 off hides its files from io.open but
    // leaves it installed, and switching it on again restores the flag. Package 4 was not mounted,
    // so enabling it has no effect. The number 64 is out of range and raises an error.
    EXPECT_EQ(Run(R"(
        assert(TheSim:IsDLCInstalled(3) and TheSim:IsDLCEnabled(3))
        assert(not TheSim:IsDLCInstalled(4) and not TheSim:IsDLCEnabled(4))
        TheSim:SetDLCEnabled(4, true) assert(not TheSim:IsDLCEnabled(4), 'no package: nothing to enable')
        assert(io.open('scripts/extra.lua'))
        TheSim:SetDLCEnabled(3, false)
        assert(TheSim:IsDLCInstalled(3) and not TheSim:IsDLCEnabled(3))
        assert(not io.open('scripts/extra.lua'), 'an inactive package is skipped by every open')
        TheSim:SetDLCEnabled(3, true) assert(TheSim:IsDLCEnabled(3))
        assert(not pcall(TheSim.IsDLCInstalled, TheSim, 64))
    )"),
              "");
}

// A workshop whose update finishes when the test says so.
class ManualWorkshop : public NullModWorkshop
{
public:
    // Answers that the update has started and keeps the client. Nothing finishes until the test
    // calls the client itself.
    bool UpdateMods(ModWorkshopClient* client) override
    {
        mClient = client;
        return true;
    }
    void ClearCallback() override { mClient = nullptr; }
    std::vector<ModInfo> GetModInfo() const override
    {
        ModInfo mod;
        // The largest unsigned 64-bit number. A Lua number cannot hold it exactly, so the script
        // has to receive the id as text to build the right folder name.
        mod.mPublishedId = 18446744073709551615ull;
        mod.mTitle = "Tall Grass";
        mod.mUpdateSucceeded = true;
        return {mod};
    }
    ModWorkshopClient* mClient = nullptr;
};

// A platform whose only service is a remote store.
class CloudPlatform : public NullDistributionPlatform
{
public:
    // Borrows the store, which must outlive the platform.
    explicit CloudPlatform(RemoteStorage* cloud) : mCloud(cloud) {}
    RemoteStorage* GetRemoteStorage() override { return mCloud; }
    RemoteStorage* mCloud;
};

TEST_F(ScriptClassTest, AWorkshopUpdateRunsOneAtATimeAndCallsBackOnce)
{
    LocalRemoteStorage cloud(mData.Folder() / "cloud");
    CloudPlatform platform(&cloud);
    mServices.Slots().platform = &platform;
    ManualWorkshop workshop;
    mServices.Slots().workshop = &workshop;
    Restart();
    // The second request comes while the first is pending, so it answers false, is logged and its
    // callback is dropped. The first callback stays in place.
    EXPECT_EQ(Run(R"(
        done = {}
        assert(TheSim:UpdateWorkshopMods(function(ok, msg) done[#done + 1] = tostring(ok) .. ':' .. msg end))
        assert(TheSim:UpdateWorkshopMods(function() end) == false)
        local mods = TheSim:GetWorkshopMods()
        assert(#mods == 1 and mods[1].id == '18446744073709551615', mods[1].id)
        assert(mods[1].folder == 'workshop-18446744073709551615' and mods[1].title == 'Tall Grass')
    )"),
              "");
    EXPECT_EQ(LogCount("called again before completing"), 1u);
    ASSERT_NE(workshop.mClient, nullptr);
    workshop.mClient->OnUpdateModsComplete(true, "2 mods");
    // The callback ran once, inside the completion call. A new update is accepted now, and it is
    // left pending on purpose for the check at the end.
    EXPECT_EQ(Run("assert(#done == 1 and done[1] == 'true:2 mods', done[1])"
                  " assert(TheSim:UpdateWorkshopMods(function() end))"),
              "");
    EXPECT_EQ(LogCount("SimLuaProxy::OnUpdateWorkshopModsComplete(ok., 2 mods)"), 1u);
    // Destroys the game while that second update is still pending. The workshop is a local that is
    // still alive, so a client pointer left in it would point at the destroyed proxy.
    mGame.reset();
    EXPECT_EQ(workshop.mClient, nullptr) << "the proxy's end forgets the pending update";
    mServices.Slots().workshop = &mServices.mWorkshop;
    mServices.Slots().platform = &mServices.mPlatform;
}

} // namespace
