// The world map and its script class, driven by real scripts through the
// product's simulation: the tile queries and their no-result answers, the
// size ceilings, Finalize's rule of one road manager, the walls in the real
// Bullet world per physics mode, the reveal around the player and the save
// strings against Python's base64 and struct.

#include "support/scriptedgametest.h"

#include "game/components/physics/physicsworld.h"
#include "game/wildlorngame.h"
#include "game/world/mapcomponent.h"
#include "game/world/pathfindercomponent.h"
#include "game/world/roadmanager.h"
#include "simlib/entity.h"
#include "systemlib/persistentstorage.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>
#include <memory>
#include <sstream>
#include <string>

namespace
{
// One line of the tile-grid reference's answer to a command.
std::string PythonLine(const std::string& folder, const std::string& command)
{
    // The command reaches the reference through a file redirected to its standard input, so its
    // text never has to be quoted for the shell. When the pipe cannot be opened the answer is an
    // empty string, and the caller's comparison reports it.
    const std::string input = folder + "/map_reference_input.txt";
    if (FILE* f = std::fopen(input.c_str(), "w"))
    {
        std::fputs((command + "\n").c_str(), f);
        std::fclose(f);
    }
    std::string out;
    if (FILE* p = popen(("python3 " WL_TILEGRID_REFERENCE " < " + input).c_str(), "r"))
    {
        char buffer[4096];
        // fgets hands over at most 4095 characters at a time, so a long line arrives in pieces
        // that are joined here until the output ends.
        while (std::fgets(buffer, sizeof(buffer), p))
            out += buffer;
        pclose(p);
    }
    // The emptiness test must come first, since back() on an empty string is undefined. Stripping
    // the line ends lets an encoded answer be pasted straight into a Lua string literal.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Starts the product's game on a small main.lua whose helpers World and Body set the scene for
// each test. A test runs Lua through Run, which answers the script's error text, so an empty
// string means that every assert in the chunk held. It then reads Lua globals back with Number,
// String and EntityOfGlobal, or steps the simulation with Frames.
class MapTest : public ScriptedGameTest
{
protected:
    void SetUp() override
    {
        ScriptedGameTest::SetUp();
        // World leaves out the road manager only when its third argument is exactly false, so
        // World(4, 4) still gets one. It creates the components before SetSize. Body is a sphere
        // of radius 0.5 and mass 1, with 1 + 64 + 128 = 193 as its collision mask unless the
        // caller passes another.
        mData.Write("scripts/main.lua", R"(
            function Update() end
            function PushEntityEvent() end
            function OnPhysicsCollision() end
            -- The world entity with its map, and the world's road manager.
            function World(w, h, roads)
                local e = TheSim:CreateEntity()
                e:AddTransform()
                local m = e:AddMap()
                if roads ~= false then e:AddRoadManager() end
                m:SetSize(w, h)
                return e, m
            end
            function Body(x, z, mask)
                local e = TheSim:CreateEntity()
                local t = e:AddTransform()
                t:SetPosition(x, 0, z)
                local p = e:AddPhysics()
                p:SetMass(1)
                p:SetSphere(0.5)
                p:CollidesWith(mask or (1 + 64 + 128))
                return e, p, t
            end
        )");
        mStorage = std::make_unique<PersistentStorage>();
        // The slots hold a plain pointer, so mStorage stays the owner and has to live as long as
        // the game may use it. The slot is filled before Start, which receives the services by way
        // of WithoutStorage.
        mServices.Slots().storage = mStorage.get();
        Start(std::make_unique<cWildlornGame>(mServices.WithoutStorage()));
    }

    // Null stands both for a global that is no entity and for an entity without a map, so tests
    // check the result before using it.
    MapComponent* MapOfGlobal(const char* name)
    {
        Entity* entity = EntityOfGlobal(name);
        return entity ? entity->GetComponent<MapComponent>() : nullptr;
    }

    std::unique_ptr<PersistentStorage> mStorage;
};

// The predicates take a tile type, not a place. Tiles are 4 units wide: on the 20 by 10 grid the
// origin lies in tile (10, 5), which spans -2 to 2, so the point (1.9, 5, -1.9) still answers the
// centre 0, 0, 0.
TEST_F(MapTest, PredicatesAndQueriesAnswerTheirValuesAndNothingOutsideTheGrid)
{
    // Queries outside the grid answer the type 255, while those with no answer at all return no
    // values, which select('#') tells apart from a returned nil. The distances are in tiles: from
    // (10, 5) to the only 7 at (4, 5) is sqrt(36) = 6. In the colour, 0.5 is stored as 128 and 2
    // is clamped to 255, which reads back as 1.
    ASSERT_EQ(Run(R"(
        world, map = World(20, 10)
        local cases = {
            {map:IsLand(50), false}, {map:IsShore(56), false}, {map:IsWater(56), true},
            {map:IsShore(64), true}, {map:IsLand(2), true}, {map:IsLand(1), false},
            {map:IsBuildableWater(48), true}, {map:IsLand('x'), false},
        }
        for i, c in ipairs(cases) do assert(c[1] == c[2], 'predicate case ' .. i) end
        map:Fill(3)
        map:SetTile(4, 5, 7)
        assert(map:GetTile(4, 5) == 7 and map:GetTile(0, 0) == 3)
        local w, h = map:GetSize()
        assert(w == 20 and h == 10)
        -- Outside the grid, and points that are no place: no tile.
        local outside = {
            map:GetTile(-1, 0), map:GetTile(20, 0), map:GetTile(0, 10), map:GetTile(1e12, 0),
            map:GetTileAtPoint(1e30, 0, 0), map:GetTileAtPoint(0/0, 0, 0), map:GetTileAtPoint(1/0, 0, -1/0),
        }
        for i, v in ipairs(outside) do assert(v == 255, 'outside case ' .. i .. ': ' .. v) end
        assert(map:TileVisited(-1, 3) == false and map:TileVisited(3, 1e10) == false)
        assert(select('#', map:GetTileCenterPoint(1e30, 0, 0)) == 0)
        assert(select('#', map:GetIslandAtPoint(0, 0, 0)) == 0, 'no navigation grid, no island')
        assert(select('#', map:GetNavStringEncode()) == 0)
        assert(select('#', map:GetWaterfallPosition(0)) == 0)
        -- The tile at the origin is (w/2, h/2); its centre has 0 in the middle.
        local i, j = map:GetTileXYAtPoint(0.5, 9, 0.5)
        assert(i == 10 and j == 5, i .. ',' .. j)
        local x, y, z = map:GetTileCenterPoint(1.9, 5, -1.9)
        assert(x == 0 and y == 0 and z == 0)
        assert(map:GetTileAtPoint(0, 0, 0) == 3)
        -- Nothing of the type near: the distance to tile (0, 0).
        assert(math.abs(map:GetClosestTileDist(10, 10, 99, 3) - math.sqrt(200)) < 1e-9)
        assert(map:GetClosestTileDist(10, 5, 7, 100000000) == math.sqrt(36))
        -- Colours: packed into bytes, read back as bytes / 255.
        map:SetMultColour(1, 0.5, 0, 2)
        local r, g, b, a = map:GetMultColour()
        assert(r == 1 and b == 0 and a == 1 and math.abs(g - 128 / 255) < 1e-9, g)
        local ar, ag, ab, aa = map:GetAddColour()
        assert(ar == 0 and aa == 0)
    )"),
              "");
    MapComponent* map = MapOfGlobal("world");
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(EntityOfGlobal("world")->CanSleep()) << "the world entity stays awake";
}

// A refused SetSize must leave the earlier 8 by 6 grid untouched. The limit is 4096 per side, so
// 4097 fails even beside a 1. The pair 65536 by 65536 matters because its product, 2^32, becomes 0
// in 32 bits and would slip past a check made on the product alone. A size of 0 by 0 is accepted
// and leaves no tile to read.
TEST_F(MapTest, SizesPastTheCeilingOrNegativeKeepTheOldGridAndNoGridMeansNoEffect)
{
    ASSERT_EQ(Run(R"(
        bare = TheSim:CreateEntity()
        bare:AddTransform()
        m = bare:AddMap()
        -- No grid: nothing happens, nothing is answered.
        m:Fill(3) m:Replace(3, 4) m:ResetVisited() m:VisitTile(0, 0) m:RebuildLayer(3, 0, 0)
        assert(m:IsTileGridValid() == false and m:GetTile(0, 0) == 255 and m:TileVisited(0, 0) == false)
        m:Finalize(0)
        m:SetSize(8, 6)
        for _, s in ipairs({{-1, 4}, {4, -1}, {4097, 1}, {1, 4097}, {1e15, 1e15}, {0/0, 2}, {65536, 65536}}) do
            m:SetSize(s[1], s[2])
            m:SetNavSize(s[1], s[2])
        end
        local w, h = m:GetSize()
        assert(w == 8 and h == 6, w .. 'x' .. h)
        m:SetSize(4096, 4096)
        w, h = m:GetSize()
        assert(w == 4096 and h == 4096)
        m:SetSize(0, 0)
        assert(m:GetTile(0, 0) == 255 and m:TileVisited(0, 0) == false)
    )"),
              "");
    // Both counts are lower bounds: seven pairs are refused by SetSize, and SetNavSize is given
    // the same seven, so more lines may appear.
    EXPECT_GE(LogCount("Finalize refused"), 1u);
    EXPECT_GE(LogCount("refused size"), 7u);
}

// Misuse has to surface as a Lua error rather than as a silent default: a map on an entity without
// a transform, a missing argument, a plain table in place of the map, and a number where a boolean
// is required.
TEST_F(MapTest, ScriptErrorsForAMapWithoutTransformAndBadArguments)
{
    EXPECT_NE(Run("TheSim:CreateEntity():AddMap()"), "");
    ASSERT_EQ(Run("world, map = World(4, 4)"), "");
    EXPECT_NE(Run("map:SetTile(1, 1)"), "");
    EXPECT_NE(Run("map.GetTile({}, 1, 1)"), "");
    EXPECT_NE(Run("map:SetOneWayEdgeCollision(1)"), "");
    // The flag is taken only when it is a boolean.
    ASSERT_EQ(Run("map:SetPhysicsWallDistance(0.5, 1) map:SetFlooringType(511) map:SetFlooringType(512)"
                  " map:SetFlooringType(-1) map:SetFlooringType(0/0)"),
              "");
    // The flooring types belong to the class and not to one map, so they are read without an
    // instance. Of 511, 512, -1 and NaN only 511 is in range, and the count of one shows that the
    // others were dropped rather than wrapped or clamped onto some other type.
    EXPECT_TRUE(MapComponent::FlooringTypes().test(511));
    EXPECT_EQ(MapComponent::FlooringTypes().count(), 1u);
}

// The 6 by 5 grid has 30 tiles. With (0, 0) impassable, 29 are walkable, and after (2, 2) is
// changed as well, 28. The visited count stays at 1 over both accepted calls, so Finalize starts
// its counts from zero instead of adding to the earlier ones.
TEST_F(MapTest, FinalizeNeedsExactlyOneRoadManagerAndCountsAnewOnEveryCall)
{
    ASSERT_EQ(Run(R"(
        world, map = World(6, 5, false)
        map:Fill(2)
        map:SetTile(0, 0, 1)
        map:SetImpassableType(1)
        map:VisitTile(1, 1)
        map:Finalize(0)
        assert(map:GetNumWalkableTiles() == 0, 'refused whole')
        world:AddRoadManager()
        map:Finalize(0)
        assert(map:GetNumWalkableTiles() == 29 and map:GetNumVisitedTiles() == 1, map:GetNumWalkableTiles() .. ' ' .. map:GetNumVisitedTiles())
        map:SetTile(2, 2, 1)
        map:Finalize(1, 0/0)
        assert(map:GetNumWalkableTiles() == 28 and map:GetNumVisitedTiles() == 1, 'a second Finalize counts anew')
        assert(map:GetNumWaterfalls() == 0, 'no clouds, no waterfalls')
    )"),
              "");
    // Only the first Finalize, made before the road manager was added, may log this condition; the
    // two later calls must not.
    EXPECT_EQ(LogCount("cmps != NULL && cmps->size() == 1"), 1u);
    MapComponent* map = MapOfGlobal("world");
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->GetRoadManager(), nullptr);
    EXPECT_EQ(PathfinderComponent::FindPathMap(EntityOfGlobal("world")), map) << "the path finder reads the map";
}

// A navigation grid of 6 by 5 beside a 6 by 6 tile grid must not be indexed with tile coordinates,
// so island queries answer nothing. Once the sizes agree, the map's own navigation string is
// loaded back and the same query returns a number.
TEST_F(MapTest, NavigationGridsOfAnotherSizeCountAsAbsent)
{
    ASSERT_EQ(Run(R"(
        world, map = World(6, 6)
        map:SetNavSize(6, 5)
        assert(select('#', map:GetIslandAtPoint(0, 0, 0)) == 0)
        assert(select('#', map:GetIslandAtPoint(0, 0, 0)) == 0)
        map:SetNavSize(6, 6)
        map:SetNavFromString(map:GetNavStringEncode())
        assert(type(map:GetIslandAtPoint(0, 0, 0)) == 'number')
    )"),
              "");
    // The query was made twice against the mismatched grid, so a count of one shows that the
    // message is not repeated per call.
    EXPECT_EQ(LogCount("is not the tile grid's size"), 1u) << "logged once";
}

// Checks the save format in both directions against an independent implementation, so that an
// error shared by the map's encoder and decoder cannot hide itself.
TEST_F(MapTest, SaveStringsAreReadByPythonAndPythonsStringsReadBackByteIdentical)
{
    ASSERT_EQ(Run(R"(
        world, map = World(3, 2)
        for y = 0, 1 do for x = 0, 2 do map:SetTile(x, y, 10 * y + x + 1) end end
        map:VisitTile(2, 1)
        encoded = map:GetStringEncode()
    )"),
              "");
    const std::string encoded = String("encoded");
    // "VRSN", 0, the version, then (type, data) per cell.
    const std::string decoded = PythonLine(mData.Folder().Path(), "decode " + encoded);
    std::istringstream in(decoded);
    std::vector<int> bytes;
    for (int b; in >> b;)
        bytes.push_back(b);
    // Six header bytes are followed by two bytes for each of the 3 * 2 cells, 18 in all. The check
    // is fatal because the loop below indexes the bytes by position.
    ASSERT_EQ(bytes.size(), 6u + 12u) << decoded;
    EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 6), (std::vector<int>{86, 82, 83, 78, 0, 1}));
    // Cells are stored row by row, so the type 10 * y + x + 1 gives 1, 2, 3 for the first row and
    // 11, 12, 13 for the second.
    const int types[] = {1, 2, 3, 11, 12, 13};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(bytes[6 + 2 * k], types[k]) << decoded;
        // Bit 16 of the data byte marks a visited tile. Cell (2, 1) has index 1 * 3 + 2 = 5. Only
        // this bit is tested, so other bits of the byte do not matter here.
        EXPECT_EQ((bytes[7 + 2 * k] & 16) != 0, k == 5) << "only (2, 1) is visited: " << decoded;
    }

    // The last twelve numbers are six pairs of type and data. The third pair, 7 16, is cell (2, 0)
    // with its visited bit set, and the sixth, 60 0, is cell (2, 1).
    const std::string made = PythonLine(mData.Folder().Path(), "encode 1 12 5 0 6 0 7 16 8 0 9 0 60 0");
    // Base64 uses no quote or backslash, so the text can stand unescaped between single quotes in
    // Lua. Encoding again must give the same text, not merely the same tiles.
    ASSERT_EQ(Run("map:SetFromString('" + made +
                  "')\n"
                  "assert(map:GetTile(2, 0) == 7 and map:TileVisited(2, 0) and map:GetTile(2, 1) == 60)\n"
                  "assert(map:GetStringEncode() == '" +
                  made + "')\n"),
              "");
    // Texts that are no save string for this grid change nothing.
    for (const std::string& bad : std::vector<std::string>{"", "!!!!", "VlJTTgAB", made.substr(0, made.size() / 2)})
        ASSERT_EQ(Run("map:SetFromString('" + bad + "') assert(map:GetStringEncode() == '" + made + "')"), "") << bad;
}

