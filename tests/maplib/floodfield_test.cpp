// Flooding against the Python model of its rules (fills, sweep and window
// order, the source step, Flow and AddWater) on small maps, the golden pairs
// of the rules, the share of puddle sources, and the flood string against
// Python's base64.

#include "maplib/floodfield.h"

#include "referencerun.h"
#include "support/logcapture.h"
#include "systemlib/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Drives FloodField and an outside model with the same input and compares the results byte by
// byte. The larger tests write their map, starting cells and player positions as script lines
// while they build the same state in memory, and the model answers two lines an update: the cells
// in hex, then the dirty flags. Seed, mode, target depth and cleared flags have to agree on both
// sides before the first update, or the two drift apart. The smaller tests set single cells and
// call one rule directly; the last ones cover the fills, extreme numbers and saved strings.
const uint8_t kOcean[] = {58, 60, 61, 63, 64};

// A 48 x 40 map: ocean at the rim, a tidal flat of 45 beside it, some inland
// water, and land of several kinds (puddles dry up on 10 and 35, and on the
// flooring type 20).
void MakeMap(TileGrid& map, std::ostringstream& in)
{
    map.Resize(48, 40);
    in << "map 48 40\nflooring 20\n";
    // The fixed seed gives the same land to all the cases that call this. Numbers are drawn for
    // land tiles only, so moving the edge of the ocean or the flat changes the land that follows.
    std::mt19937 rng(46);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 48; ++x)
        {
            uint8_t type = 2;
            // The five ocean types run along diagonals: tile (5, 3) gets index 8 % 5 = 3, which is
            // type 63.
            if (x < 6)
                type = kOcean[(x + y) % 5];
            else if (x < 10)
                type = 45;
            else if (x > 30 && x < 34 && y > 10 && y < 20)
                type = uint8_t(55 + (x + y) % 3);
            else
            {
                // Type 3 is listed twice, so it comes up about one time in three.
                const uint8_t land[] = {2, 3, 10, 35, 20, 3};
                type = land[rng() % 6];
            }
            map.At(x, y)->mType = type;
            map.At(x, y)->mData = 0;
            in << "tile " << x << " " << y << " " << int(type) << "\n";
        }
}

// Writes a cell as four hex digits in storage order, type before data and the high half of a byte
// first: Tile(2, 0x14) becomes 0214. The script's load line and the model's answers share this
// form, so both sides must change together.
std::string Hex(const FloodField& field)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    const TileGrid& cells = field.Cells();
    for (uint32_t k = 0; k < cells.Width() * cells.Height(); ++k)
        for (uint8_t b : {cells.Data()[k].mType, cells.Data()[k].mData})
        {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    return out;
}

// Any non-zero flag becomes 1, so only whether a block is dirty is compared, not the value stored
// for it.
std::string Flags(const FloodField& field)
{
    std::string out;
    for (uint8_t f : field.DirtyBlocks())
        out += f ? '1' : '0';
    return out;
}

// One run of fifty updates. When loaded is set, target also seeds the random starting cells, so
// the two loaded rows begin from different grids.
struct FloodCase
{
    const char* name;
    uint32_t mode; // the mode asked for before the first update
    int target;
    bool loaded; // start from random cells of every kind, as a string brings
};
} // namespace

