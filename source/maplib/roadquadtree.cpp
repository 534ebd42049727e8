/*
 * Gathers the triangles of road strips on the ground plane and answers whether a point lies in one
 * of them. CollectTriangles appends a road's triangles to a list, Build sorts pointers into that
 * list down the tree, and IsOnRoad follows a point to a leaf, where InTriangle decides. The tree
 * owns no triangle, so the list must neither move nor change while the tree is in use.
 * IsOnRoadBruteForce runs the same InTriangle over the plain list.
 */
#include "maplib/roadquadtree.h"

#include "mathlib/intersect.h"

#include <algorithm>
#include <cmath>

void AABB2::Extend(const Vector2& p)
{
    mMinX = std::min(mMinX, p.x);
    mMinY = std::min(mMinY, p.y);
    mMaxX = std::max(mMaxX, p.x);
    mMaxY = std::max(mMaxY, p.y);
}

namespace
{
AABB2 TriangleBox(const RoadTriangle& t)
{
    AABB2 box;
    for (const Vector2& p : t.mPoints)
        box.Extend(p);
    return box;
}

void BuildNode(RoadQuadTreeNode& node, std::vector<const RoadTriangle*> triangles, int depth, size_t& nodes)
{
    const AABB2& b = node.mBounds;
    // Negating >= makes a width that is not a number end in a leaf too. Width alone counts: a node
    // 1.5 wide in x stays a leaf however long it is in z.
    if (triangles.size() <= RoadQuadTree::kLeafTriangles || !(b.mMaxX - b.mMinX >= RoadQuadTree::kMinSplitWidth) ||
        depth >= RoadQuadTree::kMaxDepth)
    {
        node.mTriangles = std::move(triangles);
        return;
    }
    const float cx = 0.5f * (b.mMinX + b.mMaxX), cy = 0.5f * (b.mMinY + b.mMaxY);
    AABB2 quads[4];
    std::vector<const RoadTriangle*> inside[4];
    bool separates = false;
    for (int q = 0; q < 4; ++q)
    {
        AABB2& quad = quads[q];
        quad.mMinX = (q & 1) ? cx : b.mMinX;
        quad.mMaxX = (q & 1) ? b.mMaxX : cx;
        quad.mMinY = (q & 2) ? cy : b.mMinY;
        quad.mMaxY = (q & 2) ? b.mMaxY : cy;
        for (const RoadTriangle* t : triangles)
        {
            const AABB2 box = TriangleBox(*t);
            // The uneven comparisons follow QueryNode, where a point on the centre line belongs to
            // the upper quadrant. With x from 0 to 8 and the centre at 4, a triangle spanning 2 to
            // 4 goes to both sides, since its corner at 4 is looked up on the right; one spanning
            // 4 to 6 goes to the right alone.
            if (box.mMaxX >= quad.mMinX && quad.mMaxX > box.mMinX && box.mMaxY >= quad.mMinY && quad.mMaxY > box.mMinY)
                inside[q].push_back(t);
        }
        separates = separates || inside[q].size() < triangles.size();
    }
    // A split that leaves every triangle in every quadrant gains nothing and
    // would copy the lists four times a level; and the tree has a ceiling.
    if (!separates || nodes >= RoadQuadTree::kMaxNodes)
    {
        node.mTriangles = std::move(triangles);
        return;
    }
    // A node that splits hands its triangles to its children and keeps none itself.
    for (int q = 0; q < 4; ++q)
    {
        if (inside[q].empty())
            continue;
        auto child = std::make_shared<RoadQuadTreeNode>();
        child->mBounds = quads[q];
        // Counted before the recursion, since one counter serves the whole tree and the subtree
        // must see it up to date.
        ++nodes;
        BuildNode(*child, std::move(inside[q]), depth + 1, nodes);
        node.mChildren[q] = std::move(child);
    }
}

// The root's upper edges belong to it (nothing lies beyond them), and so do
// the upper edges of the quadrants that share them.
bool QueryNode(const RoadQuadTreeNode& node, float x, float z, bool closedX, bool closedY)
{
    const AABB2& b = node.mBounds;
    if (!(b.mMinX <= x && (x < b.mMaxX || (closedX && x == b.mMaxX))))
        return false;
    if (!(b.mMinY <= z && (z < b.mMaxY || (closedY && z == b.mMaxY))))
        return false;
    for (const RoadTriangle* t : node.mTriangles)
        if (RoadQuadTree::InTriangle(*t, x, z))
            return true;
    // Sibling quadrants share no point, so at most one child gets past its bounds test and the
    // query walks a single path down.
    for (int q = 0; q < 4; ++q)
        if (node.mChildren[q] && QueryNode(*node.mChildren[q], x, z, closedX && (q & 1), closedY && (q & 2)))
            return true;
    return false;
}

size_t CountNodesBelow(const RoadQuadTreeNode& node)
{
    size_t n = 1;
    for (const auto& child : node.mChildren)
        if (child)
            n += CountNodesBelow(*child);
    return n;
}

// Counts levels including this node: a lone root gives 1, and a tree split down to kMaxDepth gives
// 17.
int DepthBelow(const RoadQuadTreeNode& node)
{
    int d = 0;
    for (const auto& child : node.mChildren)
        if (child)
            d = std::max(d, DepthBelow(*child));
    return d + 1;
}
} // namespace