// A 120-tile map reaches about 240 units from the origin, so x = 200 is still on the grid, at tile
// 200 / 4 + 60 = 110.
TEST_F(MapTest, TheRevealFollowsThePlayerFarFromTheWorldsOrigin)
{
    ASSERT_EQ(Run(R"(
        world, map = World(120, 120)
        map:Fill(2)
        map:Finalize(0)
        player = TheSim:CreateEntity()
        player:AddTag('player')
        pt = player:AddTransform()
    )"),
              "");
    Frames(2);
    // One tile is visited at first, the one under the player. After the jump the count is 2, so
    // the tiles between the two places are not revealed.
    ASSERT_EQ(Number("map:GetNumVisitedTiles()"), 1.0);
    ASSERT_EQ(Run("pt:SetPosition(200, 0, 0)"), "");
    Frames(40);
    // GetTileXYAtPoint returns two values, and as the only argument of TileVisited it supplies
    // both x and y.
    EXPECT_EQ(Run(R"(
        assert(map:TileVisited(map:GetTileXYAtPoint(200, 0, 0)), 'revealed 200 units out')
        assert(map:GetNumVisitedTiles() == 2, map:GetNumVisitedTiles())
        map:VisitTile(0, 0)
        map:VisitTile(0, 0)
        assert(map:GetNumVisitedTiles() == 3, 'VisitTile counts a tile once')
        map:ResetVisited()
        assert(map:GetNumVisitedTiles() == 0 and not map:TileVisited(0, 0), 'ResetVisited clears the count')
    )"),
              "");
}