TEST(FloodFieldTest, FiftyUpdatesMatchTheModelInBothModesAtSeveralDepths)
{
    const FloodCase cases[] = {
        {"tide 0", FloodField::kTideMode, 0, false},   {"tide 1", FloodField::kTideMode, 1, false},
        {"tide 3", FloodField::kTideMode, 3, false},   {"flood 0", FloodField::kFloodMode, 0, false},
        {"flood 1", FloodField::kFloodMode, 1, false}, {"flood 3", FloodField::kFloodMode, 3, false},
        {"loaded 1", FloodField::kTideMode, 1, true},  {"loaded 3", FloodField::kTideMode, 3, true},
    };
    // Off the middle, so the window is partly outside the grid at times.
    const float players[][2] = {{-60, -50}, {20, 10}, {90, 70}};
    for (const FloodCase& c : cases)
    {
        std::ostringstream in;
        TileGrid map;
        MakeMap(map, in);
        // Bit 20 has to match the flooring line that MakeMap puts in the script.
        std::bitset<512> flooring;
        flooring.set(20);
        FloodField field;
        ASSERT_TRUE(field.Init(48, 40));
        // The fill comes before the seeding, as in the script, so it takes no numbers from the
        // seeded sequence.
        field.FillTideMode(map);
        in << "fill tide\nseed 7\nfrequency 0.05\ntarget " << c.target << "\n";
        if (c.loaded)
        {
            std::mt19937 rng(c.target);
            const uint8_t kinds[] = {0, 1, 2, 4, 8, 12};
            std::string hex;
            // C++ leaves open which of the two draws is made first. That does no harm here,
            // because the model is handed the finished cells in hex and draws nothing for them.
            for (uint32_t k = 0; k < field.Cells().Width() * field.Cells().Height(); ++k)
                field.Cells().Data()[k] = Tile(kinds[rng() % 6], uint8_t(rng() & 0xFF));
            in << "load " << Hex(field) << "\n";
        }
        in << "request " << c.mode << "\nclean\n";
        // Matches the script's clean line. Flags raised by the setup would otherwise turn up in
        // the first comparison.
        std::fill(field.DirtyBlocks().begin(), field.DirtyBlocks().end(), 0);
        VornSrand(7);
        field.mSpawnerFrequency = 0.05f;
        field.SetTargetDepth(c.target);
        field.mRequestedMode = c.mode;
        // The player moves twice: u / 17 is 0 for updates 0 to 16, 1 for 17 to 33 and 2 for 34 to
        // 49. The field's loop below must use the same division.
        for (int u = 0; u < 50; ++u)
            in << "update " << players[u / 17][0] << " " << players[u / 17][1] << "\n";
        // The model plays the whole script before the field takes its first step; 50 updates at
        // two lines each make the 100 lines.
        const std::vector<std::string> model = RunReferenceLines(WL_FLOOD_REFERENCE, in.str());
        ASSERT_EQ(model.size(), 100u) << c.name;
        for (int u = 0; u < 50; ++u)
        {
            // An update starts from the cells the last one left, so the asserts stop at the first
            // difference instead of reporting all that follow from it.
            field.Update(map, flooring, Vector3(players[u / 17][0], 0.0f, players[u / 17][1]));
            ASSERT_EQ(Hex(field), model[2 * u]) << c.name << ", update " << u;
            ASSERT_EQ(Flags(field), model[2 * u + 1]) << c.name << ", update " << u;
            // Cleared after the comparison, so the next flags line shows the blocks of a single
            // update.
            std::fill(field.DirtyBlocks().begin(), field.DirtyBlocks().end(), 0);
        }
    }
}