// Appends without clearing out, so the triangles of several roads can share one list. World z is
// stored as y.
void RoadQuadTree::CollectTriangles(const SplineVB& road, std::vector<RoadTriangle>& out)
{
    for (int s = 0; s < SplineVB::NumStrips; ++s)
    {
        const std::vector<SplineVertex>& v = road.mStrips[s].mVertices;
        const bool list = s == SplineVB::Corners || s == SplineVB::EndCaps;
        const size_t n = v.size();
        auto add = [&](size_t a, size_t b, size_t c) {
            out.push_back(RoadTriangle{{Vector2(v[a].mPos.x, v[a].mPos.z), Vector2(v[b].mPos.x, v[b].mPos.z),
                                        Vector2(v[c].mPos.x, v[c].mPos.z)}});
        };
        // Comparing k + 2 with n, instead of k with n - 2, keeps an empty strip from wrapping the
        // unsigned size.
        if (list)
            for (size_t k = 0; k + 2 < n; k += 3)
                add(k, k + 1, k + 2);
        else
            for (size_t i = 0; i + 2 < n; ++i)
                add(i, i + 1, i + 2);
    }
}

void RoadQuadTree::Build(const std::vector<RoadTriangle>& triangles)
{
    auto root = std::make_shared<RoadQuadTreeNode>();
    std::vector<const RoadTriangle*> all;
    all.reserve(triangles.size());
    for (const RoadTriangle& t : triangles)
    {
        // A triangle with a point that is not a finite number is on no road.
        bool finite = true;
        for (const Vector2& p : t.mPoints)
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        if (!finite)
            continue;
        all.push_back(&t);
        for (const Vector2& p : t.mPoints)
            root->mBounds.Extend(p);
    }
    // The root counts as the first node. With no usable triangle its bounds stay inverted, so
    // every query fails at the root.
    size_t nodes = 1;
    BuildNode(*root, std::move(all), 0, nodes);
    mRoot = std::move(root);
}

bool RoadQuadTree::InTriangle(const RoadTriangle& t, float x, float z)
{
    return PointInTriangle2D(Vector3(x, z, 0.0f), Vector3(t.mPoints[0].x, t.mPoints[0].y, 0.0f),
                             Vector3(t.mPoints[1].x, t.mPoints[1].y, 0.0f),
                             Vector3(t.mPoints[2].x, t.mPoints[2].y, 0.0f));
}

bool RoadQuadTree::IsOnRoad(float x, float z) const
{
    if (!mRoot || !std::isfinite(x) || !std::isfinite(z))
        return false;
    return QueryNode(*mRoot, x, z, true, true);
}

bool RoadQuadTree::IsOnRoadBruteForce(const std::vector<RoadTriangle>& triangles, float x, float z)
{
    if (!std::isfinite(x) || !std::isfinite(z))
        return false;
    for (const RoadTriangle& t : triangles)
        if (InTriangle(t, x, z))
            return true;
    return false;
}

size_t RoadQuadTree::CountNodes() const
{
    return mRoot ? CountNodesBelow(*mRoot) : 0;
}

int RoadQuadTree::Depth() const
{
    return mRoot ? DepthBelow(*mRoot) : 0;
}