TEST_F(MapTest, SearchesKeepTheirBudgetWhileThePlayerIsFarFromTheWorld)
{
    // The goal is walled in by impassable tiles: a search spends its
    // thousand iterations, a hundred a tick, with the player 200 units from
    // the world entity, which stays awake.
    ASSERT_EQ(Run(R"(
        world, map = World(120, 120)
        map:Fill(2)
        map:SetImpassableType(1)
        for x = 70, 74 do for y = 70, 74 do
            if x == 70 or x == 74 or y == 70 or y == 74 then map:SetTile(x, y, 1) end
        end end
        map:Finalize(0)
        pf = world:AddPathfinder()
        player = TheSim:CreateEntity()
        player:AddTag('player')
        player:AddTransform():SetPosition(200, 0, 0)
    )"),
              "");
    // Lets the world run with the player already far away before a search is submitted.
    Frames(3);
    // The near goal lies two tiles from the start. The other is tile (72, 72), the middle of the
    // ring from 70 to 74, whose centre is 72 * 4 - 240 = 48. GetTileCenterPoint stands last in the
    // call so that all three of its results become arguments.
    ASSERT_EQ(Run("near = pf:SubmitSearch(0, 0, 0, 8, 0, 0)\n"
                  "walled = pf:SubmitSearch(0, 0, 0, map:GetTileCenterPoint(72 * 4 - 240, 0, 72 * 4 - 240))"),
              "");
    int frames = 0;
    // Status 0 is a search still running, 1 a success and 2 a failure. The limit of 100 frames
    // ends the test if the search never finishes.
    while (Number("pf:GetSearchStatus(walled)") == 0.0 && frames < 100)
    {
        Frame();
        ++frames;
    }
    EXPECT_EQ(Number("pf:GetSearchStatus(near)"), 1.0) << "the lower id is served first and succeeds";
    EXPECT_EQ(Number("pf:GetSearchStatus(walled)"), 2.0);
    EXPECT_GE(frames, 10) << "a thousand iterations, a hundred a tick";
    EXPECT_LT(frames, 100) << "the world entity kept searching with the player far away";
}

