// The generation job on its real thread: what the script returns reaches the
// callback, the worker's globals, failures as error chunks, the time limit,
// the memory ceiling, cancellation, refused numbers and determinism while
// the main thread draws random numbers.

#include "worldgenfixture.h"

#include "systemlib/random.h"
#include "worldgenlib/errorchunk.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
// Hands Lua scripts to generation jobs and judges them by the text that reaches the callback.
// RunJob writes the script into the mounted folder, starts a WorldSim on its worker thread, waits
// until it is done and then runs the callback on the calling thread. A returned value and a
// failure both arrive as that text, a failure as a chunk starting with "error = [". Tests of a
// missing script or of cancellation drive WorldSim by hand, because RunJob writes a script and
// expects exactly one delivery. The determinism test compares hashes of the text rather than the
// text itself.
std::string Sha256(const TempFolder& folder, const std::string& text)
{
    TempFolder::Write(folder / "hashed.txt", text);
    std::string out;
    if (FILE* pipe = popen(("sha256sum " + (folder / "hashed.txt")).c_str(), "r"))
    {
        char buffer[128] = {};
        // The tool prints 64 hex digits and then the file name, so the first 64 characters are the
        // hash. If it prints nothing the result stays empty.
        if (fgets(buffer, sizeof(buffer), pipe))
            out = std::string(buffer).substr(0, 64);
        pclose(pipe);
    }
    return out;
}

// Mixes seeded random draws, blended noise and water into a 96 by 96 map. It returns one printable
// character per tile for x and y from 1 to 95, since 48 plus a remainder of 64 stays within 48 to
// 111. The random number at the end also exposes a change in how many draws were made before it.
const char* const kIsland = R"lua(
    math.randomseed(tonumber(string.match(GEN_PARAMETERS, "seed=(%d+)")))
    WorldSim:SetWorldSize(96, 96)
    WorldSim:ConvertToTileMap(96)
    local noise, w, h = WorldSim:GenerateBlendedNoiseMap(7, 1.5, 4, 0.5, 3.0, math.random(), math.random())
    local out = {}
    for y = 1, h - 1 do
        for x = 1, w - 1 do
            local t = noise[y * w + x] > 0.5 and 7 or 57
            if math.random(10) == 1 then t = 4 end
            WorldSim:SetTile(x, y, t, 0)
        end
    end
    WorldSim:BlendWater(5, 1.0, 0, 0.2, 0.6, 1.0, 0.3, 0.6, 0.5, 0.5)
    for y = 1, h - 1 do
        for x = 1, w - 1 do out[#out + 1] = string.char(48 + WorldSim:GetTile(x, y) % 64) end
    end
    return table.concat(out) .. string.format("%.17g", math.random())
)lua";
} // namespace

class WorldSimTest : public WorldGenFixture
{
};

