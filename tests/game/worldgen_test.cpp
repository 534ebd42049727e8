// World generation as the game sees it: Sim.GenerateNewWorld over the real
// generator, the callback on the main thread in a later update, a second
// request ignored, a reset or the game's end during a generation; and the
// MapGenSim component with its script class.

#include "gamefixture.h"

#include "game/world/mapgensim.h"
#include "worldgenlib/worldsim.h"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btConvex2dShape.h>

#include <thread>

namespace
{
// Written by RecordThread on whichever thread runs the script callback. A test clears it to the
// default id first, which matches no running thread, so a callback that never ran cannot pass the
// comparison.
std::thread::id sCallbackThread;

int RecordThread(lua_State* L)
{
    sCallbackThread = std::this_thread::get_id();
    return 0;
}

// Ask starts a generation whose callback appends "tag=text" to delivered, so a test can tell which
// request was answered. Setting askInFrame makes WallUpdate itself ask in that frame, and
// askedFrame and deliveredFrame then show how far apart the request and its answer were.
const char* const kMain = R"lua(
frames = 0
delivered = {}
function WallUpdate(dt)
    frames = frames + 1
    if askInFrame == frames then
        askedFrame = frames
        Ask("in update")
    end
end
function Ask(tag)
    TheSim:GenerateNewWorld("seed=7", "mod", function(text)
        recordthread()
        delivered[#delivered + 1] = tag .. "=" .. text
        deliveredFrame = frames
    end)
end
function Update(dt) end
function PostUpdate() end
)lua";
} // namespace

class WorldGenTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // Must be set before StartGame, so that the game finds this generator when a script asks
        // for a world.
        mServices.Slots().worldGenerator = &mGenerator;
    }
    // The generation text is what the worker runs, while kMain runs in the game's own state. Tests
    // rewrite the file later to change what the next request does. recordthread is registered
    // after Start because the Lua state has to exist first; the callback looks the name up only
    // when it runs.
    void StartGame(const std::string& generation)
    {
        mData.Write("scripts/worldgen_main.lua", generation);
        Start(kMain);
        lua_register(L, "recordthread", &RecordThread);
    }
    // Frames until the count of delivered results reaches n (the worker's
    // end is the event; the cap only keeps a broken build from hanging).
    void FramesUntilDelivered(int n)
    {
        // Here n is the total delivered since the state started, not the number of new results.
        // The loop also ends quietly at the cap, so the caller must still check delivered.
        for (int i = 0; i < 100000 && Number("#delivered") < n; ++i)
        {
            Frame();
            std::this_thread::yield();
        }
    }

    WorldSimGenerator mGenerator{WorldGenLimits(), false};
};

TEST_F(WorldGenTest, TheCallbackRunsOnTheMainThreadInALaterUpdateAndOnce)
{
    StartGame("return GEN_PARAMETERS .. '/' .. GEN_MODDATA .. '/' .. PLATFORM");
    // WallUpdate raises frames before comparing, so this makes the very next frame send the
    // request from inside its update.
    ASSERT_EQ(Run("askInFrame = frames + 1"), "");
    sCallbackThread = std::thread::id();
    FramesUntilDelivered(1);
    // The text before the first "=" is the tag from kMain. The rest shows that both arguments of
    // GenerateNewWorld reached the generation script as GEN_PARAMETERS and GEN_MODDATA.
    EXPECT_EQ(String("delivered[1]"), "in update=seed=7/mod/WIN32");
    EXPECT_GT(Number("deliveredFrame"), Number("askedFrame")) << "never in the update that started the job";
    EXPECT_EQ(sCallbackThread, std::this_thread::get_id());

    // A second request while one runs is ignored: its callback never runs.
    mData.Write("scripts/worldgen_main.lua", "for i = 1, 2e7 do end return 'slow'");
    // Both requests go out in one script run with no frame between them, so the first cannot have
    // been delivered when the second is made.
    ASSERT_EQ(Run("Ask('first') Ask('second')"), "");
    FramesUntilDelivered(2);
    // Extra frames give a wrongly accepted second request time to show up before the count is
    // checked.
    Frames(3);
    EXPECT_EQ(String("delivered[2]"), "first=slow");
    EXPECT_EQ(Number("#delivered"), 2);
    // Once delivered, a new request is accepted.
    ASSERT_EQ(Run("Ask('third')"), "");
    FramesUntilDelivered(3);
    EXPECT_EQ(String("delivered[3]"), "third=slow");
}