// What the roads' draw hands its target, in order.
class RoadRecorder : public RoadDrawTarget
{
public:
    // Keeps only the road and the strip kind, since the tests compare which strips are drawn and
    // in what order, not their contents.
    void DrawStrip(uint32_t road, SplineVB::Strip kind, const RoadStrip&, bool) override
    {
        mDraws.push_back({road, int(kind)});
    }
    std::vector<std::pair<uint32_t, int>> mDraws;
};

// The kind is the outer loop and the road the inner one: every road's strips of one kind come
// before the next kind begins. Three roads with four kinds give 12 draws, and the view that sees
// two roads gives 8.
TEST_F(MapTest, RoadsDrawCornersOfEveryRoadFirstThenCapsEdgesAndCentresAndCullWholeRoads)
{
    ASSERT_EQ(Run(R"(
        world, map = World(16, 16)
        roads = Ents[world:GetGUID()].RoadManager
        for k, x in ipairs({-20, 0, 400}) do
            roads:BeginRoad()
            roads:AddControlPoint(x, -5)
            roads:AddControlPoint(x + 10, 5)
            roads:GenerateVB(2, 1, 1, 0.5, 0.5, 0, false)
        end
    )"),
              "");
    auto* roads = EntityOfGlobal("world")->GetComponent<RoadManagerComponent>();
    ASSERT_NE(roads, nullptr);
    ASSERT_EQ(roads->GetNumRoads(), 3u);
    RoadRecorder all;
    // Without a frustum nothing is culled, so even the road at x = 400 is drawn.
    roads->DrawStrips(all, nullptr, false);
    std::vector<std::pair<uint32_t, int>> expected;
    for (int kind = 0; kind < 4; ++kind)
        for (uint32_t road = 0; road < 3; ++road)
            expected.push_back({road, kind});
    EXPECT_EQ(all.mDraws, expected);

    // A view over the first two roads only: the third is left out whole.
    Matrix4 p;
    // The view spans -40 to 40. The roads from -20 to -10 and from 0 to 10 lie inside it, and the
    // one from 400 to 410 lies far outside.
    Matrix4::Orthographic(&p, -40.0f, 40.0f, 40.0f, -40.0f, -100.0f, 100.0f);
    const RenderView view(p, Matrix4::sIdentity);
    RoadRecorder seen;
    roads->DrawStrips(seen, &view.mFrustum, false);
    expected.clear();
    for (int kind = 0; kind < 4; ++kind)
        for (uint32_t road = 0; road < 2; ++road)
            expected.push_back({road, kind});
    EXPECT_EQ(seen.mDraws, expected);
}

