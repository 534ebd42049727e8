// The path finder on the world entity and its script class, driven by real
// scripts through the product's simulation, over a small fake map that the
// entity carries as a component of its own.

#include "support/fakepathmap.h"
#include "support/scriptedgametest.h"

#include "game/wildlorngame.h"
#include "game/world/pathfindercomponent.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "systemlib/persistentstorage.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// A 40 x 40 map as a component, found by the path finder on its entity.
class FakeMapComponent : public Component, public FakePathMap
{
public:
    FakeMapComponent() : FakePathMap(40, 40) {}
    // Inside the class this function hides the type of the same name, so the type is written with
    // leading colons.
    static ::ComponentID ComponentID()
    {
        static const ::ComponentID id = MakeComponentID("fakepathmap");
        return id;
    }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "FakePathMap"; }
};

// Gives the tests two path finders as Lua globals: pf shares its entity with the fake map, while
// bare sits on a second entity that has no map.
class PathfinderTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        // Update is empty, so the searches and walls seen in a test come from its own Run calls.
        mData.Write("scripts/main.lua", "function Update() end\n");
        mStorage = std::make_unique<PersistentStorage>();
        // The slot takes a raw pointer; mStorage keeps the ownership.
        mServices.Slots().storage = mStorage.get();
        Start(std::make_unique<cWildlornGame>(mServices.WithoutStorage()));
        ASSERT_EQ(Run("world = TheSim:CreateEntity()\n"
                      "pf = world:AddPathfinder()\n"
                      "bare = TheSim:CreateEntity():AddPathfinder()\n"),
                  "");
        EntityManager* manager = mGame->GetSimulation()->GetEntityManager();
        // The map type exists for these tests alone, so its pool is registered before the manager
        // is asked to create one on the world entity.
        manager->GetFactory().RegisterPool<FakeMapComponent>(1);
        mMap = manager->AddComponent<FakeMapComponent>(EntityOfGlobal("world"));
        ASSERT_NE(mMap, nullptr);
    }

    // The script's point triple at the centre of tile (x, y).
    static std::string At(int x, int y)
    {
        // Tiles are 4 units wide and tile 20 is centred on 0, so At(2, 3) gives "-72, 0, -68". The
        // text is pasted into script calls as three arguments.
        std::ostringstream s;
        s << (x * 4 - 80) << ", 0, " << (y * 4 - 80);
        return s.str();
    }

    std::unique_ptr<PersistentStorage> mStorage;
    FakeMapComponent* mMap = nullptr;
};