TEST_F(WorldGenTest, AResetOrTheGamesEndCancelsARunningGeneration)
{
    // A script that never returns: the job cannot finish by itself, so the test gets past Reset
    // only if the running generation is cancelled.
    StartGame("while true do end");
    ASSERT_EQ(Run("Ask('never')"), "");
    EXPECT_TRUE(mGame->GetSimulation()->HasWorldGenJob());
    ASSERT_TRUE(mGame->GetSimulation()->Reset());
    EXPECT_FALSE(mGame->GetSimulation()->HasWorldGenJob());
    // The reset brought a new Lua state whose globals lack recordthread. Without it the callback
    // would fail on its first line, before adding to delivered.
    lua_register(Lua(), "recordthread", &RecordThread);
    Frames(3);
    // kMain ran again in the new state, so delivered started empty and a late result from the
    // cancelled job would be counted here.
    EXPECT_EQ(Number("#delivered"), 0);
    // The new state's first request runs.
    mData.Write("scripts/worldgen_main.lua", "return 'after reset'");
    ASSERT_EQ(Run("Ask('new')"), "");
    FramesUntilDelivered(1);
    EXPECT_EQ(String("delivered[1]"), "new=after reset");
    // The game goes while a generation runs: joined, nothing delivered.
    mData.Write("scripts/worldgen_main.lua", "while true do end");
    ASSERT_EQ(Run("Ask('at the end')"), "");
    mGame.reset();
}

TEST_F(WorldGenTest, TheMainStateHasItsOwnWorldSim)
{
    StartGame("return ''");
    // The name is 14 characters long, so the cut drops whatever tostring puts after it.
    EXPECT_EQ(String("tostring(WorldSim):sub(1, 14)"), "WorldSimActual");
    EXPECT_EQ(String("table.concat({WorldSim:GetWorldSize()}, 'x')"), "257x257");
    EXPECT_EQ(String("tostring(WorldSim:IsWater(64))"), "true");
}

TEST_F(WorldGenTest, MapGenSimNumbersBodiesAndRefusesBadOnes)
{
    StartGame("return ''");
    ASSERT_EQ(Run("e = TheSim:CreateEntity() m = e:AddMapGenSim() m:CreateWorld() "
                  "a = m:CreateBox(0, 0, 1, 1) b = m:CreateBox(5, 0, 9, 9) c = m:CreateConstraint(a, b) "
                  "for i = 1, 10 do m:UpdateSim() end x, y = m:GetNodePosition(b)"),
              "");
    // Bodies and constraints are numbered separately, each from 0, which is why a and c are both
    // 0.
    EXPECT_EQ(Number("a"), 0);
    EXPECT_EQ(Number("b"), 1);
    EXPECT_EQ(Number("c"), 0);
    // The rows run in order on one MapGenSim, and the row with DestroyWorld leaves the last one
    // without a world, so cases that need a world belong before it. The value 1e300 is finite as a
    // Lua number but too large for a float, and is refused like NaN.
    const char* const refused[][2] = {
        {"m:CreateConstraint(0, 0)", "tied to itself"},
        {"m:CreateConstraint(0, 7)", "no body"},
        {"m:CreateConstraint(-1, 0)", "no body"},
        {"m:GetNodePosition(2)", "no body"},
        {"m:CreateCircle(0/0, 0, 1)", "finite"},
        {"m:CreateBox(1e300, 0, 1, 1)", "finite"},
        {"m:DestroyWorld() m:GetNodePosition(0)", "no world"},
        {"m:CreateBox(0, 0, 1, 1)", "no world"},
    };
    for (const auto& c : refused)
    {
        const std::string error = Run(c[0]);
        EXPECT_NE(error.find(c[1]), std::string::npos) << c[0] << " gave " << error;
    }
    // After DestroyWorld nothing steps, and a new world numbers from 0.
    EXPECT_EQ(Run("m:UpdateSim() m:CreateWorld() n = m:CreateCircle(1, 2, 3)"), "");
    EXPECT_EQ(Number("n"), 0);
    // The bounding box of the hull with its margin counted twice, as the
    // physics library counts it: 2.16 by 2.16 by 0.16.
    EXPECT_NEAR(Number("select(3, m:GetMinimumRadius({0, 0, 2, 0, 0, 2}))"), 1.5294, 1e-4);
    // An argument that is not a table gives no results at all rather than an error.
    EXPECT_EQ(Number("select('#', m:GetMinimumRadius('x'))"), 0);
}