// A radius of 2 covers the 13 tiles with dx * dx + dy * dy <= 4, of which 6 remain when the centre
// is the corner (0, 0). A radius of 1 visits the centre tile alone, not the five tiles that rule
// would give. The square of 1 << 30 does not fit 32 bits, yet the call must visit all 81 tiles and
// finish.
TEST_F(MapTest, RevealRadiiVisitTheDiscBoundedByTheGrid)
{
    ASSERT_EQ(Run("world, map = World(9, 9)"), "");
    MapComponent* map = MapOfGlobal("world");
    ASSERT_NE(map, nullptr);
    struct Case
    {
        int32_t i, j, r;
        uint32_t visited;
    };
    const Case cases[] = {{4, 4, 1, 1}, {4, 4, 2, 13}, {0, 0, 2, 6}, {4, 4, 1 << 30, 81}, {-5, -5, 1, 0}};
    for (const Case& c : cases)
    {
        map->ResetVisited();
        const uint32_t before = map->GetNumVisitedTiles();
        map->RevealArea(c.i, c.j, c.r);
        EXPECT_EQ(map->GetNumVisitedTiles() - before, c.visited) << c.i << "," << c.j << " r " << c.r;
    }
}

// Tile column 10 of a 16-wide map is centred at (10 - 8) * 4 = 8. A body driven from x = 0 with
// radius 0.5 stops near 5.5 when the wall holds, hence the bound of 7, and otherwise gets past 12,
// beyond the column's far side at 10.
TEST_F(MapTest, TheWallsOfEachPhysicsModeHoldOrPassABodyInTheRealWorld)
{
    struct Case
    {
        int mode;
        int column;
        bool held;
        const char* what;
    };
    // One map refinalised per case (each build replaces the walls before it),
    // so the mode without walls comes first and the one-way edges last.
    const Case cases[] = {
        {2, 1, false, "mode 2: no walls"},
        {0, 34, true, "default walls: 34"},
        {0, 50, false, "default: 50 is open"},
        {77, 1, true, "an unknown mode: default walls"},
        {1, 56, true, "mode 1: water"},
        {1, 34, false, "mode 1: 34 is open"},
        {3, 50, true, "mode 3: 50"},
        {3, 34, false, "mode 3: 34 is open"},
        {4, 34, true, "mode 4: default walls"},
    };
    for (const Case& c : cases)
    {
        // The world is created in the first pass only, while the body of the previous case is
        // retired before the walls change, so that one body at a time is driven.
        SCOPED_TRACE(c.what);
        // A 16-wide map with a wall column at x = 10, spanning 6..10.
        ASSERT_EQ(Run("if body then body:Retire() end\n"
                      "if not world then world, map = World(16, 16) end\n"
                      "map:Fill(2)\n"
                      "for y = 0, 15 do map:SetTile(10, y, " +
                      std::to_string(c.column) + ") end\nmap:Finalize(0, " + std::to_string(c.mode) +
                      ")\n"
                      "body, p, t = Body(0, 2) p:SetMotorVel(6, 0, 0)\n"),
                  "");
        Frames(90);
        // The extra parentheses cut Lua's several results down to the first, which is x.
        const double x = Number("(t:GetWorldPosition())");
        if (c.held)
            EXPECT_LT(x, 7.0);
        else
            EXPECT_GT(x, 12.0);
    }
    auto* physics = dynamic_cast<PhysicsWorld*>(mGame->GetSimulation()->GetPhysicsWorld());
    ASSERT_NE(physics, nullptr);
    // This relies on the mode 4 case being the last one built.
    EXPECT_NE(physics->GetSecondaryBody(), nullptr) << "mode 4 builds the one-way edge body";
}

