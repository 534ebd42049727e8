// Tile lines and whole-grid passes against the plain Python model, over
// tables of segments and grids, and the Parts' own small cases.

#include "support/pythonreference.h"
#include "support/tempfolder.h"

#include "maplib/tilegrid.h"
#include "mathlib/noise.h"
#include "systemlib/random.h"
#include "maplib/tilelines.h"
#include "worldgenlib/tilepasses.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
// Runs line drawing, filling, framing, edge marking and noise painting on small grids and compares
// the resulting tiles with those of a Python reference job. A grid is written into the job as JSON
// before the C++ pass changes it, so both sides start from the same tiles. RunPythonReference
// answers with rows of numbers, which are compared exactly, without a tolerance. Smaller cases
// with hand-written results stand beside these comparisons. The tests share the global VornRand
// generator and the sPerlinNoise pointer, so a test sets them up before the pass that needs them.
struct Segment
{
    float x1, y1, x2, y2;
    uint8_t value;
    bool wall, keep;
};

// Gives JSON members without the outer braces, so a caller can splice them in beside its own.
// Tiles go out row by row as type and data pairs; without the casts to int a uint8_t would be
// streamed as a character.
std::string GridJson(const TileGrid& grid)
{
    std::ostringstream out;
    out << "\"w\": " << grid.Width() << ", \"h\": " << grid.Height() << ", \"grid\": [";
    for (uint32_t i = 0; i < grid.Width() * grid.Height(); ++i)
        out << (i ? "," : "") << "[" << int(grid.At(i)->mType) << "," << int(grid.At(i)->mData) << "]";
    out << "]";
    return out.str();
}

// A grid of varied types and second bytes, the same every time.
void MakeVariedGrid(TileGrid& grid, uint32_t w, uint32_t h, uint32_t seed)
{
    // This reseeds the global generator, so a test that needs its own sequence has to seed again
    // after building the grid.
    VornSrand(seed);
    grid.Resize(w, h);
    const uint8_t types[] = {1, 4, 8, 13, 14, 15, 7, 200, 128, 129, 2, 150};
    for (uint32_t i = 0; i < w * h; ++i)
    {
        Tile* t = grid.At(i);
        // The 12 is the length of types and has to follow it: a larger number would read past the
        // end, a smaller one would leave out the last types.
        t->mType = types[VornRand() % 12];
        t->mData = static_cast<uint8_t>(VornRand() & 0xFF);
    }
}

void ExpectGridMatches(const TileGrid& grid, const std::vector<std::vector<double>>& rows)
{
    // A failed ASSERT leaves this helper but not the calling test, so cleanup after the call still
    // runs.
    ASSERT_EQ(rows.size(), grid.Width() * grid.Height());
    for (uint32_t i = 0; i < rows.size(); ++i)
    {
        ASSERT_EQ(rows[i].size(), 2u);
        EXPECT_EQ(grid.At(i)->mType, rows[i][0]) << "type of tile " << i % grid.Width() << ", " << i / grid.Width();
        EXPECT_EQ(grid.At(i)->mData, rows[i][1]) << "bits of tile " << i % grid.Width() << ", " << i / grid.Width();
    }
}

// Covers a line of no length, both directions along x and y, fractional ends, ends outside the 20
// by 15 grid drawn on below, and values on both sides of 128. The order matters there, as later
// lines cross tiles that earlier ones changed.
const Segment kSegments[] = {
    {2, 2, 5, 2, 6, false, false},
    {2, 2, 2, 2, 6, false, false},
    {2, 2, 4, 4, 9, false, false},
    {-10, 0, 8, 9, 130, false, false},
    {18.5f, 3.25f, 1.5f, 12.75f, 128, true, false},
    {3.9f, 13.1f, 3.1f, 0.2f, 11, false, true},
    {25, 25, 0, 7, 3, false, true},
    {7.5f, 7.5f, 12.25f, 7.5f, 140, false, false},
    {0.5f, 14.5f, 19.5f, 0.5f, 20, true, true},
};
} // namespace

TEST(TileLines, PartCasesStepOneAxisAtATimeAndLeaveTheEndOut)
{
    const auto flat = LinePoints(2, 2, 5, 2);
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[2].x, 4.0f);
    EXPECT_TRUE(LinePoints(2, 2, 2, 2).empty());
    const auto diagonal = LinePoints(2, 2, 4, 4);
    // From (2, 2) to (4, 4) y steps first, then x, in turn. The fifth point would be (4, 4)
    // itself, which is left out.
    const float expected[][2] = {{2, 2}, {2, 3}, {3, 3}, {3, 4}};
    ASSERT_EQ(diagonal.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(diagonal[i].x, expected[i][0]);
        EXPECT_EQ(diagonal[i].y, expected[i][1]);
    }
    // Clamped into [1, w - 1]: a line toward (-10, 0) ends at (1, 1).
    const auto clamped = ClampedLinePoints(5, 5, -10, 0, 100, 100);
    ASSERT_FALSE(clamped.empty());
    // The sum accepts both (2, 1) and (1, 2), so the case does not depend on which axis steps
    // last.
    EXPECT_EQ(clamped.back().x + clamped.back().y, 3.0f); // one step short of (1, 1)
    // An infinite end gives no points; stepping toward it would never arrive.
    EXPECT_TRUE(LinePoints(0, 0, 1.0f / 0.0f, 3).empty());
}

