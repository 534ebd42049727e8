// A world finished by a generation script on the real thread: painted,
// walled, joined, cut between islands, given roads, a reserved square and
// no land cut off from the start, then handed over as strings. The strings,
// connectivity, roads, islands and the square are checked from the outside
// by a Python reference; hostile parameters end in a verdict or a script
// error; a whole generation gives the same bytes every time.

#include "worldgenfixture.h"

#include "maplib/tilegrid.h"
#include "systemlib/random.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{
// Feeds the text to the Python reference through standard input and returns its output lines
// without their line breaks. If the pipe cannot be opened the result is empty, so a caller has to
// check the number of lines before it trusts a loop over them.
std::vector<std::string> RunReference(const std::string& input)
{
    // The folder has to outlive the child process, which reads its input from there; pclose waits
    // for the child before this function returns.
    TempFolder folder(false);
    TempFolder::Write(folder / "input.txt", input);
    const std::string command = std::string("python3 ") + WL_FINISHED_REFERENCE + " < " + (folder / "input.txt");
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        // An answer line is expected to fit in this buffer. A longer one would come back as
        // several entries, and the later pieces would lack the line's opening word.
        char buffer[4096];
        while (fgets(buffer, sizeof(buffer), pipe))
        {
            std::string line(buffer);
            // The last line may end without a line break, so the break is removed only where there
            // is one.
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        pclose(pipe);
    }
    return lines;
}

// Two groups of areas under different parents (so not kin), joined by one
// link; every area's road points are its site (mode 1).
const char* const kGraph = R"lua(
    local function Area(parent, name, tile)
        WorldSim:AddChild(parent, name, tile, 0.5, 0.5, 0.5, 1, nil, 1)
    end
    WorldSim:AddChild("", "N", 7, 1, 1, 1, 1)
    WorldSim:AddChild("", "S", 7, 1, 1, 1, 1)
    Area("N", "START", 7) Area("N", "N:a", 7) Area("N", "OakVillage", 7) Area("N", "N:b", 6)
    Area("S", "S:a", 5) Area("S", "OakKingdom", 5) Area("S", "S:b", 5) Area("S", "S:c", 6)
    links = {{"START", "N:a"}, {"N:a", "OakVillage"}, {"N:a", "N:b"}, {"N:b", "S:a"}, {"S:a", "OakKingdom"},
             {"S:a", "S:b"}, {"S:b", "S:c"}, {"START", "N:b"}}
    for _, l in ipairs(links) do WorldSim:AddLink(l[1], l[2]) end
    names = {"START", "N:a", "OakVillage", "N:b", "S:a", "OakKingdom", "S:b", "S:c"}
    WorldSim:SetWorldSize(200, 200)
    assert(WorldSim:GenerateVoronoiMap(0, 0, 20))
)lua";