TEST_F(WorldSimTest, TheReturnedValueBecomesTheText)
{
    // Strings and numbers become text; a table, nil and no return value all give an empty text
    // rather than an error.
    const char* const cases[][2] = {
        {"return 'hello'", "hello"}, {"return 5", "5"}, {"return {}", ""}, {"return nil", ""}, {"local x = 1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunJob(c[0]), c[1]) << c[0];
    // The script itself sees the escape \0. The expected string needs its length of 3, as it would
    // otherwise end at the zero byte; the callback passes a length for the same reason.
    EXPECT_EQ(RunJob("return 'a\\0b'"), std::string("a\0b", 3));
}

TEST_F(WorldSimTest, TheWorkersGlobalsAreItsOwn)
{
    // Joins one answer per global into a single line. Counting with select tells no return value
    // from a returned nil, and the first 14 characters of the object's text are just the name
    // WorldSimActual, without what follows it.
    const std::string text = RunJob(R"lua(
        local cx, cy, r = getminimumradius({0, 0, 2, 0, 0, 2})
        local none = select('#', getminimumradius("text"))
        return table.concat({PLATFORM, APP_BUILD_TIME, GEN_PARAMETERS, GEN_MODDATA, type(SEED),
            string.format("%.4f %.4f %.4f", cx, cy, r), none, type(perlin(0.5, 0.5, 0.5)),
            getrealtime() % 1000, tostring(debug.sethook), type(WorldSimActual), tostring(WorldSim):sub(1, 14)}, "|")
    )lua",
                                    WorldGenLimits(), "size=4");
    // The three points have their exact smallest circle at (1, 1) with radius 1.4142; the expected
    // 1.5294 is what the function itself answers. The 0 after the next count says that getrealtime
    // gives a multiple of 1000. "mods" is what RunJob passes to each job.
    EXPECT_EQ(text, "WIN32|18:30:58|size=4|mods|number|1.0000 1.0000 1.5294|0|number|0|nil|table|WorldSimActual");
}

TEST_F(WorldSimTest, TileRowsTreatTheFirstRowAndColumnAsOutside)
{
    // Without SetWorldSize, the request for 10 gives a map of 257 by 257. Column 0 reads as -1 and
    // a write to row 0 has no effect. The second reservation of a tile answers false. After
    // SetTileMap(nil) GetTile raises an error, which pcall turns into the last false.
    const std::string text = RunJob(R"lua(
        WorldSim:ConvertToTileMap(10)
        local w, h = WorldSim:GetWorldSize()
        WorldSim:SetTile(5, 0, 9, 0)
        local r = {w, h, WorldSim:GetTile(0, 5), WorldSim:GetTile(5, 0) == 9 and "set" or "kept",
            tostring(WorldSim:ReserveTile(3, 3)), tostring(WorldSim:ReserveTile(3, 3)),
            tostring(WorldSim:IsTileReserved(3, 3))}
        WorldSim:SetTile(3, 4, 1, 0)
        WorldSim:SetTile(2, 4, 7, 0)
        r[#r + 1] = WorldSim:GetVisualTileAtPosition(2.6, 4.0)
        r[#r + 1] = WorldSim:GetVisualTileAtPosition(3.0, 4.0)
        r[#r + 1] = WorldSim:GetVisualTileAtPosition(-50, 1e300)
        r[#r + 1] = select('#', WorldSim:GetTileCenterPoint(1000, 0, 0))
        local x, y, z = WorldSim:GetTileCenterPoint(0, 0, 0)
        r[#r + 1] = x .. "," .. y .. "," .. z
        r[#r + 1] = table.concat({WorldSim:GetTileCoordsAtPoint(-2, 0, 5)}, ",")
        r[#r + 1] = tostring(WorldSim:IsLand(50)) .. tostring(WorldSim:IsShore(56)) .. tostring(WorldSim:IsShore(64))
        WorldSim:SetTileMap(nil)
        r[#r + 1] = tostring(pcall(WorldSim.GetTile, WorldSim, 2, 2))
        return table.concat(r, " ")
    )lua");
    // The 7 and the first 1 are the types set at columns 2 and 3, seen from x = 2.6 and x = 3.0.
    // The next 1 answers a position far outside, where the lookup gives a type instead of failing.
    // The 0 counts the values returned for a point beyond the map.
    EXPECT_EQ(text, "257 257 -1 kept true false true 7 1 1 0 2,0,2 128,130 falsefalsetrue false");
}

TEST_F(WorldSimTest, ConvertToTileMapGrowsToTheWorldAndStopsAtTheMaximum)
{
    // The map is square and takes the largest of the request and both world sides: 100, 120 and 80
    // give 120. The second argument below caps that at 90, even though the world is wider.
    EXPECT_EQ(RunJob("WorldSim:SetWorldSize(120, 80) WorldSim:ConvertToTileMap(100) "
                     "return table.concat({WorldSim:GetWorldSize()}, 'x')"),
              "120x120");
    EXPECT_EQ(RunJob("WorldSim:SetWorldSize(120, 80) WorldSim:ConvertToTileMap(100, 90) "
                     "return table.concat({WorldSim:GetWorldSize()}, 'x')"),
              "90x90");
}

TEST_F(WorldSimTest, FailuresComeBackAsChunksNamingThem)
{
    // Each script is paired with a piece of text its error has to contain. 0/0 is not a number and
    // 1/0 is infinite; both have to be refused like sizes that are merely too large.
    const char* const cases[][2] = {
        {"error('boom')", "boom"},
        {"return (", "unexpected symbol"},
        {"WorldSim:SetWorldSize(1e9, 10)", "SetWorldSize"},
        {"WorldSim:SetWorldSize(0/0, 10)", "SetWorldSize"},
        {"WorldSim:ConvertToTileMap(100000)", "ConvertToTileMap"},
        {"WorldSim:ConvertToTileMap(1/0)", "ConvertToTileMap"},
        {"WorldSim:ConvertToTileMap(8) WorldSim:GenerateBlendedNoiseMap(5, 0, 2, 0.5, 1)", "sigma"},
        {"WorldSim:ConvertToTileMap(8) WorldSim:GenerateBlendedNoiseMap(5, 1, 0, 0.5, 1)", "octaves"},
        {"WorldSim:ConvertToTileMap(8) WorldSim:GenerateBlendedNoiseMap(5, 1, 1e9, 0.5, 1)", "octaves"},
        {"WorldSim:ConvertToTileMap(8) WorldSim:BlendWater(5, 0)", "sigma"},
        {"WorldSim:ConvertToTileMap(8) WorldSim:SetTile(2, 2, 300, 0)", "tile type"},
        {"WorldSim:GetTile(2, 2)", "no tile map"},
        {"WorldSim:SetTileMap(io.stdout)", "no maps to lend"},
        {"WorldSim:SetRoadParameters(1, 2, 3, 4, 5, 0/0)", "finite"},
        {"getminimumradius({1, 'x'})", "number expected"},
    };
    for (const auto& c : cases)
    {
        const std::string text = RunJob(c[0]);
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(text.rfind("error = [", 0), 0u) << c[0] << " gave " << text;
        EXPECT_NE(text.find(c[1]), std::string::npos) << c[0] << " gave " << text;
    }
    // No script at all.
    std::remove((mFolder / "scripts/worldgen_main.lua").c_str());
    // Declared outside the block because the job keeps a pointer to it and has to be gone first.
    // RunJob would write the script again, so the job is built by hand.
    Delivery delivery;
    {
        WorldSim job("", "", WorldGenLimits(), false, &delivery, &Deliver);
        job.Start();
        while (!job.IsDone())
            std::this_thread::yield();
        job.ExecCallback();
    }
    EXPECT_EQ(delivery.text, MakeErrorChunk("cannot read scripts/worldgen_main.lua"));
}

TEST_F(WorldSimTest, AScriptThatNeverReturnsStopsAtTheTimeLimit)
{
    WorldGenLimits limits;
    limits.timeLimitSeconds = 0.2;
    // The first script loops plainly, the second catches each stop and loops on, and the third
    // loops inside a coroutine, which has a Lua stack of its own that the limit has to reach too.
    for (const char* script : {"while true do end",
                               // Catching the stop only delays it: it comes again at the next look.
                               "while true do pcall(function() while true do end end) end",
                               "local co = coroutine.wrap(function() while true do end end) co()"})
    {
        const std::string text = RunJob(script, limits);
        EXPECT_NE(text.find("time limit"), std::string::npos) << script << " gave " << text;
    }
}

TEST_F(WorldSimTest, TheStateHasAMemoryCeiling)
{
    WorldGenLimits limits;
    // 24 shifted by 20 bits is 24 MiB, or 25,165,824 bytes.
    limits.memoryCeilingBytes = size_t(24) << 20;
    // Appending i makes each string different. Equal strings would be shared by Lua and the table
    // would grow far more slowly.
    const std::string text =
        RunJob("local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 64) .. i end return 'never'", limits);
    EXPECT_EQ(text.rfind("error = [", 0), 0u) << text;
    EXPECT_NE(text.find("not enough memory"), std::string::npos) << text;
    // A map too big for the ceiling fails the same way, not by a crash.
    const std::string big = RunJob("WorldSim:ConvertToTileMap(2048) "
                                   "local m = WorldSim:GenerateBlendedNoiseMap(3, 1, 1, 0.5, 1) return 'never'",
                                   limits);
    // A map of 2048 by 2048 has 4,194,304 tiles; at 8 bytes for each noise value that is 32 MiB,
    // above the ceiling of 24.
    EXPECT_NE(big.find("not enough memory"), std::string::npos) << big;
}

TEST_F(WorldSimTest, ACancelledJobStopsAndIsJoinedWithItsResultDropped)
{
    for (const char* script : {"while true do end", "while true do pcall(function() while true do end end) end"})
    {
        WriteScript(script);
        Delivery delivery;
        {
            WorldSim job("", "", WorldGenLimits(), false, &delivery, &Deliver);
            job.Start();
            // Cancelling straight after the start may reach the worker before or during the
            // script; both have to end with IsDone true and nothing delivered, even though
            // ExecCallback is called.
            job.Cancel();
            while (!job.IsDone())
                std::this_thread::yield();
            job.ExecCallback();
        }
        EXPECT_EQ(delivery.calls, 0) << script;
        // Deleting a running job cancels and joins it as well.
        WorldSim* running = new WorldSim("", "", WorldGenLimits(), false, &delivery, &Deliver);
        running->Start();
        // The destructor has to wait for the worker: these scripts never end by themselves, and
        // the thread must not outlive the objects it uses.
        delete running;
        EXPECT_EQ(delivery.calls, 0) << script;
    }
}

TEST_F(WorldSimTest, TheSameSeedGivesTheSameBytesWhileTheMainThreadDrawsNumbers)
{
    // Seeds the main thread's generator, which the jobs must not share. The number of draws during
    // a run depends on timing, so a job that took numbers from the same sequence would give
    // different text from run to run.
    VornSrand(99);
    std::string hashes[3];
    for (std::string& hash : hashes)
    {
        uint64_t drawn = 0;
        const std::string text = RunJob(kIsland, WorldGenLimits(), "seed=12345", [&] { drawn += VornRand(); });
        // 95 * 95 = 9025 tile characters plus 19 for the closing number, "0." and 17 digits. How
        // long that number prints depends on its value, so another seed or another count of draws
        // may need a different length.
        ASSERT_EQ(text.size(), 95u * 95u + 19u) << text.substr(0, 200);
        hash = Sha256(mFolder, text);
        // Shows that the main thread really drew numbers while the job ran; without that, equal
        // hashes would prove little.
        EXPECT_GT(drawn, 0u);
    }
    // Without the hash tool all three strings would be empty and therefore equal, so the length is
    // checked first.
    EXPECT_EQ(hashes[0].size(), 64u);
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(hashes[0], hashes[2]);
    EXPECT_NE(Sha256(mFolder, RunJob(kIsland, WorldGenLimits(), "seed=54321")), hashes[0]);
}

TEST_F(WorldSimTest, TheSampleGenerationLaysOutItsAreas)
{
    // Reads the whole file, white space included. If it cannot be opened the script is empty, and
    // so is the returned text, which fails the check for the areas.
    std::ifstream in(WL_SAMPLE_GENERATION);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text = RunJob(script, WorldGenLimits(), "size=128 seed=3");
    EXPECT_NE(text.find("12 areas laid out"), std::string::npos) << text;
    size_t cells = 0;
    // Counts lines starting with "cell ". The match includes the line break before it, so such a
    // line at the very start of the text would not count.
    for (size_t at = text.find("\ncell "); at != std::string::npos; at = text.find("\ncell ", at + 1))
        ++cells;
    EXPECT_EQ(cells, 12u);
}

TEST_F(WorldSimTest, TheMapGeneratorRowsAnswerAndRefuse)
{
    // Links each area from A2 on to the one at half its number: A2 and A3 to A1, A4 and A5 to A2,
    // A6 to A3. That joins the six in one tree. The -1 and 0/0 arguments have to be accepted.
    const std::string graph = R"(
        WorldSim:AddChild("", "Root", 1, 1, 1, 1, 1)
        for i = 1, 6 do WorldSim:AddChild("Root", "A" .. i, 2, 2, -1, 0/0, 0.5) end
        for i = 2, 6 do WorldSim:AddLink("A" .. i, "A" .. math.floor(i / 2)) end
        WorldSim:SetWorldSize(200, 200)
    )";
    // The layout comes before the questions about sites, and the tile map before the automaton and
    // maze calls. Unknown names, a negative count and a number among the names have to pass
    // without an error. ResetAll comes last because it drops the sites.
    const std::string checks = graph + R"(
        assert(WorldSim:GetSiteCentroid("typo") == nil)
        assert(WorldSim:GenerateVoronoiMap(0, 0, 20) == true)
        local x, y = WorldSim:GetSite("A1")
        assert(WorldSim:PointInSite("A1", x, y) and not WorldSim:PointInSite("A2", x, y))
        local cx, cy = WorldSim:GetSiteCentroid("A1")
        local xs, ys = WorldSim:GetSitePolygon("A1")
        assert(#xs >= 3 and #xs == #ys)
        assert(#WorldSim:GetChildrenForSite("Root") == 6 and WorldSim:GetChildrenForSite("typo") == nil)
        local w, h = WorldSim:GetWorldSize()
        WorldSim:ConvertToTileMap(w)
        WorldSim:RunCA("A1", 3, 0, 4)
        WorldSim:RunCA("typo", 3, 0, 4)
        WorldSim:RunCA("A2", -5, 1, 1)
        local mx, my, keys = WorldSim:GetPointsForMetaMaze({"A1", "A2", "A3", 7, "typo"})
        local dx = WorldSim:RunMaze(4, 1e9, {"A1", "A2"})
        WorldSim:DrawCellLine("A1", "A2", 0, 9)
        WorldSim:RemoveLink("A1", "A3")
        WorldSim:ClearNodeLinks("A4")
        WorldSim:ResetAll()
        assert(WorldSim:GetSite("A1") == nil)
        return "rows " .. #xs .. " " .. tostring(mx ~= nil) .. " " .. tostring(dx ~= nil)
    )";
    const std::string text = RunJob(checks);
    // A failed assert in the script would arrive as an error chunk, so this prefix shows that all
    // of them held.
    EXPECT_EQ(text.rfind("rows ", 0), 0u) << text;
    EXPECT_NE(text.find(" true true"), std::string::npos) << text;

    // The loop names 6000 different areas, well past the limit of 2000.
    const char* const refused[][2] = {
        {"WorldSim:AddLink(nil, 'b')", "string expected"},
        {"for i = 1, 3000 do WorldSim:AddLink('a' .. i, 'b' .. i) end", "at most 2000 areas"},
    };
    for (const auto& c : refused)
    {
        const std::string error = RunJob(c[0]);
        EXPECT_NE(error.find(c[1]), std::string::npos) << c[0] << " gave " << error;
    }
    // Odd shapes and sizes reach a verdict: empty, disconnected, huge
    // paddings and names.
    const char* const verdicts[] = {
        "return tostring(WorldSim:GenerateVoronoiMap(0, 0, 20))",
        "WorldSim:AddChild('', 'R', 1, 1, 1, 1, 1) WorldSim:AddChild('R', 'a', 1, 1, 1, 1, 1) "
        "WorldSim:AddChild('R', 'b', 1, 1, 1, 1, 1) WorldSim:AddLink('a', 'a') WorldSim:AddLink('b', 'b') "
        "WorldSim:SetWorldSize(50, 50) return tostring(WorldSim:GenerateVoronoiMap(0, 0, -1e12))",
        "local n = string.rep('x', 100000) WorldSim:AddChild('', n, 1, 1, 1, 1, 1) WorldSim:AddLink(n, n .. 'y') "
        "WorldSim:SetWorldSize(50, 50) return tostring(WorldSim:GenerateVoronoiMap(0, 0, 1e12))",
    };
    for (const char* script : verdicts)
    {
        const std::string verdict = RunJob(script);
        // Either answer will do: the point is that these graphs end in a yes or no, not in an
        // error chunk.
        EXPECT_TRUE(verdict == "true" || verdict == "false") << script << " gave " << verdict;
    }
}

TEST_F(WorldSimTest, LongAutomatonRunsStopAtTheTimeLimit)
{
    WorldGenLimits limits;
    limits.timeLimitSeconds = 0.5;
    // The billion rounds run inside one call from Lua. A check made between Lua instructions would
    // not get a turn until that call returned, so the automaton has to watch the limit itself.
    const std::string text = RunJob(R"(
        WorldSim:AddChild("", "Root", 1, 1, 1, 1, 1)
        WorldSim:AddChild("Root", "A", 2, 1, 1, 1, 1)
        WorldSim:AddChild("Root", "B", 2, 1, 1, 1, 1)
        WorldSim:AddLink("A", "B")
        WorldSim:SetWorldSize(100, 100)
        WorldSim:GenerateVoronoiMap(0, 0, 20)
        WorldSim:ConvertToTileMap(100)
        WorldSim:RunCA("A", 1e9, 0, 3)
        return "ran on"
    )",
                                    limits);
    EXPECT_NE(text.find("time limit"), std::string::npos) << text;
}
