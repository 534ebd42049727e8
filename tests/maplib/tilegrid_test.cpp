/*
 * Checks the tile grid and its helpers: the edge table, the tile type sets, conversion between
 * points and tiles, neighbour masks, ring searches and the text form of a grid. The table and the
 * text form are compared with a Python reference, whose printed line becomes a list of numbers to
 * set against the C++ values; the other tests use results worked out by hand. Where a call is
 * meant to fail, the tests also look at what it leaves untouched, and for texts at what it logs.
 */
#include "maplib/tilegrid.h"

#include "referencerun.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace
{
// Reading stops at the first thing that is not a number, so "1 2 x 3" gives only 1 and 2, and a
// garbled reply shows up as a list that is too short.
std::vector<int> Numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<int> out;
    for (long v; in >> v;)
        out.push_back(static_cast<int>(v));
    return out;
}

// A copy of the cells' raw memory, two bytes to a tile, so a 3 by 2 grid gives 12. Being a copy,
// it can serve as the state before a call that might change the grid.
std::vector<uint8_t> CellBytes(const TileGrid& grid)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(grid.Data());
    return std::vector<uint8_t>(bytes, bytes + grid.Width() * grid.Height() * sizeof(Tile));
}

// A grid whose cells are a fixed pattern of the seed.
void FillPattern(TileGrid& grid, uint32_t seed)
{
    // With seed 5, cell 0 is (5, 15) and cell 1 is (42, 26). Neighbouring cells and the two bytes
    // of a cell differ, so swapped or shifted bytes are noticed.
    for (uint32_t i = 0; i < grid.Width() * grid.Height(); ++i)
        *grid.At(i) =
            Tile(static_cast<uint8_t>((i * 37 + seed) % 256), static_cast<uint8_t>((i * 11 + seed * 3) % 256));
}

