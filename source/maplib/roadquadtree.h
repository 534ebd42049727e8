#pragma once

// The road triangles on the ground plane (x and z of each vertex) and the
// quad tree that answers whether a point lies on a road. A node with more
// than kLeafTriangles triangles and at least kMinSplitWidth wide in x is
// split into four quadrants about its centre; a triangle goes to every
// quadrant its box overlaps. A split that would leave every triangle in
// every quadrant is not made, and splitting stops at kMaxDepth and at
// kMaxNodes, so triangles that overlap across the whole world make a bounded
// tree whose nodes keep them all. Answers equal testing every triangle.

#include "maplib/spline.h"
#include "mathlib/vector.h"

#include <array>
#include <cfloat>
#include <memory>
#include <vector>

struct AABB2
{
    float mMinX = FLT_MAX, mMinY = FLT_MAX, mMaxX = -FLT_MAX, mMaxY = -FLT_MAX;
    void Extend(const Vector2& p);
};

struct RoadTriangle
{
    std::array<Vector2, 3> mPoints;
};

struct RoadQuadTreeNode
{
    AABB2 mBounds;
    std::array<std::shared_ptr<RoadQuadTreeNode>, 4> mChildren;
    std::vector<const RoadTriangle*> mTriangles;
};

class RoadQuadTree
{
public:
    static constexpr size_t kLeafTriangles = 4;
    static constexpr float kMinSplitWidth = 2.0f;
    // The deepest level that is still split; nodes below keep their triangles.
    static constexpr int kMaxDepth = 16;
    // The most nodes of one tree; a node met past it keeps its triangles.
    static constexpr size_t kMaxNodes = size_t(1) << 18;

    // The triangles of one road's strips, in strip order: lists give
    // (3k, 3k+1, 3k+2), strips (i, i+1, i+2).
    static void CollectTriangles(const SplineVB& road, std::vector<RoadTriangle>& out);
    // Builds the tree over the triangles, which must outlive it.
    void Build(const std::vector<RoadTriangle>& triangles);
    void Clear() { mRoot.reset(); }
    bool Empty() const { return !mRoot; }
    // Whether (x, z) lies in a road triangle; false for a point that is not
    // a number and while there is no tree.
    bool IsOnRoad(float x, float z) const;
    // The same by testing every triangle.
    static bool IsOnRoadBruteForce(const std::vector<RoadTriangle>& triangles, float x, float z);
    static bool InTriangle(const RoadTriangle& t, float x, float z);
    const RoadQuadTreeNode* Root() const { return mRoot.get(); }
    size_t CountNodes() const;
    int Depth() const;

private:
    std::shared_ptr<RoadQuadTreeNode> mRoot;
};