TEST(MapGenSim, BodiesStayOnThePlaneAndTheWorldComesAndGoesCleanly)
{
    MapGenSim sim;
    EXPECT_EQ(sim.CreateBody(0, 0, 1), -1) << "no world yet";
    // Each round builds and destroys a whole world, and the numbers must start again from 0 each
    // time, with nothing left over from the round before.
    for (int round = 0; round < 3; ++round)
    {
        sim.CreateWorld();
        ASSERT_EQ(sim.CreateBody(0, 0, 1), 0);
        ASSERT_EQ(sim.CreateBody(5, 0, 1), 1);
        ASSERT_EQ(sim.CreateBody(2, 3, 0), 2);
        ASSERT_EQ(sim.CreateConstraint(0, 1), 0);
        ASSERT_EQ(sim.CreateConstraint(1, 2), 1);
        // The C++ method answers -1 for a body tied to itself; the script method, tested above,
        // raises an error for the same case.
        EXPECT_EQ(sim.CreateConstraint(1, 1), -1);
        for (int step = 0; step < 400; ++step)
        {
            sim.Update(200000.0f);
            // Compared exactly at every step, because even a small drift off the plane would build
            // up over the 400 steps.
            for (int32_t body = 0; body < 3; ++body)
                ASSERT_EQ(sim.GetNodeZ(body), 0.0f) << "body " << body << " at step " << step;
        }
        float x, y;
        ASSERT_TRUE(sim.GetNodePosition(1, x, y));
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
        sim.DestroyWorld();
        EXPECT_FALSE(sim.GetNodePosition(0, x, y));
        sim.Update(200000.0f); // nothing to step
    }
    sim.CreateWorld(); // left for the destructor
    sim.CreateBody(1, 1, 0);
}

TEST(MapGenSim, MinimumRadiusIsThePhysicsLibrarysBoundingSphere)
{
    const std::vector<std::vector<float>> cases = {
        {0, 0, 2, 0, 0, 2}, {-3.5f, 7, 12, -1, 4, 4, 0.25f, 9}, {5, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -10, -9}};
    for (const auto& xy : cases)
    {
        btConvexHullShape hull;
        // Points are flat x, y pairs, and the bound i + 1 < size would skip an odd last number.
        // Passing true makes the hull refresh its bounds with each point, which the sphere below
        // is computed from. The single point {5, 5} still gets a radius of about 0.139, from the
        // margins alone.
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
            hull.addPoint(btVector3(xy[i], xy[i + 1], 0), true);
        // The shape keeps a pointer to the hull, so the hull must be declared first and outlive
        // it.
        btConvex2dShape shape(&hull);
        btVector3 centre;
        btScalar radius;
        shape.getBoundingSphere(centre, radius);
        float cx, cy, r;
        MapGenSim::GetMinimumRadius(xy, cx, cy, r);
        EXPECT_NEAR(cx, centre.x(), 1e-5);
        EXPECT_NEAR(cy, centre.y(), 1e-5);
        EXPECT_NEAR(r, radius, 1e-5);
    }
}