// Runs after kGraph in the same script, since it reads the globals `names` and `links`. It returns
// one record per line, the first word naming its kind, and floats are printed with nine digits so
// that they survive as text. The order matters: the map is encoded once before the roads, and
// again before and after the cut. The pocket is two land tiles, (3, 3) and (4, 3), inside a block
// of type 1 from (2, 2) to (6, 5), so the start cannot reach it. Roads are fetched twice to show
// that repeated reading does not change them.
const char* const kFinish = R"lua(
    local out = {}
    local function Put(...) out[#out + 1] = table.concat({...}, " ") end
    local function F(v) return string.format("%.9g", v) end
    WorldSim:ConvertToTileMap(1, 160)
    local w, h = WorldSim:GetWorldSize()
    Put("size", w, h)
    for _, m in ipairs({{"START", "I1"}, {"OakVillage", "I1"}, {"N", "I1"}, {"OakKingdom", "I2"}, {"S", "I2"}}) do
        WorldSim:AddIslandRegionMapping(m[1], m[2])
    end
    WorldSim:AddIslandRegionMapping("S", "I1") -- the first value stays
    WorldSim:SeparateIslands()
    WorldSim:ForceConnectivity(true, false)
    WorldSim:DeleteSpecifiedTiles()
    local tiles, nav = WorldSim:GetEncodedMap(true)
    Put("islands", tiles) Put("islandnav", nav)
    WorldSim:SetRoadParameters(4, 1.0, 1.5, 0.5, 1.0, 0)
    WorldSim:DrawRoads(true)
    local rx, ry = WorldSim:ReserveSpace("N:a", 2, 0, 0, 0, -3, {9, 0, 9})
    assert(rx, "no square reserved")
    assert(WorldSim:ReserveSpace("N:a", 1e6, 0, 0, 0, 0) == nil)
    Put("reserve", rx, ry, 2, 9, 0, 9)
    -- A pocket of land that nothing joins to the start.
    for x = 2, 6 do for y = 2, 5 do WorldSim:SetTile(x, y, 1, 0) end end
    WorldSim:SetTile(3, 3, 7, 0) WorldSim:SetTile(4, 3, 7, 0)
    Put("before", (WorldSim:GetEncodedMap(true)))
    Put("cut", WorldSim:DetectDisconnect())
    local after, navigation, adjacency = WorldSim:GetEncodedMap(true)
    Put("after", after) Put("nav", navigation)
    for i, list in ipairs(adjacency) do Put("adj", i, unpack(list)) end
    for _, name in ipairs(names) do
        local x, y = WorldSim:GetSite(name)
        local xs, ys = WorldSim:GetSitePolygon(name)
        local p = {}
        for k = 1, #xs do p[#p + 1] = F(xs[k]) p[#p + 1] = F(ys[k]) end
        Put("site", name, F(x), F(y), unpack(p))
    end
    local island = {START = "I1", OakVillage = "I1", OakKingdom = "I2"}
    for _, name in ipairs(names) do
        Put("island", name, island[name] or (string.sub(name, 1, 1) == "N" and "I1" or "I2"))
    end
    for _, l in ipairs(links) do Put("link", l[1], l[2]) end
    local n = WorldSim:GetRoad(0, true)
    local same = true
    for i = 0, n - 1 do
        local _, _, xs, ys = WorldSim:GetRoad(i, true)
        local _, _, xs2, ys2 = WorldSim:GetRoad(i, false)
        local r = {}
        for k = 1, #xs do
            r[#r + 1] = F(xs[k]) r[#r + 1] = F(ys[k])
            same = same and xs[k] == xs2[k] and ys[k] == ys2[k]
        end
        same = same and #xs == #xs2
        Put("road", unpack(r))
    end
    assert(same, "a second GetRoad gave other roads")
    Put("main", "OakVillage", "OakKingdom")
    return table.concat(out, "\n")
)lua";
} // namespace

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class FinishedWorldTest : public WorldGenFixture
{
};