// The table as it is printed, rows by corner part, columns by orthogonal part.
constexpr uint8_t kPrintedTable[16][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {16, 1, 2, 3, 40, 5, 6, 7, 33, 9, 10, 11, 46, 13, 14, 15},
    {17, 34, 2, 3, 4, 5, 6, 7, 41, 45, 10, 11, 12, 13, 14, 15},
    {18, 34, 2, 3, 40, 5, 6, 7, 37, 45, 10, 11, 46, 13, 14, 15},
    {19, 42, 31, 43, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {20, 42, 31, 43, 40, 5, 6, 7, 33, 9, 10, 11, 46, 13, 14, 15},
    {21, 38, 31, 43, 4, 5, 6, 7, 41, 45, 10, 11, 12, 13, 14, 15},
    {22, 38, 31, 43, 40, 5, 6, 7, 37, 45, 10, 11, 46, 13, 14, 15},
    {23, 1, 39, 3, 32, 5, 44, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {24, 1, 39, 3, 36, 5, 44, 7, 33, 9, 10, 11, 46, 13, 14, 15},
    {25, 34, 39, 3, 32, 5, 44, 7, 41, 45, 10, 11, 12, 13, 14, 15},
    {26, 34, 39, 3, 36, 5, 44, 7, 37, 45, 10, 11, 46, 13, 14, 15},
    {27, 42, 35, 43, 32, 5, 44, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {28, 42, 35, 43, 36, 5, 44, 7, 33, 9, 10, 11, 46, 13, 14, 15},
    {29, 38, 35, 43, 32, 5, 44, 7, 41, 45, 10, 11, 12, 13, 14, 15},
    {30, 38, 35, 43, 36, 5, 44, 7, 37, 45, 10, 11, 46, 13, 14, 15},
};

// The table is checked twice, against the reference and against the copy above. The high four bits
// of the mask choose the row and the low four the column: mask 20 is row 1, column 4, which holds
// 40.
TEST(TileEdgeTableTest, MatchesTheRulesAndThePrintedTable)
{
    const auto lines = RunReferenceLines(WL_TILEGRID_REFERENCE, "edgetable\n");
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<int> reference = Numbers(lines[0]);
    ASSERT_EQ(reference.size(), 256u);
    for (int mask = 0; mask < 256; ++mask)
    {
        EXPECT_EQ(TileEdgeTable[mask], reference[mask]) << "mask " << mask;
        EXPECT_EQ(TileEdgeTable[mask], kPrintedTable[mask >> 4][mask & 15]) << "mask " << mask;
    }
}

TEST(TileTypeSetsTest, EachSetHoldsItsTypes)
{
    std::vector<int> ocean, water, buildable, land;
    // Runs one past each end of the byte range, so the predicates must also refuse -1 and 256.
    for (int t = -1; t <= 256; ++t)
    {
        if (IsOceanTileType(t))
            ocean.push_back(t);
        if (IsWaterTileType(t))
            water.push_back(t);
        if (IsBuildableWaterTileType(t))
            buildable.push_back(t);
        if (IsLandTileType(t))
            land.push_back(t);
    }
    EXPECT_EQ(ocean, (std::vector<int>{58, 60, 61, 63, 64}));
    EXPECT_EQ(water, (std::vector<int>{48, 52, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64}));
    EXPECT_EQ(buildable, (std::vector<int>{48, 52, 55, 58, 59, 60, 61, 63, 64}));
    // Land: 2 to 255 without 50 and the water types.
    EXPECT_EQ(land.size(), 254u - 1u - water.size());
    // With the 12 water types and 50 taken out, 241 land types remain; both ends of the range
    // belong to them.
    EXPECT_EQ(land.front(), 2);
    EXPECT_EQ(land.back(), 255);
    for (int t : {0, 1, 50, 48, 64, 256})
        EXPECT_FALSE(IsLandTileType(t)) << t;
}

TEST(TileGridGeometryTest, PointsAndTilesConvertWithTheHalfTileOffset)
{
    // Two tiles of 4 units centred on tile 1 cover -6 to 2, so an index is (x + 6) / 4, truncated.
    // 1.9 gives 1.975 and tile 1; 2.1 gives 2.025 and tile 2, which is outside the grid but is
    // returned as it is.
    TileGrid grid;
    grid.Resize(2, 2);
    struct Case
    {
        Vector3 point;
        int32_t i, j;
    };
    const Case cases[] = {
        {{-5.9f, 0, -5.9f}, 0, 0},
        {{1.9f, 0, 1.9f}, 1, 1},
        {{2.1f, 0, 0}, 2, 1},
        // Less than a tile beyond the low edge truncates to index 0.
        {{-9.0f, 0, -9.0f}, 0, 0},
        {{-10.1f, 0, 0}, -1, 1},
        // Far out, or not a number: far outside, never undefined.
        {{1e30f, 0, -1e30f}, INT32_MAX, INT32_MIN},
        {{NAN, 0, 0}, INT32_MIN, 1},
    };
    for (const Case& c : cases)
    {
        // Starting values that no case expects, so an output left unwritten fails the comparison.
        int32_t i = 99, j = 99;
        grid.PointToTile(c.point, i, j);
        EXPECT_EQ(i, c.i) << c.point.x;
        EXPECT_EQ(j, c.j) << c.point.z;
    }
    // The point of a tile is its centre: tile 0 spans -6 to -2, hence -4.
    EXPECT_EQ(grid.TileToPoint(0, 0), Vector3(-4, 0, -4));
    EXPECT_EQ(grid.TileToPoint(1, 1), Vector3(0, 0, 0));
    // The same conversion without truncation, in tiles: (-6 + 6) / 4 is 0 and (2 + 6) / 4 is 2.
    EXPECT_EQ(grid.PointToTileFraction({-6, 0, 2}), Vector2(0, 2));
    // Set after Resize, so the conversions must read the origin and tile size at each call. Tile 1
    // still lies on the origin and tile 0 one tile of 2 units below it, which gives x 10 and z
    // -22.
    grid.mOriginX = 10;
    grid.mOriginZ = -20;
    grid.mTileSize = 2;
    EXPECT_EQ(grid.TileToPoint(1, 0), Vector3(10, 0, -22));
    int32_t i = 0, j = 0;
    grid.PointToTile({10.5f, 0, -22.5f}, i, j);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(j, 0);
}

TEST(TileGridNeighbourTest, MasksAndCountsLeaveOutNeighboursBeyondTheEdge)
{
    TileGrid grid;
    grid.Resize(3, 3);
    for (uint32_t i = 0; i < 9; ++i)
        *grid.At(i) = Tile(5, 0);
    // All eight round the centre; at a corner only right, down and down-right.
    EXPECT_EQ(grid.GetNeighbourMask(5, 1, 1), 255);
    EXPECT_EQ(grid.CountNeighboursOfType(5, 1, 1), 8u);
    // Right, down and down-right are 2, 4 and 32 together; at the opposite corner up, left and
    // up-left are 1, 8 and 128. Neighbours beyond the edge add no bit.
    EXPECT_EQ(grid.GetNeighbourMask(5, 0, 0), 2 | 4 | 32);
    EXPECT_EQ(grid.CountNeighboursOfType(5, 0, 0), 3u);
    EXPECT_EQ(grid.GetNeighbourMask(5, 2, 2), 1 | 8 | 128);
    // Cell (2, 0) is up and to the right of the centre, which is bit 16. Seen from (3, 0) below,
    // it is the left neighbour, bit 8.
    grid.At(2, 0)->mType = 6;
    EXPECT_EQ(grid.GetNeighbourMask(6, 1, 1), 16);
    EXPECT_EQ(grid.CountNeighboursOfType(6, 1, 1), 1u);
    // From outside the grid too (a neighbour of a border cell).
    EXPECT_EQ(grid.GetNeighbourMask(6, 3, 0), 8);
}

TEST(TileGridSearchTest, RingsAreSearchedInTheirOrderAndWithinTheirRadius)
{
    TileGrid grid;
    grid.Resize(9, 9);
    for (uint32_t i = 0; i < 81; ++i)
        *grid.At(i) = Tile(0, 0);
    int32_t x = -1, y = -1;
    // Row above before the row below, rows before columns, left to right.
    grid.At(5, 6)->mType = 7;
    grid.At(3, 2)->mType = 7;
    grid.At(2, 4)->mType = 7;
    EXPECT_TRUE(grid.FindTileInRing(4, 4, 7, 2, x, y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);
    grid.At(3, 2)->mType = 0;
    EXPECT_TRUE(grid.FindTileInRing(4, 4, 7, 2, x, y));
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    grid.At(5, 6)->mType = 0;
    EXPECT_TRUE(grid.FindTileInRing(4, 4, 7, 2, x, y));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 4);

    // maxRadius 0: the start only; 1: the start and ring 1; the rings reach
    // 2 * maxRadius - 1.
    struct Case
    {
        int32_t maxRadius;
        bool found;
    };
    grid.At(2, 4)->mType = 0;
    grid.At(4, 1)->mType = 7; // ring 3 from (4, 4)
    // Radius 1 ends at ring 1 and radius 2 reaches ring 3, where the tile is. For INT32_MAX the
    // last ring, 2 * maxRadius - 1, no longer fits in 32 bits, and the search must still end.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{1000000, true}, Case{INT32_MAX, true}})
    {
        // A failed search must leave the outputs alone, so they still hold -5 afterwards.
        x = y = -5;
        EXPECT_EQ(grid.FindClosestTile(4, 4, 7, c.maxRadius, x, y), c.found) << c.maxRadius;
        EXPECT_EQ(x, c.found ? 4 : -5);
        EXPECT_EQ(y, c.found ? 1 : -5);
    }
    // The start tile itself, and a radius far beyond the grid with no match.
    EXPECT_TRUE(grid.FindClosestTile(4, 1, 7, 0, x, y));
    x = y = -5;
    EXPECT_FALSE(grid.FindClosestTile(0, 0, 9, INT32_MAX, x, y));
    EXPECT_EQ(x, -5);
    // Radius 3 reaches ring 5, and the 7 at (4, 1) is on ring 5 from here. The search fails
    // because its start, column 9, is outside the grid.
    EXPECT_FALSE(grid.FindClosestTile(9, 0, 7, 3, x, y));
}

TEST(TileGridStringTest, EncodedGridsDecodeInPython)
{
    struct Case
    {
        uint32_t w, h;
    };
    for (const Case c : {Case{1, 1}, Case{3, 2}, Case{64, 64}})
    {
        TileGrid grid;
        grid.Resize(c.w, c.h);
        FillPattern(grid, c.w + c.h);
        const std::string text = grid.GetStringEncode();
        const auto lines = RunReferenceLines(WL_TILEGRID_REFERENCE, "decode " + text + "\n");
        ASSERT_EQ(lines.size(), 1u);
        const std::vector<int> decoded = Numbers(lines[0]);
        // The reference prints the four letters' codes, a 0 and the version 1, and then the cell
        // bytes in memory order.
        std::vector<int> expected = {'V', 'R', 'S', 'N', 0, 1};
        for (uint8_t b : CellBytes(grid))
            expected.push_back(b);
        EXPECT_EQ(decoded, expected) << c.w << "x" << c.h;
    }
    TileGrid one;
    one.Resize(1, 1);
    *one.At(0) = Tile(7, 3);
    EXPECT_EQ(one.GetStringEncode(), "VlJTTgABAAAABwM=");
}

TEST(TileGridStringTest, PythonMadeTextsReadBack)
{
    TileGrid grid;
    grid.Resize(3, 2);
    // The arguments are the version, the number of bytes and the bytes themselves. 12 is what 3 by
    // 2 tiles need, and the values run from 1 to 221, so each fits in a byte.
    std::string command = "encode 1 12";
    for (int b = 0; b < 12; ++b)
        command += " " + std::to_string(b * 20 + 1);
    const auto lines = RunReferenceLines(WL_TILEGRID_REFERENCE, command + "\n");
    ASSERT_EQ(lines.size(), 1u);
    LogCapture log;
    EXPECT_TRUE(grid.SetFromString(lines[0]));
    for (int b = 0; b < 12; ++b)
        EXPECT_EQ(CellBytes(grid)[b], b * 20 + 1);
    EXPECT_EQ(log.Count("Assert failure"), 0u);
}

TEST(TileGridStringTest, HostileTextsLeaveTheGridAsItWas)
{
    // One grid serves all the cases, so a change made by an early one would also fail those after
    // it.
    TileGrid grid;
    grid.Resize(3, 2);
    FillPattern(grid, 5);
    const std::vector<uint8_t> before = CellBytes(grid);
    const auto python = [](const std::string& command) {
        const auto lines = RunReferenceLines(WL_TILEGRID_REFERENCE, command + "\n");
        return lines.empty() ? std::string() : lines[0];
    };
    struct Case
    {
        std::string text;
        // Part of the message expected in the log, which shows which check refused the text: the
        // header and version, an unknown version, or the length.
        const char* logged;
    };
    const Case cases[] = {
        {"", "'version > 0'"},
        {"!!!not base64!!!", "'version > 0'"},
        // A good header cut before its version: nothing read past the data.
        {"VlJTTgAB", "'version > 0'"},
        {"VlJTTgA=", "'version > 0'"},
        {python("encode 0 12 1 2 3 4 5 6 7 8 9 10 11 12"), "'version > 0'"},
        {"WFJTTgABAAAABwM=", "'version > 0'"},
        {python("encode 2 12 1 2 3 4 5 6 7 8 9 10 11 12"), "version 2 is not read"},
        {python("encode 1 11 1 2 3 4 5 6 7 8 9 10 11"), "'decoded_string.length() =="},
        {python("encode 1 13 1 2 3 4 5 6 7 8 9 10 11 12 13"), "'decoded_string.length() =="},
        {"VlJTTgABAAAABwM=", "'decoded_string.length() =="},
        {python("encode 1 12 1 2 3 4 5 6 7 8 9 10 11 12") + std::string(4u << 20, 'A'), "'decoded_string.length() =="},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case, so that the count of one belongs to this text alone.
        LogCapture log;
        EXPECT_FALSE(grid.SetFromString(c.text)) << c.text.substr(0, 40);
        EXPECT_EQ(CellBytes(grid), before) << c.text.substr(0, 40);
        EXPECT_EQ(log.Count(c.logged), 1u) << c.text.substr(0, 40) << "\n" << log.Text();
    }
    // An empty grid reads only the bare header.
    TileGrid empty;
    EXPECT_TRUE(empty.SetFromString(python("encode 1 0")));
    EXPECT_EQ(empty.GetStringEncode(), python("encode 1 0"));
}
} // namespace