TEST(TileLines, PointsAndDrawnGridsMatchThePythonModel)
{
    TempFolder folder(false);
    std::ostringstream lines;
    lines << "{\"mode\": \"lines\", \"segments\": [";
    for (size_t i = 0; i < std::size(kSegments); ++i)
        lines << (i ? "," : "") << "[" << kSegments[i].x1 << "," << kSegments[i].y1 << "," << kSegments[i].x2 << ","
              << kSegments[i].y2 << "]";
    lines << "]}";
    const auto rows = RunPythonReference(folder, WL_PASSES_REFERENCE, lines.str());
    ASSERT_EQ(rows.size(), std::size(kSegments));
    for (size_t i = 0; i < std::size(kSegments); ++i)
    {
        const Segment& s = kSegments[i];
        const auto points = LinePoints(s.x1, s.y1, s.x2, s.y2);
        // A row holds the point count, then x and y in turn, so point 1 sits at indexes 3 and 4.
        // The count has to match before the loop may index the row.
        ASSERT_EQ(rows[i][0], points.size()) << "segment " << i;
        for (size_t p = 0; p < points.size(); ++p)
        {
            EXPECT_EQ(points[p].x, rows[i][1 + 2 * p]) << "segment " << i << " point " << p;
            EXPECT_EQ(points[p].y, rows[i][2 + 2 * p]) << "segment " << i << " point " << p;
        }
    }

    TileGrid grid;
    MakeVariedGrid(grid, 20, 15, 7);
    std::ostringstream draw;
    // The grid has to be written out here, before the loop below draws on it.
    draw << "{\"mode\": \"draw\", " << GridJson(grid) << ", \"segments\": [";
    for (size_t i = 0; i < std::size(kSegments); ++i)
    {
        const Segment& s = kSegments[i];
        draw << (i ? "," : "") << "[" << s.x1 << "," << s.y1 << "," << s.x2 << "," << s.y2 << "," << int(s.value) << ","
             << (s.wall ? "true" : "false") << "," << (s.keep ? "true" : "false") << "]";
        DrawLine(grid, s.x1, s.y1, s.x2, s.y2, s.value, s.wall, s.keep);
    }
    draw << "]}";
    ExpectGridMatches(grid, RunPythonReference(folder, WL_PASSES_REFERENCE, draw.str()));
    // MakeVariedGrid never picks 130, so a 130 here would have to come from the segment that
    // starts at (-10, 0).
    for (uint32_t x = 0; x < 20; ++x)
        EXPECT_NE(grid.At(x, 0u)->mType, 130) << "row 0 is never drawn";
}

TEST(TileLines, KeepCarriesTheTypeItCrossesAndHighValuesWall)
{
    TileGrid grid;
    grid.Resize(10, 4);
    for (uint32_t x = 0; x < 10; ++x)
        *grid.At(x, 2u) = Tile(1, 0);
    grid.At(4u, 2u)->mType = 4;
    // The line covers x 1 to 7. Type 1 tiles take the value 6, but the type 4 at x = 4 replaces
    // the carried value, so 4 is laid from there to x = 7.
    DrawLine(grid, 1, 2, 8, 2, 6, false, true);
    const uint8_t expected[] = {1, 6, 6, 6, 4, 4, 4, 4, 1, 1};
    for (uint32_t x = 0; x < 10; ++x)
        EXPECT_EQ(grid.At(x, 2u)->mType, expected[x]) << x;
    // Both calls pass false for wall. 130 still sets the wall bit and 128 does not, so the bound
    // is strictly above 128.
    DrawLine(grid, 1, 1, 4, 1, 130, false, false);
    DrawLine(grid, 1, 3, 4, 3, 128, false, false);
    EXPECT_TRUE(grid.At(2u, 1u)->mData & TileBits::kWall);
    EXPECT_FALSE(grid.At(2u, 3u)->mData & TileBits::kWall);
}