TEST_F(FinishedWorldTest, TheFinishedWorldPassesTheOutsideChecks)
{
    // kGraph comes first because it builds the nodes and links and generates the Voronoi map that
    // kFinish turns into tiles. Joined into one string, the two run as a single script and share
    // their globals.
    const std::string text = RunJob(std::string(kGraph) + kFinish);
    // A script error also comes back as text. The records are returned only at the script's end,
    // so a text that opens with "size " shows that it ran through, and otherwise the message
    // prints the start of the error.
    ASSERT_EQ(text.rfind("size ", 0), 0u) << text.substr(0, 400);
    const std::vector<std::string> lines = RunReference(text);
    // Without a minimum, a reference that failed to start would give no lines, and the loop below
    // would pass without having checked anything.
    ASSERT_GE(lines.size(), 13u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
}

// The cases cover calls without a map or sites, misspelt site names, numbers that are not finite
// or are far out of range, a tile type of 300, a world resized after painting, and too many sites
// or landmasses. 260 sites pass the limit of 255. 130 parents with one site each stay below that
// limit but make more than 127 landmasses. A case ends well either with its "done" text or with
// the named error, so a refusal counts as a result as much as a finished run does.
TEST_F(FinishedWorldTest, HostileWorldsEndInAVerdictOrAScriptError)
{
    // {script after the graph (or alone when it starts with "!"), what the
    // result must hold}
    const char* const cases[][2] = {
        {"!WorldSim:ConvertToTileMap(50) WorldSim:SeparateIslands() WorldSim:ForceConnectivity(true, false) "
         "WorldSim:DrawRoads(true) local a, b, c = WorldSim:GetEncodedMap(true) "
         "assert(WorldSim:GetWormholesExtra() == nil) return 'done ' .. #a .. ' ' .. #c",
         "done "},
        {"!WorldSim:ConvertToTileMap(50) return WorldSim:DetectDisconnect()", "no site named \"START\""},
        {"WorldSim:ConvertToTileMap(1) return WorldSim:GetPointsForSite('typo')", "no site named \"typo\""},
        {"return WorldSim:GetWormholes('START', 'nowhere')", "no site named \"nowhere\""},
        {"WorldSim:ConvertToTileMap(1) return WorldSim:ReserveSpace('N:a', 0/0, 0, 0, 0)", "finite"},
        {"WorldSim:ConvertToTileMap(1) return WorldSim:ReserveSpace('N:a', 2, 0, 0, 0, 1/0)", "finite"},
        {"WorldSim:ConvertToTileMap(1) return WorldSim:ReserveSpace('N:a', 2, 0, 0, 0, 0, {1, 'x'})", "not a number"},
        {"WorldSim:ConvertToTileMap(1) local x = WorldSim:ReserveSpace('N:a', 1e30, 0, 0, 0, -1e8, {1e300, -5}) "
         "local y = WorldSim:ReserveSpace('N:a', -4, 15, 15, 1, -1e8) return 'done ' .. tostring(x) .. tostring(y)",
         "done nil"},
        {"WorldSim:ConvertToTileMap(1) local xs = WorldSim:GetRandomPointsForSite('N:a', 4e9) "
         "local n = WorldSim:GetSiteArea('N:a') assert(#xs <= n and n > 0) return 'done'",
         "done"},
        {"WorldSim:ConvertToTileMap(1) WorldSim:ForceConnectivity(true, false) "
         "WorldSim:SetRoadParameters(-1, 1e30, -1e30, 0, 0, 0) WorldSim:DrawRoads(true) "
         "WorldSim:SetRoadParameters(2147483647, 1, 2, 1, 2, 0) WorldSim:DrawRoads(false) return 'done'",
         "done"},
        {"WorldSim:ConvertToTileMap(1) WorldSim:ForceConnectivity(true, false, 300)", "tile type"},
        {"for _, n in ipairs(names) do WorldSim:SetNodeType(n, 5) end WorldSim:ConvertToTileMap(1) "
         "WorldSim:SeparateIslands() WorldSim:ForceConnectivity(false, false) WorldSim:DrawRoads(false) "
         "local n = WorldSim:DetectDisconnect() local a, b, c = WorldSim:GetEncodedMap(true) return 'done ' .. n",
         "done "},
        {"WorldSim:ConvertToTileMap(1) WorldSim:SetWorldSize(8, 8) WorldSim:SeparateIslands() "
         "WorldSim:ForceConnectivity(true, false) local xs = WorldSim:GetPointsForSite('S:c') "
         "local a = WorldSim:GetEncodedMap(true) return 'done ' .. #xs",
         "done 0"},
        {"!WorldSim:AddChild('', 'R', 7, 1, 1, 1, 1) WorldSim:AddChild('R', 'START', 7, 1, 1, 1, 1) "
         "WorldSim:AddLink('START', 'START') WorldSim:SetWorldSize(40, 40) WorldSim:GenerateVoronoiMap(0, 0, 20) "
         "WorldSim:ConvertToTileMap(40) WorldSim:SeparateIslands() WorldSim:ForceConnectivity(true, false) "
         "WorldSim:DrawRoads(true) return 'done ' .. WorldSim:DetectDisconnect()",
         "done "},
        {"!WorldSim:SetTileMap(12)", "nil (this state has no maps to lend)"},
        // More sites or landmasses than the navigation grid's bytes can name.
        {"!WorldSim:AddChild('', 'P', 7, 1, 1, 1, 1) for i = 1, 260 do WorldSim:AddChild('P', 's' .. i, 7, 1, 1, 1, 1) "
         "WorldSim:AddLink('s' .. i, 's' .. i) end WorldSim:SetWorldSize(300, 300) WorldSim:GenerateVoronoiMap(0, 0, "
         "5) "
         "WorldSim:ConvertToTileMap(1, 600) WorldSim:ForceConnectivity(true, false) return "
         "WorldSim:GetEncodedMap(true)",
         "at most 255 can be encoded"},
        {"!for i = 1, 130 do WorldSim:AddChild('', 'P' .. i, 7, 1, 1, 1, 1) WorldSim:AddChild('P' .. i, 's' .. i, 7, "
         "1, 1, "
         "1, 1) WorldSim:AddLink('s' .. i, 's' .. i) end WorldSim:SetWorldSize(300, 300) "
         "WorldSim:GenerateVoronoiMap(0, 0, 5) WorldSim:ConvertToTileMap(1, 600) WorldSim:ForceConnectivity(true, "
         "false) "
         "return WorldSim:GetEncodedMap(true)",
         "at most 127 can be encoded"},
        // Areas under an empty region key stay a landmass of their own;
        // a second pass reuses the landmasses that are left.
        {"!WorldSim:AddChild('', 'P', 7, 1, 1, 1, 1) WorldSim:AddChild('', 'Q', 7, 1, 1, 1, 1) "
         "for _, n in ipairs({':a', ':b', 'START'}) do WorldSim:AddChild('P', n, 7, 1, 1, 1, 1) end "
         "for _, n in ipairs({'B', 'C'}) do WorldSim:AddChild('Q', n, 5, 1, 1, 1, 1) end "
         "WorldSim:AddLink(':a', ':b') WorldSim:AddLink(':b', 'START') WorldSim:AddLink('START', 'B') "
         "WorldSim:AddLink('B', 'C') WorldSim:AddLink(':a', 'C') WorldSim:SetSiteFlags(':b', 2) "
         "WorldSim:SetWorldSize(120, 120) WorldSim:GenerateVoronoiMap(0, 0, 20) WorldSim:ConvertToTileMap(1, 200) "
         "WorldSim:SeparateIslands() WorldSim:ForceConnectivity(true, false) WorldSim:GetWormholesExtra() "
         "local a = WorldSim:GetEncodedMap(true) WorldSim:ForceConnectivity(false, false) "
         "local x1 = WorldSim:GetWormholesExtra() local b, c, d = WorldSim:GetEncodedMap(true) "
         "return 'done ' .. #d",
         "done "},
    };
    // The cases run one after another in the same process, so a crash or a hang in one would also
    // keep the later ones from being checked.
    for (const auto& c : cases)
    {
        // The leading "!" is a mark for this loop and not Lua, so it is skipped before the script
        // runs. Without the mark the case builds on kGraph and may use its sites, such as "N:a"
        // and "S:c".
        const bool alone = c[0][0] == '!';
        const std::string script = alone ? std::string(c[0] + 1) : std::string(kGraph) + c[0];
        const std::string text = RunJob(script);
        // The expected words may stand anywhere, because an error text can carry more around them.
        // The printed result is cut to 300 characters, since some of these scripts return a whole
        // encoded map.
        EXPECT_NE(text.find(c[1]), std::string::npos) << c[0] << " gave " << text.substr(0, 300);
    }
}

TEST_F(FinishedWorldTest, TheSampleGenerationGivesTheSameStringsEveryTime)
{
    // If the sample cannot be opened the script is an empty string, and the search for the "tiles"
    // record below is what reports it.
    std::ifstream in(WL_SAMPLE_GENERATION);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string first;
    for (int run = 0; run < 2; ++run)
    {
        // The two runs seed the calling thread with 5 and 6, while the job's own parameters stay
        // at seed 11. Equal strings therefore show that the job's draws come from its own seed.
        VornSrand(static_cast<uint32_t>(run + 5)); // the main thread's draws must not matter
        const std::string text = RunJob(script, WorldGenLimits(), "size=128 seed=11");
        const size_t tiles = text.find("\ntiles ");
        ASSERT_NE(tiles, std::string::npos) << text.substr(0, 300);
        // The comparison starts at the tiles record and runs to the end of the text, so what
        // stands before it is free to differ.
        const std::string strings = text.substr(tiles);
        if (run == 0)
            first = strings;
        else
            EXPECT_EQ(strings, first);
    }
    // The navigation record must lie in the compared part as well, or the equality above would say
    // nothing about it.
    EXPECT_NE(first.find("\nnavigation "), std::string::npos);
}

// The main state stands its camp on the middle of the map: the sample's
// island comes moved so that START lies there, both grids moved alike (a
// cell with a site in the navigation grid is land in the tile map, open
// water is open water in both).
TEST_F(FinishedWorldTest, TheSampleIslandComesWithStartInTheMiddle)
{
    std::ifstream in(WL_SAMPLE_GENERATION);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text = RunJob(script, WorldGenLimits(), "size=128 seed=11");
    // The middle of a 128 by 128 map is 128 / 2 = 64 in both directions.
    ASSERT_NE(text.find("\nstart 64 64\nsize 128 128\n"), std::string::npos) << text.substr(0, 300);
    // Cuts one record's value out of the text. The name is searched with a line break before it
    // and a space after it, and these two characters are the 2 in the sums: for "tiles" the value
    // starts 7 characters after the match. The search for the end starts at `at + 1` to pass the
    // record's own leading break. A record that is not there gives an empty string, and one that
    // ends the text without a break is taken to its end.
    auto field = [&text](const char* name) {
        const size_t at = text.find(std::string("\n") + name + " ");
        return at == std::string::npos
                   ? std::string()
                   : text.substr(at + strlen(name) + 2, text.find('\n', at + 1) - at - strlen(name) - 2);
    };
    TileGrid tiles, nav;
    tiles.Resize(128, 128);
    nav.Resize(128, 128);
    ASSERT_TRUE(tiles.SetFromString(field("tiles")));
    ASSERT_TRUE(nav.SetFromString(field("navigation")));
    EXPECT_TRUE(IsLandTileType(tiles.At(64, 64)->mType)) << int(tiles.At(64, 64)->mType);
    // In the navigation grid 255 marks a cell without a site, so START's own cell must hold
    // something else.
    EXPECT_NE(nav.At(64, 64)->mType, 255);
    size_t sites = 0, mismatched = 0;
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
        {
            const Tile& t = *tiles.At(x, y);
            const Tile& n = *nav.At(x, y);
            sites += n.mType != 255;
            // The rule runs one way: a cell with a site must be land, and a water cell must have
            // no site. Land without a site is not counted as a mismatch.
            if ((n.mType != 255 && !IsLandTileType(t.mType)) || (IsWaterTileType(t.mType) && n.mType != 255))
                ++mismatched;
        }
    // Two empty grids would agree perfectly, so a good number of cells, over 1000 of the 16384,
    // must hold a site before the zero below means anything.
    EXPECT_GT(sites, 1000u);
    EXPECT_EQ(mismatched, 0u);
}