TEST_F(PathfinderTest, AScriptPollsARouteIntoStepsOfWorldPointsWithYZero)
{
    // Status 0 means still searching. A result asked for now returns no value at all, which
    // select('#') can tell apart from a returned nil.
    ASSERT_EQ(Run("id = pf:SubmitSearch(" + At(2, 3) + ", " + At(12, 3) +
                  ")\n"
                  "assert(pf:GetSearchStatus(id) == 0)\n"
                  "assert(select('#', pf:GetSearchResult(id)) == 0, 'nothing while searching')\n"),
              "");
    Frames(2);
    ASSERT_EQ(Number("pf:GetSearchStatus(id)"), 1.0);
    // The straight route shrinks to its two end tiles: x is 2 * 4 - 80 = -72 and 12 * 4 - 80 =
    // -32, and z is 3 * 4 - 80 = -68 for both. Once killed, the id is unknown and its status is
    // nil.
    ASSERT_EQ(Run(R"(
        local result = pf:GetSearchResult(id)
        local steps = result.steps
        assert(#steps == 2, #steps)
        assert(steps[1].x == -72 and steps[1].y == 0 and steps[1].z == -68)
        assert(steps[2].x == -32 and steps[2].y == 0 and steps[2].z == -68)
        pf:KillSearch(id)
        assert(pf:GetSearchStatus(id) == nil)
    )"),
              "");
    // Column 7 is impassable but for tile (7, 3), whose cells of column 1
    // are walls but for the last: the route crosses it by its cells.
    for (int y = 0; y < 40; ++y)
        if (y != 3)
            mMap->SetType(7, y, Tile::kImpassable);
    // A cell is one unit wide and its index is the coordinate plus 82, rounded down. x = -53 gives
    // 29, column 1 of tile 7 (7 * 4 + 1). Rows 12 to 14 are centred on cy - 81.5, that is -69.5 to
    // -67.5; row 15, at -66.5, stays open as the gap.
    ASSERT_EQ(Run("for cy = 12, 14 do pf:AddWall(-53, 0, cy - 81.5) end\n"
                  "assert(pf:HasWall(-53, 0, 12 - 81.5) and not pf:HasWall(-53, 0, 15 - 81.5))\n"
                  "id = pf:SubmitSearch(" +
                  At(2, 3) + ", " + At(12, 3) + ")\n"),
              "");
    Frames(5);
    ASSERT_EQ(Number("pf:GetSearchStatus(id)"), 1.0);
    // Tile centres lie on multiples of 4 and cell centres end in .5, so a step whose x is no
    // multiple of 4 must be a cell.
    ASSERT_EQ(Run(R"(
        local steps = pf:GetSearchResult(id).steps
        local cells = 0
        for _, s in ipairs(steps) do
            assert(s.y == 0)
            if s.x % 4 ~= 0 then cells = cells + 1 end
        end
        assert(cells > 0, 'the route crosses the walled tile by its cells')
    )"),
              "");
}

TEST_F(PathfinderTest, OptionKeysAreReadInAnyCaseAndBadOnesRaiseTheArgumentError)
{
    // An unknown key is ignored whatever its value, while a known key needs a boolean. A table or
    // a boolean as the key is refused, though the number 3 passes.
    const struct
    {
        const char* options;
        const char* error; // "" when accepted
    } cases[] = {
        {"nil", ""},
        {"{}", ""},
        {"{IgnoreCreep = true, IGNOREWALLS = false}", ""},
        {"{other = 'x', [3] = {}, ignorecreepy = 5}", ""},
        {"{ignorecreep = 1}", "boolean expected, got number"},
        {"{IgnoreWalls = 'yes'}", "boolean expected, got string"},
        {"{[{}] = true}", "string expected, got table"},
        {"{[true] = true}", "string expected, got boolean"},
        {"5", "table expected, got number"},
    };
    for (const auto& c : cases)
    {
        const std::string call = "pf:SubmitSearch(" + At(1, 1) + ", " + At(2, 2) + ", " + c.options + ")";
        const std::string error = Run("assert(type(" + call + ") == 'number')");
        if (*c.error == '\0')
            EXPECT_EQ(error, "") << c.options;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.options << ": " << error;
        const std::string line = "pf:IsClear(" + At(1, 1) + ", " + At(2, 2) + ", " + c.options + ")";
        // IsClear must accept and refuse the same options as SubmitSearch, so its success is
        // compared with whether the case expects an error.
        EXPECT_EQ(Run("assert(type(" + line + ") == 'boolean')").empty(), *c.error == '\0') << c.options;
    }
    // IgnoreCreep in any case lets a line cross creep.
    mMap->SetCreep(5, 5, true);
    EXPECT_EQ(Number("pf:IsClear(" + At(4, 5) + ", " + At(6, 5) + ") and 1 or 0"), 0.0);
    EXPECT_EQ(Number("pf:IsClear(" + At(4, 5) + ", " + At(6, 5) + ", {iGnOrEcReEp = true}) and 1 or 0"), 1.0);
}

TEST_F(PathfinderTest, AnUnreachableGoalFailsOverTenTicksAndIsForgottenASecondLater)
{
    // The ring closes off tile (12, 12) without touching it, so the goal itself is passable and
    // the search has to use up its iterations before it fails.
    for (int x = 10; x <= 14; ++x)
        for (int y = 10; y <= 14; ++y)
            if (x == 10 || x == 14 || y == 10 || y == 14)
                mMap->SetType(x, y, Tile::kImpassable);
    ASSERT_EQ(Run("id = pf:SubmitSearch(" + At(1, 1) + ", " + At(12, 12) + ")"), "");
    int frames = 0;
    // The cap of 100 frames keeps a search stuck at status 0 from hanging the test.
    while (Number("pf:GetSearchStatus(id)") == 0.0 && frames < 100)
    {
        Frame();
        ++frames;
    }
    EXPECT_EQ(Number("pf:GetSearchStatus(id)"), 2.0);
    EXPECT_GE(frames, 10) << "a thousand iterations, a hundred a tick";
    EXPECT_EQ(Number("#pf:GetSearchResult(id).steps"), 0.0);
    // 28 frames after the failure the search is still known; 4 more, 32 in all, take it past the
    // second.
    Frames(28);
    EXPECT_EQ(Number("pf:GetSearchStatus(id)"), 2.0) << "kept for a second";
    Frames(4);
    EXPECT_EQ(Run("assert(pf:GetSearchStatus(id) == nil and pf:GetSearchResult(id) == nil)"), "");
}

TEST_F(PathfinderTest, UnknownIdsAndFarPointsAnswerAtOnce)
{
    // Ids that are huge, negative or NaN must act like any unknown id. The point (-29.5, 3.2) lies
    // in cell (52, 85), as 52.5 and 85.2 round down, while a NaN point has no cell and returns
    // nothing. A wall can be kept far off the map, yet a line that leaves the map is not clear.
    EXPECT_EQ(Run(R"(
        for _, id in ipairs({0, 77, -1, 2^40, 1e300, 0/0}) do
            assert(select('#', pf:GetSearchStatus(id)) == 0)
            assert(select('#', pf:GetSearchResult(id)) == 0)
            pf:KillSearch(id)
        end
        pf:AddWall(1e9, 0, 1e9)
        assert(pf:HasWall(1e9, 0, 1e9))
        pf:RemoveWall(1e9, 0, 1e9)
        assert(not pf:HasWall(1e9, 0, 1e9))
        assert(not pf:IsClear(0, 0, 0, 1e6, 0, 1e6))
        assert(select('#', pf:GetPathTileIndexFromPoint(0/0, 0, 0)) == 0)
        local cx, cy = pf:GetPathTileIndexFromPoint(-29.5, 0, 3.2)
        assert(cx == 52 and cy == 85, cx .. ' ' .. cy)
        local ok, message = pcall(Pathfinder.IsClear, {}, 0, 0, 0, 0, 0, 0)
        assert(not ok and string.find(message, 'Bad argument supplied.', 1, true), message)
        ok, message = pcall(pf.AddWall, pf, 'x', 0, 0)
        assert(not ok and string.find(message, 'number expected, got string'), message)
    )"),
              "");
}

TEST_F(PathfinderTest, AWorldWithoutAMapFailsItsSearches)
{
    // The search is still accepted and given an id; the missing map shows up later as status 2,
    // not as a script error.
    ASSERT_EQ(Run("id = bare:SubmitSearch(0, 0, 0, 0, 0, 0)"), "");
    Frames(3);
    EXPECT_EQ(Number("bare:GetSearchStatus(id)"), 2.0);
    EXPECT_EQ(Number("bare:IsClear(0, 0, 0, 0, 0, 0) and 1 or 0"), 0.0);
}

TEST_F(PathfinderTest, TheNodeUnderAPointIsLogged)
{
    mMap->SetWalkable(3, 3, false);
    ASSERT_EQ(Run("pf:AddWall(" + At(5, 5) +
                  ")\n"
                  "pf:LogPathNodeFromPoint(" +
                  At(5, 5) +
                  ")\n"
                  "pf:LogPathNodeFromPoint(" +
                  At(3, 3) + ")\n"),
              "");
    EXPECT_EQ(LogCount("Tile Index <5, 5> at location <-60.000000, 0.000000, -60.000000>"), 1u);
    EXPECT_EQ(LogCount("Tile Index <3, 3> at location <-68.000000, 0.000000, -68.000000>"), 1u);
    // The one wall, on tile (5, 5), accounts for a single line in both wall counts; tile (3, 3)
    // adds none.
    EXPECT_EQ(LogCount("Tile Index Has Wall"), 1u);
    EXPECT_EQ(LogCount("Path Index Has Wall"), 1u);
    EXPECT_EQ(LogCount("Nav Is Walkable"), 1u) << "tile (3, 3) is a hole in the navigation grid";
    // Both tiles keep the fake map's default type, which is 2.
    EXPECT_EQ(LogCount("Tile Type is 2"), 2u);
}
} // namespace