TEST_F(MapTest, InModeFourWallsAreOneWayAndTheEdgesOfTypeSixtyFourHoldFromOutside)
{
    // Tiles from x -2 to 18: walls (type 1) in the near half, type 64 in
    // the far half. A body drives at each from outside, and one drives out
    // of a wall tile, where it was placed.
    ASSERT_EQ(Run(R"(
        world, map = World(16, 16)
        map:Fill(2)
        for x = 8, 12 do for y = 0, 15 do map:SetTile(x, y, y < 8 and 1 or 64) end end
        map:Finalize(0, 4)
        local mask = 1 + 64 + 128 + 16384
        local function Driven(x, z)
            local _, p, t = Body(x, z, mask)
            p:SetMotorVel(6, 0, 0)
            return t
        end
        atWall, leaving, atEdge = Driven(-14, -20), Driven(10, -12), Driven(-14, 10)
    )"),
              "");
    // Columns 8 to 12 lie between x = -2 and 18. The bodies outside start at -14 and must stay
    // short of -1; the one placed on a wall tile at x = 10 must get beyond 19, past the far side.
    Frames(90);
    EXPECT_LT(Number("(atWall:GetWorldPosition())"), -1.0) << "held outside the one-way wall";
    EXPECT_GT(Number("(leaving:GetWorldPosition())"), 19.0) << "left the wall tile through its wall";
    EXPECT_LT(Number("(atEdge:GetWorldPosition())"), -1.0) << "held outside the type-64 edge";
}
} // namespace
