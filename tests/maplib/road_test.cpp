/*
 * Checks the road builder by comparing its strips and tile marks with what a Python reference
 * prints for the same input, and by fixed expectations for bad, extreme and simple roads. Control
 * points go in first. Then either BuildRoadStrips turns them into vertex strips and a bounding box
 * and keeps the points, or RasterizeRoad marks the tiles of a grid and empties the list. Each test
 * makes its own builders, so no state passes between tests.
 */
#include "maplib/roadbuilder.h"
#include "maplib/tilegrid.h"

#include "referencerun.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>

namespace
{
// Hexadecimal text loses no bits, so the reference walks exactly the line the C++ code walked.
// Decimals cut to six places could put an end on the other side of a tile border. 1.0f comes out
// as 0x1p+0.
std::string Hex(float v)
{
    char text[64];
    snprintf(text, sizeof(text), "%a", static_cast<double>(v));
    return text;
}

// The tolerance is relative above 1 and absolute below it: an expected 200 allows 0.002, an
// expected 0.01 allows 0.00001.
void ExpectNear(double actual, double expected, const std::string& what)
{
    EXPECT_NEAR(actual, expected, 1e-5 * std::max(1.0, std::fabs(expected))) << what;
}

TEST(RoadStripsTest, MatchThePythonTranscriptionWithFixedWidths)
{
    struct Case
    {
        uint32_t iterations;
        std::vector<Vector2> points;
    };
    std::vector<Vector2> twenty;
    for (int k = 0; k < 20; ++k)
        twenty.push_back({k * 9.0f - 60.0f, 25.0f * std::sin(k * 0.7f) + k});
    const Case cases[] = {
        {4, {{0, 0}, {40, 0}}},
        {5, {{-10, 3}, {12, 30}, {50, -8}}},
        {3, twenty},
    };
    // The command below spells these widths out as 3 and 1.5, so change both places together.
    const float centre = 3.0f, edge = 1.5f;
    for (const Case& c : cases)
    {
        RoadBuilder builder;
        builder.BeginRoad();
        std::string command = "strips " + std::to_string(c.iterations) + " 3 1.5";
        for (const Vector2& p : c.points)
        {
            ASSERT_TRUE(builder.AddControlPoint(p));
            command += " " + std::to_string(p.x) + " " + std::to_string(p.y);
        }
        // Each width is passed twice, as equal ends of its range, so the reference needs only one
        // number for each.
        ASSERT_TRUE(builder.BuildRoadStrips(c.iterations, centre, centre, edge, edge, 99.0f, false));
        const auto lines = RunReferenceLines(WL_ROAD_REFERENCE, command + "\n");
        size_t at = 0;
        const SplineVB& raw = builder.mRoadRawData[0];
        // The reference prints the strips in this order, each as a header with the vertex count
        // and then one line per vertex. The index runs on from strip to strip, so another order
        // here would read the wrong lines.
        for (int s : {SplineVB::Corners, SplineVB::EndCaps, SplineVB::Edges, SplineVB::Center})
        {
            ASSERT_LT(at, lines.size());
            // The count stands after a prefix of six characters.
            const int count = std::stoi(lines[at++].substr(6));
            ASSERT_EQ(raw.mStrips[s].mNumVertices, count) << "strip " << s;
            // Asserted rather than expected, because the loop below indexes the vertices up to the
            // reference's count.
            ASSERT_EQ(raw.mStrips[s].mVertices.size(), size_t(count));
            for (int k = 0; k < count; ++k)
            {
                std::istringstream in(lines[at++]);
                double x, z, u, v;
                in >> x >> z >> u >> v;
                const SplineVertex& vertex = raw.mStrips[s].mVertices[k];
                const std::string what = "strip " + std::to_string(s) + " vertex " + std::to_string(k);
                ExpectNear(vertex.mPos.x, x, what);
                EXPECT_EQ(vertex.mPos.y, 0.0f);
                ExpectNear(vertex.mPos.z, z, what);
                ExpectNear(vertex.u, u, what);
                ExpectNear(vertex.v, v, what);
            }
        }
        ASSERT_LT(at, lines.size());
        // The bounds follow the last strip, after a prefix of seven characters: low x, low z, high
        // x, high z. Height is not printed; the strips lie at 0 and the box reaches 0.1 to either
        // side.
        std::istringstream in(lines[at].substr(7));
        double bounds[4];
        in >> bounds[0] >> bounds[1] >> bounds[2] >> bounds[3];
        const AABB& box = builder.mRoadVisData[0];
        ExpectNear(box.min.x, bounds[0], "bounds");
        ExpectNear(box.min.z, bounds[1], "bounds");
        ExpectNear(box.max.x, bounds[2], "bounds");
        ExpectNear(box.max.z, bounds[3], "bounds");
        EXPECT_EQ(box.min.y, -0.1f);
        EXPECT_EQ(box.max.y, 0.1f);
        // The points are kept for the next build.
        EXPECT_EQ(builder.GetControlPoints().size(), c.points.size());
    }
}

TEST(RoadStripsTest, WobbleGivesTheCentreItsSegmentTime)
{
    RoadBuilder builder;
    builder.BeginRoad();
    for (const Vector2& p : {Vector2(0, 0), Vector2(30, 10), Vector2(60, 0)})
        builder.AddControlPoint(p);
    ASSERT_TRUE(builder.BuildRoadStrips(4, 2, 4, 1, 2, 0, true));
    const auto& centre = builder.mRoadRawData[0].mStrips[SplineVB::Center];
    // Two segments of four steps share their joint, which makes 2 * 4 + 1 = 9 positions with two
    // vertices each, 18 in all.
    ASSERT_EQ(centre.mNumVertices, 2 * 2 * 4 + 2);
    // Time starts again with each segment, and the shared joint keeps the 1 of the segment that
    // ends there, so 0 appears only at the start of the road.
    const float expected[] = {0, 0.25f, 0.5f, 0.75f, 1, 0.25f, 0.5f, 0.75f, 1};
    for (int k = 0; k < 9; ++k)
    {
        EXPECT_FLOAT_EQ(centre.mVertices[2 * k].v, expected[k]) << k;
        EXPECT_FLOAT_EQ(centre.mVertices[2 * k + 1].v, expected[k]) << k;
    }
    // The edges carry the length walked.
    const auto& edges = builder.mRoadRawData[0].mStrips[SplineVB::Edges];
    // The walk from x 0 to x 60 is at least 60 units long, so at 0.0625 a unit v should reach
    // about 3.75; the factor 0.9 lowers the limit to 3.375.
    EXPECT_GT(edges.mVertices[edges.mNumVertices - 1].v, 60 * 0.0625f * 0.9f);
}

TEST(RoadStripsTest, BadRoadsAreRefusedAndKeepTheirEarlierStrips)
{
    LogCapture log;
    RoadBuilder builder;
    EXPECT_FALSE(builder.BuildRoadStrips(4, 1, 1, 1, 1, 0, false)); // no road begun
    builder.BeginRoad();
    EXPECT_FALSE(builder.AddControlPoint({NAN, 0}));
    EXPECT_FALSE(builder.AddControlPoint({0, INFINITY}));
    EXPECT_FALSE(builder.AddSmoothedControlPoint({0, NAN}));
    EXPECT_FALSE(builder.AddSmoothedControlPoint({-INFINITY, 0}));
    EXPECT_TRUE(builder.GetControlPoints().empty());
    // The NaN in x and the NaN in y each log their own assert once; the two infinite points are
    // refused without adding to either count.
    EXPECT_EQ(log.Count("'!isnan( p.x )'"), 1u);
    EXPECT_EQ(log.Count("'!isnan( p.y )'"), 1u);
    builder.AddControlPoint({0, 0});
    EXPECT_FALSE(builder.BuildRoadStrips(4, 1, 1, 1, 1, 0, false)); // one point
    builder.AddControlPoint({10, 0});
    EXPECT_FALSE(builder.BuildRoadStrips(0, 1, 1, 1, 1, 0, false)); // no iterations
    ASSERT_TRUE(builder.BuildRoadStrips(2, 1, 1, 1, 1, 0, false));
    // Copied, so that the state after this good build can be compared once a later build has been
    // refused.
    const AABB box = builder.mRoadVisData[0];
    const int32_t centre = builder.mRoadRawData[0].mStrips[SplineVB::Center].mNumVertices;
    EXPECT_EQ(centre, 6);
    // Too many vertices for a strip: refused before anything is allocated.
    EXPECT_FALSE(builder.BuildRoadStrips(0xFFFFFFFFu, 1, 1, 1, 1, 0, false));
    // In 32-bit arithmetic 2 * 0xFFFFFFFF + 2 wraps to 0, so a limit tested on a 32-bit count
    // would let that build through.
    EXPECT_EQ(builder.mRoadRawData[0].mStrips[SplineVB::Center].mNumVertices, centre);
    EXPECT_EQ(builder.mRoadVisData[0].max.x, box.max.x);
    // One for each refused build: no road, one point, no iterations, too many vertices.
    EXPECT_EQ(log.Count("BuildRoadStrips refused"), 4u);
}

TEST(RoadSmoothingTest, InsertsABoundedNumberOfPointsOnTheNoisesSide)
{
    RoadBuilder builder;
    builder.AddSmoothedControlPoint({0, 0});
    builder.AddSmoothedControlPoint({5, 0}); // closer than the first step
    EXPECT_EQ(builder.GetControlPoints().size(), 2u);
    builder.AddSmoothedControlPoint({205, 0});
    const auto& points = builder.GetControlPoints();
    // Three points were given, so more than four means at least two were inserted in the 200-unit
    // gap.
    ASSERT_GT(points.size(), 4u);
    EXPECT_EQ(points.back(), Vector2(205, 0));
    // Starts at the first inserted point, after the two given ones, and stops before the given
    // end.
    for (size_t k = 2; k + 1 < points.size(); ++k)
    {
        EXPECT_GT(points[k].x, points[k - 1].x);
        EXPECT_LE(std::fabs(points[k].y), 20 * 0.5f);
    }
    // A billion units apart: no more than the ceiling, and nothing that is
    // not a number.
    RoadBuilder far;
    far.AddSmoothedControlPoint({0, 0});
    far.AddSmoothedControlPoint({1e9f, 0});
    EXPECT_EQ(far.GetControlPoints().size(), RoadBuilder::kMaxSmoothedPoints + 2);
    // Squaring these coordinates overflows a float, so a length computed that way would carry
    // infinity or NaN into the inserted points.
    far.AddSmoothedControlPoint({-3e38f, 3e38f});
    for (const Vector2& p : far.GetControlPoints())
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// Bit 32 of mData is the road mark. A set makes the comparison independent of the order in which
// tiles are visited.
std::set<std::pair<int, int>> Marked(const TileGrid& grid)
{
    std::set<std::pair<int, int>> out;
    for (uint32_t y = 0; y < grid.Height(); ++y)
        for (uint32_t x = 0; x < grid.Width(); ++x)
            if (grid.At(x, y)->mData & 32)
                out.insert({int(x), int(y)});
    return out;
}

// Marking turns type 1 into type 4, and data 0 means that no tile starts out marked.
void FillImpassable(TileGrid& grid, uint32_t w, uint32_t h)
{
    grid.Resize(w, h);
    for (uint32_t i = 0; i < w * h; ++i)
        *grid.At(i) = Tile(1, 0);
}

TEST(RoadRasterTest, RandomRoadsAcrossEveryEdgeMarkWhatThePythonWalkMarks)
{
    std::mt19937 random(42);
    // A 64-tile grid covers -130 to 126, so coordinates up to 190 can carry a road past any of its
    // four sides.
    std::uniform_real_distribution<float> coordinate(-190.0f, 190.0f);
    for (int road = 0; road < 12; ++road)
    {
        TileGrid grid;
        FillImpassable(grid, 64, 64);
        RoadBuilder builder;
        const int points = 2 + road % 5;
        for (int k = 0; k < points; ++k)
            builder.AddControlPoint({coordinate(random), coordinate(random)});
        std::vector<std::array<Vector2, 2>> lines;
        const float wide = 1.0f + road;
        // The last argument receives the lines that were traced. The reference walks the same
        // lines, so this compares the tile walk alone and not how the lines come from the points.
        builder.RasterizeRoad(grid, wide, wide, 2.0f, 2.0f, &lines);
        EXPECT_TRUE(builder.GetControlPoints().empty());
        std::string command = "trace 64 64";
        for (const auto& line : lines)
            command += " " + Hex(line[0].x) + " " + Hex(line[0].y) + " " + Hex(line[1].x) + " " + Hex(line[1].y);
        std::set<std::pair<int, int>> expected;
        for (const std::string& row : RunReferenceLines(WL_ROAD_REFERENCE, command + "\n"))
        {
            int x = 0, y = 0;
            ASSERT_EQ(sscanf(row.c_str(), "%d %d", &x, &y), 2);
            expected.insert({x, y});
        }
        // A reference that failed to run gives no rows, and an unmarked grid would then match it.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Marked(grid), expected) << "road " << road;
        for (uint32_t i = 0; i < 64 * 64; ++i)
            EXPECT_EQ(grid.At(i)->mType, (grid.At(i)->mData & 32) ? 4 : 1);
    }
}

TEST(RoadRasterTest, AStraightRoadMarksItsBandAndNothingPastTheEdges)
{
    TileGrid grid;
    FillImpassable(grid, 64, 64);
    *grid.At(30, 32) = Tile(9, 3);
    RoadBuilder builder;
    builder.AddControlPoint({-40, 0});
    builder.AddControlPoint({40, 0});
    builder.RasterizeRoad(grid, 1, 1, 1, 1); // half-width 2: z from -2 to 2
    // The grid's low corner is at -130, so x -40..40 is tiles 22..42, z -2..2 rows 32..33.
    for (int x = 23; x <= 42; ++x)
        EXPECT_TRUE(grid.At(x, 32)->mData & 32) << x;
    EXPECT_EQ(grid.At(30, 32)->mType, 9); // other types are kept
    // The mark is or-ed into the data, so the old bits stay: 3 | 32 is 35.
    EXPECT_EQ(grid.At(30, 32)->mData, 3 | 32);
    for (int x = 0; x < 64; ++x)
    {
        EXPECT_FALSE(grid.At(x, 30)->mData & 32) << x;
        EXPECT_FALSE(grid.At(x, 34)->mData & 32) << x;
    }
    // These two lie in a row the road does mark, but beyond its ends at tiles 22 and 42.
    EXPECT_FALSE(grid.At(20, 32)->mData & 32);
    EXPECT_FALSE(grid.At(45, 32)->mData & 32);

    // Along the left edge, half outside: nothing lands on the row before.
    TileGrid edge;
    // Eight tiles of 4 units put the low corner at -18, so the road below runs along the left
    // border with one unit on either side.
    FillImpassable(edge, 8, 8);
    RoadBuilder side;
    side.AddControlPoint({-18, -16});
    side.AddControlPoint({-18, 14});
    side.RasterizeRoad(edge, 0.5f, 0.5f, 0.5f, 0.5f);
    // Cells are stored row by row, so a write to column -1 would show up in column 7 of the row
    // before.
    for (uint32_t y = 0; y < 8; ++y)
        EXPECT_FALSE(edge.At(7, y)->mData & 32) << y;
    EXPECT_TRUE(edge.At(0, 3)->mData & 32);

    // Far outside and a billion units long: clipped, nothing marked, and done.
    RoadBuilder huge;
    huge.AddControlPoint({-1e9f, 5e8f});
    huge.AddControlPoint({1e9f, 5e8f});
    huge.RasterizeRoad(edge, 1, 1, 1, 1);
    EXPECT_TRUE(huge.GetControlPoints().empty());
}
} // namespace