// No fill, seed or mode request is given to either side: the grid comes from the load line alone
// and the mode stays as Init left it.
TEST(FloodFieldTest, AWindowWhollyInsideTheGridStepsAsTheModelDoes)
{
    // 120 x 112 cells, so the window and the ring of cells its flows reach
    // lie inside the grid on every side; cells of every kind to start.
    std::ostringstream in;
    TileGrid map;
    map.Resize(60, 56);
    in << "map 60 56\nflooring 20\n";
    std::mt19937 rng(47);
    const uint8_t types[] = {2, 3, 10, 20, 35, 45, 45, 56, 57, 60, 64};
    for (uint32_t y = 0; y < 56; ++y)
        for (uint32_t x = 0; x < 60; ++x)
        {
            *map.At(x, y) = Tile(types[rng() % 11], 0);
            in << "tile " << x << " " << y << " " << int(map.At(x, y)->mType) << "\n";
        }
    std::bitset<512> flooring;
    flooring.set(20);
    FloodField field;
    ASSERT_TRUE(field.Init(60, 56));
    const uint8_t kinds[] = {0, 1, 2, 4, 8, 12};
    for (uint32_t k = 0; k < field.Cells().Width() * field.Cells().Height(); ++k)
        field.Cells().Data()[k] = Tile(kinds[rng() % 6], uint8_t(rng() & 0xFF));
    in << "load " << Hex(field) << "\ntarget 3\nclean\n";
    std::fill(field.DirtyBlocks().begin(), field.DirtyBlocks().end(), 0);
    field.SetTargetDepth(3);
    // Small moves about the origin, the middle of the map, keep the window away from the rim.
    const float players[][2] = {{0, 0}, {9, -7}, {-5, 3}};
    for (const auto& p : players)
        in << "update " << p[0] << " " << p[1] << "\n";
    const std::vector<std::string> model = RunReferenceLines(WL_FLOOD_REFERENCE, in.str());
    ASSERT_EQ(model.size(), 6u);
    for (int u = 0; u < 3; ++u)
    {
        field.Update(map, flooring, Vector3(players[u][0], 0.0f, players[u][1]));
        ASSERT_EQ(Hex(field), model[2 * u]) << "update " << u;
        ASSERT_EQ(Flags(field), model[2 * u + 1]) << "update " << u;
        std::fill(field.DirtyBlocks().begin(), field.DirtyBlocks().end(), 0);
    }
}

// Pins down a single Flow between two neighbouring cells, with no window or sweep around it. The
// second row starts from the first row's result: depth 4 beside a dry cell gives 2 and 0, and the
// next Flow gives 1 and 1.
TEST(FloodFieldTest, TheRulesGoldenPairs)
{
    TileGrid map;
    map.Resize(1, 1);
    *map.At(0, 0) = Tile(45, 0);
    struct Pair
    {
        const char* name;
        int target;
        Tile a, b; // before one Flow of a (0, 0) with b (1, 0)
        Tile afterA, afterB;
    };
    // Packs the data byte with the distance in the low four bits and the depth in the high four,
    // so both must be 0 to 15. cell(2, 1, 4) has the data 0x41.
    auto cell = [](uint8_t kind, int dist, int depth) { return Tile(kind, uint8_t(dist | (depth << 4))); };
    const Pair pairs[] = {
        {"a wet 4 beside a dry cell wets it at depth 0", 3, cell(2, 1, 4), cell(0, 2, 0), cell(2, 1, 2), cell(2, 2, 0)},
        {"then the two even out", 3, cell(2, 1, 2), cell(2, 2, 0), cell(2, 1, 1), cell(2, 2, 1)},
        {"depths 5 and 6 exchange nothing", 15, cell(2, 1, 5), cell(2, 2, 6), cell(2, 1, 5), cell(2, 2, 6)},
        {"the distance relaxes down only", 3, cell(2, 0, 2), cell(2, 9, 2), cell(2, 0, 2), cell(2, 1, 2)},
        {"beyond the reach both drain", 1, cell(2, 2, 5), cell(2, 3, 3), cell(0, 2, 0), cell(0, 3, 0)},
        {"a blocked cell takes no part", 3, cell(1, 0, 9), cell(2, 5, 0), cell(1, 0, 9), cell(2, 5, 0)},
        {"kind 12 gives a reach of 2", 0, cell(12, 0, 4), cell(0, 2, 0), cell(12, 0, 2), cell(2, 1, 0)},
        {"kind 8 gives a reach of 1", 3, cell(8, 1, 4), cell(0, 2, 0), cell(8, 1, 4), cell(0, 2, 0)},
        {"kind 8 turns wet at the first water taken", 3, cell(8, 1, 4), cell(0, 1, 0), cell(2, 1, 0), cell(2, 1, 0)},
    };
    for (const Pair& p : pairs)
    {
        // A new field for each row keeps one exchange from leaking into the next. One tile holds 2
        // x 2 cells, so (1, 0) exists.
        FloodField field;
        ASSERT_TRUE(field.Init(1, 1));
        field.SetTargetDepth(p.target);
        *field.Cells().At(0, 0) = p.a;
        *field.Cells().At(1, 0) = p.b;
        field.Flow(0, 0, 1, 0);
        const Tile& a = *field.Cells().At(0, 0);
        const Tile& b = *field.Cells().At(1, 0);
        EXPECT_EQ(a.mType, p.afterA.mType) << p.name;
        // Comparing the whole byte checks distance and depth at once.
        EXPECT_EQ(a.mData, p.afterA.mData) << p.name;
        EXPECT_EQ(b.mType, p.afterB.mType) << p.name;
        EXPECT_EQ(b.mData, p.afterB.mData) << p.name;
    }
}

