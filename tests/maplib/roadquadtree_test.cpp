// The road quad tree against testing every road triangle: random roads built
// by the road builder, points on the nodes' split lines, and triangles that
// overlap across the whole world.

#include "maplib/roadbuilder.h"
#include "maplib/roadquadtree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
// n roads of `points` random points each in a square of `extent` units.
std::vector<RoadTriangle> RandomRoads(uint32_t seed, int roads, int points, float extent)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-extent, extent);
    std::uniform_real_distribution<float> step(-40.0f, 40.0f);
    RoadBuilder builder;
    std::vector<RoadTriangle> triangles;
    for (int r = 0; r < roads; ++r)
    {
        builder.BeginRoad();
        Vector2 p(coord(rng), coord(rng));
        for (int k = 0; k < points; ++k)
        {
            builder.AddControlPoint(p);
            p = Vector2(p.x + step(rng), p.y + step(rng));
        }
        EXPECT_TRUE(builder.BuildRoadStrips(2, 1.0f, 2.0f, 0.5f, 1.0f, 0.0f, false));
        builder.ClearControlPoints();
        RoadQuadTree::CollectTriangles(builder.mRoadRawData.back(), triangles);
    }
    return triangles;
}

// The split lines of the nodes down to a few levels: the places where a point
// belongs to one node and not its neighbour.
void CollectSplitLines(const RoadQuadTreeNode& node, int levels, std::vector<float>& xs, std::vector<float>& zs)
{
    xs.push_back(node.mBounds.mMinX);
    xs.push_back(node.mBounds.mMaxX);
    zs.push_back(node.mBounds.mMinY);
    zs.push_back(node.mBounds.mMaxY);
    if (levels == 0)
        return;
    for (const auto& child : node.mChildren)
        if (child)
            CollectSplitLines(*child, levels - 1, xs, zs);
}
// Every triangle tested, with a box pretest (a millimetre wide of rounding)
// so that the 100,000 points stay quick under the sanitizers.
class BruteForce
{
public:
    explicit BruteForce(const std::vector<RoadTriangle>& triangles) : mTriangles(triangles)
    {
        for (const RoadTriangle& t : triangles)
        {
            AABB2 box;
            for (const Vector2& p : t.mPoints)
                box.Extend(p);
            mBoxes.push_back(box);
        }
    }
    bool operator()(float x, float z) const
    {
        const float e = 1e-3f;
        for (size_t k = 0; k < mTriangles.size(); ++k)
        {
            const AABB2& b = mBoxes[k];
            if (x < b.mMinX - e || x > b.mMaxX + e || z < b.mMinY - e || z > b.mMaxY + e)
                continue;
            if (RoadQuadTree::InTriangle(mTriangles[k], x, z))
                return true;
        }
        return false;
    }

private:
    const std::vector<RoadTriangle>& mTriangles;
    std::vector<AABB2> mBoxes;
};
} // namespace

TEST(RoadQuadTreeTest, AnswersEqualEveryTriangleTestedAtRandomPointsAndOnNodeBoundaries)
{
    const std::vector<RoadTriangle> triangles = RandomRoads(7, 50, 20, 400.0f);
    RoadQuadTree tree;
    tree.Build(triangles);
    const BruteForce brute(triangles);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-900.0f, 900.0f);
    int hits = 0;
    for (int k = 0; k < 100000; ++k)
    {
        const float x = coord(rng), z = coord(rng);
        const bool expected = brute(x, z);
        ASSERT_EQ(tree.IsOnRoad(x, z), expected) << x << ", " << z;
        hits += expected;
    }
    EXPECT_GT(hits, 1000) << "the points must meet the roads often enough to mean something";

    // Points on the vertices.
    for (const RoadTriangle& t : triangles)
        for (const Vector2& p : t.mPoints)
            ASSERT_EQ(tree.IsOnRoad(p.x, p.y), brute(p.x, p.y));
    // Points on the nodes' split lines, where half-open ranges meet.
    std::vector<float> xs, zs;
    CollectSplitLines(*tree.Root(), 3, xs, zs);
    for (float x : xs)
        for (int k = 0; k < 20; ++k)
        {
            const float z = coord(rng);
            ASSERT_EQ(tree.IsOnRoad(x, z), brute(x, z)) << x << ", " << z;
        }
    for (float z : zs)
        for (int k = 0; k < 20; ++k)
        {
            const float x = coord(rng);
            ASSERT_EQ(tree.IsOnRoad(x, z), brute(x, z)) << x << ", " << z;
        }
}

TEST(RoadQuadTreeTest, TrianglesOverlappingAcrossTheWorldMakeABoundedTree)
{
    // Every triangle covers the whole 10,000-unit square, so no split ever
    // separates them: only the depth ceiling ends the splitting.
    std::vector<RoadTriangle> triangles;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jitter(0.0f, 1.0f);
    for (int k = 0; k < 64; ++k)
        triangles.push_back(RoadTriangle{{Vector2(-5000.0f - jitter(rng), -5000.0f), Vector2(15000.0f, -5000.0f),
                                          Vector2(-5000.0f, 15000.0f + jitter(rng))}});
    RoadQuadTree tree;
    tree.Build(triangles);
    EXPECT_LE(tree.Depth(), RoadQuadTree::kMaxDepth + 1);
    EXPECT_LE(tree.CountNodes(), RoadQuadTree::kMaxNodes);
    std::mt19937 points(5);
    std::uniform_real_distribution<float> coord(-6000.0f, 16000.0f);
    for (int k = 0; k < 20000; ++k)
    {
        const float x = coord(points), z = coord(points);
        ASSERT_EQ(tree.IsOnRoad(x, z), RoadQuadTree::IsOnRoadBruteForce(triangles, x, z));
    }
}

TEST(RoadQuadTreeTest, SmallNodesAndFewTrianglesAreNotSplitAndBadPointsAreOnNoRoad)
{
    struct Case
    {
        const char* what;
        int count;
        float width;
        float spread;
        size_t nodes;
    };
    const Case cases[] = {
        {"four triangles never split", 4, 10.0f, 30.0f, 1},
        {"five narrower than 2 in x do not split", 5, 0.25f, 0.3f, 1},
        {"five wide ones split", 5, 10.0f, 30.0f, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<RoadTriangle> triangles;
        for (int k = 0; k < c.count; ++k)
        {
            const float x = c.spread * float(k);
            triangles.push_back(RoadTriangle{{Vector2(x, 0.0f), Vector2(x + c.width, 0.0f), Vector2(x, 1.0f)}});
        }
        RoadQuadTree tree;
        tree.Build(triangles);
        EXPECT_EQ(tree.CountNodes() == 1, c.nodes == 1);
        EXPECT_TRUE(tree.IsOnRoad(0.05f, 0.1f));
    }
    RoadQuadTree empty;
    EXPECT_FALSE(empty.IsOnRoad(0.0f, 0.0f)) << "no tree, no road";
    std::vector<RoadTriangle> one = {RoadTriangle{{Vector2(-10, -10), Vector2(10, -10), Vector2(-10, 10)}}};
    RoadQuadTree tree;
    tree.Build(one);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto& [x, z] : {std::pair{nan, 0.0f}, {0.0f, nan}, {inf, 0.0f}, {-inf, -inf}, {1e30f, 1e30f}})
        EXPECT_FALSE(tree.IsOnRoad(x, z));
}