TEST(TilePasses, FillDrawsExactlyOneNumberPerTile)
{
    TempFolder folder(false);
    TileGrid grid;
    MakeVariedGrid(grid, 13, 9, 3);
    // The second round starts from the grid the first one filled, which is why the job is built
    // anew inside the loop.
    for (uint8_t type : {129, 128})
    {
        std::ostringstream job;
        job << "{\"mode\": \"fill\", \"seed\": 4242, \"type\": " << int(type) << ", " << GridJson(grid) << "}";
        const auto rows = RunPythonReference(folder, WL_PASSES_REFERENCE, job.str());
        VornSrand(4242);
        FillTiles(grid, type);
        // Taken straight after the fill: had it drawn one number more or fewer per tile, this draw
        // would differ from the model's, which comes first in the rows. The other 117 rows are the
        // 13 by 9 tiles.
        const int32_t next = VornRand();
        ASSERT_EQ(rows.size(), 1 + grid.Width() * grid.Height());
        EXPECT_EQ(next, rows[0][0]) << "the draw after the fill";
        ExpectGridMatches(grid, {rows.begin() + 1, rows.end()});
        EXPECT_EQ((grid.At(5u)->mData & TileBits::kWall) != 0, type > 128);
    }
}

TEST(TilePasses, FrameAndEdgeMarkingMatchThePythonModel)
{
    TempFolder folder(false);
    for (uint32_t seed : {1u, 2u, 3u})
    {
        TileGrid grid;
        MakeVariedGrid(grid, 17, 11, seed);
        const std::string job = "{\"mode\": \"frame_edges\", " + GridJson(grid) + "}";
        FrameWithImpassable(grid);
        MarkEdgeTiles(grid);
        ExpectGridMatches(grid, RunPythonReference(folder, WL_PASSES_REFERENCE, job));
    }
    // One land tile of type 8 among special tiles: its ring becomes 153.
    TileGrid grid;
    grid.Resize(5, 5);
    for (uint32_t i = 0; i < 25; ++i)
        *grid.At(i) = Tile(200, 0);
    *grid.At(2u, 2u) = Tile(8, 0);
    // The eight neighbours, diagonal ones included, change type and get the edge bit, while the
    // land tile keeps 8 and stays unmarked.
    MarkEdgeTiles(grid);
    for (uint32_t y = 1; y <= 3; ++y)
        for (uint32_t x = 1; x <= 3; ++x)
        {
            const Tile& t = *grid.At(x, y);
            EXPECT_EQ(t.mType, x == 2 && y == 2 ? 8 : 153);
            EXPECT_EQ((t.mData & TileBits::kEdge) != 0, !(x == 2 && y == 2));
        }
}

TEST(TilePasses, NoiseTypesMatchThePythonModel)
{
    TempFolder folder(false);
    PerlinNoise noise;
    sPerlinNoise = &noise;
    std::vector<std::pair<float, float>> points;
    // The x values repeat after 40 points and the y values after 30, so the 120 points fall on 120
    // different tiles. Coordinates are quarters below 40, which the stream prints without loss.
    for (int i = 0; i < 120; ++i)
        points.emplace_back(static_cast<float>((i * 37) % 40) + 0.25f * (i % 4), static_cast<float>((i * 11) % 30));
    for (uint8_t type : {119, 120, 123, 124, 125, 126, 127, 9})
    {
        TileGrid grid;
        MakeVariedGrid(grid, 40, 30, type);
        SiteGrid sites;
        sites.Reset(40, 30);
        std::ostringstream job;
        job << "{\"mode\": \"paint\", \"type\": " << int(type) << ", " << GridJson(grid) << ", \"points\": [";
        for (size_t i = 0; i < points.size(); ++i)
            job << (i ? "," : "") << "[" << points[i].first << "," << points[i].second << "]";
        job << "]}";
        const std::string key = "region";
        PaintSiteTiles(grid, sites, points, &key, type);
        ExpectGridMatches(grid, RunPythonReference(folder, WL_PASSES_REFERENCE, job.str()));
        // Compares addresses, not text: the site grid hands back the very pointer it was given, so
        // key has to outlive its use. Point 3 is (31.75, 3), which is index 3 * 40 + 31 = 151.
        EXPECT_EQ(sites.KeyAt(static_cast<size_t>(points[3].second) * 40 + static_cast<size_t>(points[3].first)), &key);
        if (type == 125)
        {
            // MakeVariedGrid does not produce type 5 either, so one found here would come from the
            // painting.
            for (uint32_t i = 0; i < 40 * 30; ++i)
                EXPECT_NE(grid.At(i)->mType, 5) << "type 5 never comes of noise type 125";
        }
    }
    // Off the grid: skipped.
    TileGrid grid;
    grid.Resize(4, 4);
    SiteGrid sites;
    sites.Reset(4, 4);
    // One point left of the grid, one beyond its width of 4 and one that is not a number. A
    // painted tile would no longer hold the kNone that Resize left.
    PaintSiteTiles(grid, sites, {{-1.0f, 2.0f}, {9.0f, 1.0f}, {0.0f / 0.0f, 1.0f}}, nullptr, 7);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(grid.At(i)->mType, Tile::kNone);
    // The global points at a local of this test and would dangle once the test returns.
    sPerlinNoise = nullptr;
}