TEST_F(WorldGenTest, AGeneratedWorldLoadsIntoAMapThatTheMainWorldSimThenWorksOn)
{
    // The script returns the size, the encoded tiles, the encoded nav grid and a plain dump of the
    // tiles, split by newlines. The dump goes row by row with x from 1 to w - 1 and y from 1 to h
    // - 1, and the main state's script below relies on that order.
    StartGame(R"lua(
        WorldSim:AddChild("", "R", 7, 1, 1, 1, 1)
        for i, n in ipairs({"START", "A", "B", "C"}) do WorldSim:AddChild("R", n, 3 + i, 1, 1, 1, 1) end
        WorldSim:AddLink("START", "A") WorldSim:AddLink("A", "B") WorldSim:AddLink("B", "C")
        WorldSim:SetWorldSize(100, 100)
        assert(WorldSim:GenerateVoronoiMap(0, 0, 20))
        WorldSim:ConvertToTileMap(1, 80)
        WorldSim:SeparateIslands()
        WorldSim:ForceConnectivity(true, false)
        WorldSim:DetectDisconnect()
        local tiles, nav = WorldSim:GetEncodedMap(true)
        local w, h = WorldSim:GetWorldSize()
        local dump = {}
        for y = 1, h - 1 do for x = 1, w - 1 do dump[#dump + 1] = WorldSim:GetTile(x, y) end end
        return w .. " " .. h .. "\n" .. tiles .. "\n" .. nav .. "\n" .. table.concat(dump, ",")
    )lua");
    ASSERT_EQ(Run("Ask('world')"), "");
    FramesUntilDelivered(1);
    // Character 7 is the first after "world=". The dump index k is turned back into a tile: with w
    // = 100, k = 98 is (99, 1) and k = 99 is (1, 2). SetTileMap lends the map's own grid instead
    // of copying it, so a SetTile through WorldSim shows up in island. The globals island and
    // islandEntity stay set for the next script, which retires the entity.
    ASSERT_EQ(Run(R"lua(
        local text = string.sub(delivered[1], 7)
        local w, h, tiles, nav, dump = string.match(text, "^(%d+) (%d+)\n(%S+)\n(%S+)\n(.*)$")
        assert(w, text)
        w, h = tonumber(w), tonumber(h)
        islandEntity = TheSim:CreateEntity()
        islandEntity:AddTransform()
        island = islandEntity:AddMap()
        island:SetSize(w, h)
        island:SetNavSize(w, h)
        island:SetFromString(tiles)
        island:SetNavFromString(nav)
        -- Every byte comes through, the edge, reserved and wall bits too.
        assert(island:GetStringEncode() == tiles and island:GetNavStringEncode() == nav)
        local k, land, mismatched = 0, 0, 0
        for v in string.gmatch(dump, "[^,]+") do
            local x, y = k % (w - 1) + 1, math.floor(k / (w - 1)) + 1
            mismatched = mismatched + (island:GetTile(x, y) == tonumber(v) and 0 or 1)
            land = land + (WorldSim:IsLand(tonumber(v)) and 1 or 0)
            k = k + 1
        end
        assert(k == (w - 1) * (h - 1) and mismatched == 0 and land > 0, k .. " tiles, " .. mismatched .. " differ")
        -- The main state's WorldSim on the live Map, by object and by its grid.
        WorldSim:SetTileMap(island)
        assert(WorldSim:GetTile(5, 5) == island:GetTile(5, 5))
        WorldSim:SetTile(5, 5, 9, 0)
        assert(island:GetTile(5, 5) == 9)
        WorldSim:SetTileMap(island:GetTileMap())
        WorldSim:SetTile(6, 5, 11, 0)
        assert(island:GetTile(6, 5) == 11)
        for _, bad in ipairs({{}, 12, "map", TheSim}) do
            assert(not pcall(WorldSim.SetTileMap, WorldSim, bad), tostring(bad))
        end
        assert(WorldSim:GetTile(6, 5) == 11, "a refused value keeps the lent map")
    )lua"),
              "");
    // The Map goes: the WorldSim forgets its grid and never touches it again.
    ASSERT_EQ(Run("islandEntity:Retire() island = nil islandEntity = nil collectgarbage()"), "");
    Frames(3);
    // With the map gone, the call has to raise a script error instead of reading the grid it was
    // lent.
    EXPECT_NE(Run("WorldSim:GetTile(5, 5)").find("no tile map"), std::string::npos);
}
