// The quadtree root: its fixed cells, where children are filed, and culling
// checked against a brute-force test of every node against the frustum.
#include "scenetestnodes.h"

#include "renderlib/scene/quadtreerootnode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <set>

namespace
{
float CellWidth(const QuadTreeNode* cell)
{
    return cell->mMaxX - cell->mMinX;
}

bool IsLeaf(const QuadTreeNode* cell)
{
    return cell->mChildren[0] == nullptr;
}

// A camera at the eye looking at the target, with a perspective of 60
// degrees and a far plane of 400.
RenderView Camera(const Vector3& eye, const Vector3& target)
{
    Matrix4 view, projection;
    Matrix4::LookAt(&view, eye, target - eye, {0, 1, 0});
    Matrix4::Perspective(&projection, 60.0f, 16.0f / 9.0f, 1.0f, 400.0f);
    return RenderView(projection, view);
}

std::set<SceneGraphNode*> Collected(QuadTreeRootNode& root, const RenderView& view)
{
    std::vector<RenderItem> items;
    root.Collect(nullptr, view, Matrix4::sIdentity, items, 0, 0);
    std::set<SceneGraphNode*> nodes;
    for (const RenderItem& item : items)
        nodes.insert(item.mNode);
    return nodes;
}

TEST(QuadTreeTest, TheTreeHasNineLevelsOverTheGroundPlane)
{
    QuadTreeRootNode root(HashedString("ROOT"));
    EXPECT_EQ(root.GetCellCount(), 87381u);
    const QuadTreeNode* cell = root.GetRootCell();
    EXPECT_EQ(cell->mMinX, -2056.0f);
    EXPECT_EQ(cell->mMaxZ, 2056.0f);
    // Child 0 holds the low x and low z quarter, grown by 8 on each side.
    const QuadTreeNode* child0 = cell->mChildren[0];
    EXPECT_EQ(child0->mMinX, -2056.0f);
    EXPECT_EQ(child0->mMaxX, 8.0f);
    EXPECT_EQ(cell->mChildren[1]->mMinX, -8.0f);
    EXPECT_EQ(cell->mChildren[2]->mMinZ, -8.0f);
    int levels = 1;
    while (!IsLeaf(cell))
    {
        cell = cell->mChildren[3];
        ++levels;
    }
    EXPECT_EQ(levels, 9);
    EXPECT_EQ(CellWidth(cell), 32.0f);
    EXPECT_EQ(cell->mMaxX, 2056.0f);
}

TEST(QuadTreeTest, ANodeSitsInTheDeepestCellHoldingItAndAStraddlingOneHigher)
{
    QuadTreeRootNode root(HashedString("ROOT"));
    TestNode inside("INSIDE"), straddling("STRADDLING"), far("FAR"), fresh("FRESH");
    inside.Place(100, 0, 100);
    inside.mHalfSize = {1, 1, 1};
    // Wider than the 8-unit overlap on both sides of x = 0.
    straddling.Place(0, 0, 100);
    straddling.mHalfSize = {10, 1, 1};
    far.Place(5000, 0, 0);
    for (TestNode* n : {&inside, &straddling, &far})
    {
        n->mOpaque = true;
        root.AddChild(n, false);
    }
    root.AddChild(&fresh, false);
    // Until the next collect a node sits where its bounds at filing put it:
    // empty bounds fit the first leaf.
    QuadTreeNode* first = root.GetRootCell();
    while (!IsLeaf(first))
        first = first->mChildren[0];
    EXPECT_EQ(fresh.GetQuadTreeInfo(), first);
    EXPECT_EQ(root.GetMovedCount(), 4u);

    root.ReinsertMovedNodes(Matrix4::sIdentity);
    EXPECT_EQ(root.GetMovedCount(), 0u);
    EXPECT_TRUE(IsLeaf(inside.GetQuadTreeInfo()));
    EXPECT_EQ(straddling.GetQuadTreeInfo(), root.GetRootCell());
    EXPECT_EQ(far.GetQuadTreeInfo(), root.GetRootCell());
    EXPECT_TRUE(IsLeaf(fresh.GetQuadTreeInfo())) << "a point at the origin fits a leaf";

    // A move re-files the node at the next collect, however often it moved.
    inside.Place(-300, 0, 40);
    inside.Place(-310, 0, 40);
    EXPECT_EQ(root.GetMovedCount(), 1u);
    root.ReinsertMovedNodes(Matrix4::sIdentity);
    const QuadTreeNode* cell = inside.GetQuadTreeInfo();
    EXPECT_TRUE(cell->mMinX <= -311 && cell->mMaxX >= -309);

    // Leaving the root takes the node out of its cell and the moved set.
    inside.Place(0, 0, 0);
    EXPECT_TRUE(root.RemoveChild(&inside));
    EXPECT_EQ(inside.GetQuadTreeInfo(), nullptr);
    EXPECT_EQ(root.GetMovedCount(), 0u);
}

TEST(QuadTreeTest, ANodeMovedWithinItsCellIsFiledLastThereAsARefilingDoes)
{
    QuadTreeRootNode root(HashedString("ROOT"));
    TestNode a("A"), b("B");
    a.Place(100, 0, 100);
    b.Place(101, 0, 101);
    root.AddChild(&a, false);
    root.AddChild(&b, false);
    root.ReinsertMovedNodes(Matrix4::sIdentity);
    QuadTreeNode* cell = a.GetQuadTreeInfo();
    ASSERT_EQ(b.GetQuadTreeInfo(), cell);
    const std::vector<SceneGraphNode*> filed = cell->mSceneGraphNodes;
    ASSERT_EQ(filed.size(), 2u);
    // The last one moved a little: the cell's order stays.
    SceneGraphNode* last = filed[1];
    static_cast<TestNode*>(last)->Place(102, 0, 102);
    root.ReinsertMovedNodes(Matrix4::sIdentity);
    EXPECT_EQ(cell->mSceneGraphNodes, filed);
    // The first one moved a little: it goes to the end of the same cell.
    static_cast<TestNode*>(filed[0])->Place(99, 0, 99);
    root.ReinsertMovedNodes(Matrix4::sIdentity);
    EXPECT_EQ(cell->mSceneGraphNodes, (std::vector<SceneGraphNode*>{filed[1], filed[0]}));
}

TEST(QuadTreeTest, AFarNodeStaysInTheRootCellAndIsCulledByItsOwnBounds)
{
    QuadTreeRootNode root(HashedString("ROOT"));
    TestNode ahead("AHEAD"), aside("ASIDE");
    ahead.Place(3000, 0, 0);
    aside.Place(0, 0, 3000);
    for (TestNode* n : {&ahead, &aside})
    {
        n->mOpaque = true;
        n->mHalfSize = {2, 2, 2};
        root.AddChild(n, false);
    }
    // Looking along +x from near the middle: the root cell is in view.
    Matrix4 view, projection;
    Matrix4::LookAt(&view, {0, 5, 0}, {1, 0, 0}, {0, 1, 0});
    Matrix4::Perspective(&projection, 60.0f, 16.0f / 9.0f, 1.0f, 5000.0f);
    const std::set<SceneGraphNode*> seen = Collected(root, RenderView(projection, view));
    EXPECT_EQ(ahead.GetQuadTreeInfo(), root.GetRootCell());
    EXPECT_EQ(aside.GetQuadTreeInfo(), root.GetRootCell());
    EXPECT_EQ(seen, (std::set<SceneGraphNode*>{&ahead}));
    // From past the tree's extent, looking away from it: the root cell is out
    // of view, the node in front still collects.
    Matrix4::LookAt(&view, {2900, 5, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(Collected(root, RenderView(projection, view)), (std::set<SceneGraphNode*>{&ahead}));
}

TEST(QuadTreeTest, AHiddenChildIsSkippedWithoutBeingAsked)
{
    QuadTreeRootNode root(HashedString("ROOT"));
    TestNode shown("SHOWN"), hidden("HIDDEN");
    for (TestNode* n : {&shown, &hidden})
    {
        n->mOpaque = true;
        n->Place(0, 0, -20);
        root.AddChild(n, false);
    }
    hidden.SetHidden(true);
    const std::set<SceneGraphNode*> seen = Collected(root, Camera({0, 5, 0}, {0, 0, -20}));
    EXPECT_EQ(seen, (std::set<SceneGraphNode*>{&shown}));
    EXPECT_EQ(hidden.mCollects, 0);
    EXPECT_EQ(shown.mCollects, 1);
}

// The cell a descent through the stored boxes files the bounds in: the
// first child holding them at each level, the root cell when it does not.
const QuadTreeNode* DescendStoredCells(const QuadTreeNode* cell, const AABB& bounds)
{
    if (!cell->Holds(bounds))
        return cell;
    for (bool deeper = true; deeper && !IsLeaf(cell);)
    {
        deeper = false;
        for (const QuadTreeNode* child : cell->mChildren)
            if (child->Holds(bounds))
            {
                cell = child;
                deeper = true;
                break;
            }
    }
    return cell;
}

TEST(QuadTreeTest, TheCellFoundByLevelIsTheOneTheStoredBoxesGive)
{
    QuadTreeRootNode root(HashedString("ROOT"));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-2100.0f, 2100.0f), size(0.0f, 40.0f);
    // Random boxes, then boxes whose sides lie exactly on cell edges (multiples
    // of 8, where overlapping children both hold them), empty and NaN bounds.
    std::vector<AABB> boxes;
    for (int i = 0; i < 20000; ++i)
    {
        const Vector3 at(place(random), 0.0f, place(random)), half(size(random), 1.0f, size(random));
        boxes.emplace_back(at - half, at + half);
    }
    std::uniform_int_distribution<int> edge(-260, 260), span(0, 6);
    for (int i = 0; i < 20000; ++i)
    {
        const float x = 8.0f * float(edge(random)), z = 8.0f * float(edge(random));
        boxes.emplace_back(Vector3(x, 0, z),
                           Vector3(x + 8.0f * float(span(random)), 1, z + 8.0f * float(span(random))));
    }
    boxes.push_back(AABB::Empty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    boxes.emplace_back(Vector3(nan, 0, 0), Vector3(1, 1, 1));
    for (const AABB& box : boxes)
        ASSERT_EQ(root.FindCell(box), DescendStoredCells(root.GetRootCell(), box))
            << box.min.x << ", " << box.min.z << " .. " << box.max.x << ", " << box.max.z;
}

TEST(QuadTreeTest, CullingMatchesABruteForceTestOverRandomNodesAndViews)
{
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> place(-2200.0f, 2200.0f), height(0.0f, 8.0f), size(0.0f, 30.0f),
        unit(-1.0f, 1.0f);
    QuadTreeRootNode root(HashedString("ROOT"));
    std::vector<std::unique_ptr<TestNode>> nodes;
    for (int i = 0; i < 4000; ++i)
    {
        auto node = std::make_unique<TestNode>("N");
        node->mOpaque = true;
        // Within the cells' height range, so the cell test never decides alone.
        node->mHalfSize = {size(random), 1.0f, size(random)};
        node->Place(place(random), height(random), place(random));
        node->SetHidden(i % 17 == 0);
        root.AddChild(node.get(), false);
        nodes.push_back(std::move(node));
    }
    for (int round = 0; round < 40; ++round)
    {
        const Vector3 eye(unit(random) * 1800.0f, 20.0f + 100.0f * (unit(random) + 1.0f), unit(random) * 1800.0f);
        const Vector3 target(eye.x + unit(random) * 300.0f, 0.0f, eye.z + unit(random) * 300.0f);
        const RenderView view = Camera(eye, target);
        // Some nodes move between views and are re-filed by the collect.
        for (int m = 0; m < 200; ++m)
            nodes[random() % nodes.size()]->Place(place(random), height(random), place(random));
        const std::set<SceneGraphNode*> seen = Collected(root, view);
        std::set<SceneGraphNode*> expected;
        for (const auto& node : nodes)
            if (!node->IsHidden() && view.mFrustum.IntersectsBox(node->GetCachedBounds()))
                expected.insert(node.get());
        EXPECT_EQ(seen, expected) << "round " << round;
        EXPECT_FALSE(expected.empty()) << "round " << round << " looks at nothing";
    }
}
} // namespace