// Runs one SourceStep on a cell whose tile type is given by the row. The first row starts at depth
// 7 and is brought down to 3. At target 1 kind 4 settles at 0 but kind 12 at 2, and from target 2
// on kind 12 is no longer kept.
TEST(FloodFieldTest, SourceStepsHoldTheTargetDepth)
{
    TileGrid map;
    map.Resize(1, 1);
    struct Step
    {
        const char* name;
        uint8_t tile;
        int target;
        Tile before;
        uint8_t kind;
        int dist, depth;
    };
    const Step steps[] = {
        {"depth 3 whatever it was", 45, 3, Tile(4, 7 << 4), 4, 0, 3},
        {"target 1 holds kind 4 at 0", 45, 1, Tile(4, 5 << 4), 4, 0, 0},
        {"target 1 holds kind 12 at 2", 45, 1, Tile(12, 0), 12, 0, 2},
        {"kind 12 turns into 4 from target 2", 45, 2, Tile(12, 0), 4, 0, 2},
        {"a dry puddle on 35 dries up", 35, 1, Tile(4, 0), 0, 15, 0},
        {"and stays at target 0", 35, 0, Tile(4, 0), 4, 0, 0},
    };
    // With no flooring types set, the puddle on 35 dries because of the tile type itself.
    const std::bitset<512> flooring;
    for (const Step& s : steps)
    {
        map.At(0, 0)->mType = s.tile;
        FloodField field;
        ASSERT_TRUE(field.Init(1, 1));
        field.SetTargetDepth(s.target);
        *field.Cells().At(0, 0) = s.before;
        field.SourceStep(0, 0, map, flooring);
        const Tile& c = *field.Cells().At(0, 0);
        EXPECT_EQ(c.mType, s.kind) << s.name;
        EXPECT_EQ(FloodField::Dist(c), s.dist) << s.name;
        EXPECT_EQ(FloodField::Depth(c), s.depth) << s.name;
    }
}

TEST(FloodFieldTest, TideModeBlocksADryOceanSourceOfType64)
{
    TileGrid map;
    map.Resize(2, 1);
    *map.At(0, 0) = Tile(64, 0);
    *map.At(1, 0) = Tile(60, 0);
    FloodField field;
    ASSERT_TRUE(field.Init(2, 1));
    field.FillTideMode(map);
    // Shows that the fill did make a source here, so the blocked kind found below comes from
    // UpdateTile.
    ASSERT_TRUE(FloodField::IsSource(*field.Cells().At(0, 0)));
    field.UpdateTile(0, 0, map);
    // The position counts cells, two to a tile, so x = 2 is the first cell of the second tile.
    field.UpdateTile(2, 0, map);
    EXPECT_EQ(field.Cells().At(0, 0)->mType, FloodField::kBlocked) << "64 is not kept unblocked";
    EXPECT_EQ(field.Cells().At(2, 0)->mType, FloodField::kSource) << "60 is";
}

TEST(FloodFieldTest, FloodModeMakesOneSourceIn200LandCells)
{
    TileGrid map;
    map.Resize(400, 400);
    for (uint32_t k = 0; k < 400 * 400; ++k)
        map.Data()[k] = Tile(3, 0);
    FloodField field;
    ASSERT_TRUE(field.Init(400, 400));
    // A fixed seed makes the count the same on every run, so the test cannot fail by chance now
    // and then.
    VornSrand(1);
    field.FillFloodMode(map);
    size_t sources = 0;
    for (uint32_t k = 0; k < 800 * 800; ++k)
        sources += FloodField::IsSource(field.Cells().Data()[k]);
    // 640000 cells at 0.005 give 3200 sources on average with a standard deviation of about 56.4.
    // Four of those allow roughly 226 either way, so counts from 2975 to 3425 pass.
    const double n = 640000.0, p = 0.005;
    EXPECT_LT(std::fabs(double(sources) - n * p), 4.0 * std::sqrt(n * p * (1.0 - p))) << sources;
}

// Update has to cope with a field before Init and with one of zero size, even when a mode change
// is waiting.
TEST(FloodFieldTest, UpdatesOnAnEmptyGridAndFarPlayersDoNothing)
{
    TileGrid map;
    const std::bitset<512> flooring;
    FloodField empty;
    empty.Update(map, flooring, Vector3(0, 0, 0));
    ASSERT_TRUE(empty.Init(0, 0));
    empty.mRequestedMode = FloodField::kFloodMode;
    empty.Update(map, flooring, Vector3(0, 0, 0));
    EXPECT_FALSE(empty.HasCells());
    map.Resize(8, 8);
    FloodField field;
    ASSERT_TRUE(field.Init(8, 8));
    // Converting 1e30 or NaN to an integer is undefined in C++, so a position has to be bounded
    // before it can become a cell index.
    for (const Vector3& p : {Vector3(1e30f, 0, -1e30f), Vector3(std::nanf(""), 0, 0), Vector3(-1e9f, 0, 1e9f)})
        field.Update(map, flooring, p);
    // The target is held to 0 up to the largest int, with NaN and negatives going to 0 and
    // fractions cut off: 3.9 gives 3.
    field.SetTargetDepth(1e30);
    EXPECT_EQ(field.GetTargetDepth(), 2147483647);
    field.SetTargetDepth(std::nan(""));
    EXPECT_EQ(field.GetTargetDepth(), 0);
    field.SetTargetDepth(-3);
    EXPECT_EQ(field.GetTargetDepth(), 0);
    field.SetTargetDepth(3.9);
    EXPECT_EQ(field.GetTargetDepth(), 3);
}

TEST(FloodFieldTest, StringsFromPythonWithEveryKindReadBackToTheSameBytes)
{
    FloodField field;
    ASSERT_TRUE(field.Init(1, 2)); // 2 x 4 cells, 16 bytes
    const std::vector<std::string> made = RunReferenceLines(
        "-c \"import base64, struct; print(base64.b64encode(struct.pack('<16B', 8, 0x3f, 12, 0x20, 4, 0, 2, 0x51,"
        " 1, 0xff, 0, 15, 12, 0, 8, 1)).decode())\"",
        "");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(field.SetFromString(made[0]));
    EXPECT_EQ(field.GetAsString(), made[0]);
    // The first two bytes are 8 and 0x3f: kind 8, depth 3 in the high half and distance 15 in the
    // low half.
    EXPECT_EQ(field.Cells().At(0, 0)->mType, 8);
    EXPECT_EQ(FloodField::Depth(*field.Cells().At(0, 0)), 3);
    EXPECT_EQ(FloodField::Dist(*field.Cells().At(0, 0)), 15);
    LogCapture log;
    // None of these decodes to the 16 bytes the grid needs: AAAA gives 3, for one. Each must log
    // the length check once and leave the cells as they were.
    for (const std::string& bad :
         {std::string("AAAA"), std::string("%%%%%%%%%%%%%%%%%%%%%%"), std::string(1 << 22, 'A'), std::string()})
        EXPECT_FALSE(field.SetFromString(bad));
    EXPECT_EQ(log.Count("decoded_string.length() == data_size"), 4u);
    EXPECT_EQ(field.GetAsString(), made[0]);
}
