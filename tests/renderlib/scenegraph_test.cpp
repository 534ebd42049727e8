// Scene graph nodes: the sort key, the collect pass, the sort, and the tree's
// links and bounds.
#include "scenetestnodes.h"

#include "renderlib/scene/scenegraphrenderer.h"

#include "systemlib/logger.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Returns the items in collect order, not sorted. They point back at their nodes, so the tree must
// outlive the result.
std::vector<RenderItem> CollectAll(SceneGraphNode& root, const Matrix4& view = Matrix4::sIdentity)
{
    std::vector<RenderItem> items;
    root.Collect(nullptr, RenderView(Matrix4::sIdentity, view), Matrix4::sIdentity, items, 0, 0);
    return items;
}

// The distance ahead is divided by 250, scaled to 32 bits, and only the top 14 are kept. At z =
// -62.5 that is 0.25, and 0.25 * 16384 = 4096. Points behind the camera give 0, and 250 or more
// stays at 16383 instead of wrapping round to a near depth.
TEST(SortKeyTest, DepthIsTheDistanceAheadOver250InTheTop14BitsOf32)
{
    struct Case
    {
        float z;
        uint32_t depth;
    };
    // The camera looks down -z from the origin.
    const Case cases[] = {
        {10.0f, 0},      // behind the camera
        {0.0f, 0},       // at the camera
        {-62.5f, 4096},  // a quarter of the range
        {-125.0f, 8192}, // half
        {-249.99f, 16383}, {-250.0f, 16383}, {-1000.0f, 16383},
    };
    // The x and y offsets are not zero, to show that only the distance along the view direction
    // counts.
    for (const Case& c : cases)
        EXPECT_EQ(QuantiseDepth({3.0f, -7.0f, c.z}, Matrix4::sIdentity), c.depth) << c.z;
    // The view moves the camera: 100 units back along +z puts the origin 100 ahead.
    Matrix4 view;
    Matrix4::Translation(&view, 0, 0, -100.0f);
    // 100 / 250 is 0.4, and 0.4 * 16384 = 6553.6, which the shift cuts to 6553.
    EXPECT_EQ(QuantiseDepth({0, 0, 0}, view), static_cast<uint32_t>(100.0 / 250.0 * 4294967296.0) >> 18);
}

// In the high word the layer starts at bit 28, transparency is bit 27, sort order fills bits 24 to
// 26 and depth bits 10 to 23. The low word has the final offset from bit 16 and the sort id in the
// low 16 bits. At half range the opaque case gives 0x32000000 | 8192 << 10 = 0x32800000. A
// transparent key has its low 24 bits inverted, giving 0x3A7FFFFF, so farther items get smaller
// keys.
TEST(SortKeyTest, TheKeyHoldsLayerTransparencySortOrderDepthFinalOffsetAndSortId)
{
    struct Case
    {
        const char* name;
        uint32_t layer;
        bool transparent;
        uint32_t sortOrder;
        uint8_t finalOffset;
        uint16_t sortId;
        float z;
        uint32_t keyHi, keyLo;
    };
    // Values too wide for their field are masked so that they can't spill into the next one: layer
    // 8 becomes 0, sort order 9 becomes 1 and final offset 13 becomes 5.
    const Case cases[] = {
        {"opaque, half range", 3, false, 2, 5, 0x1234, -125.0f, 0x32000000u | (8192u << 10), 0x00051234u},
        {"transparent, half range", 3, true, 2, 5, 0x1234, -125.0f, (0x3A000000u | (8192u << 10)) ^ 0xFFFFFFu,
         0x00051234u},
        {"transparent at depth 0", 6, true, 0, 0, 1, 5.0f, 0x68FFFFFFu, 0x00000001u},
        {"opaque at depth 0", 6, false, 0, 0, 1, 5.0f, 0x60000000u, 0x00000001u},
        {"layer 8 keys as layer 0", 8, false, 1, 0, 9, -250.0f, 0x01000000u | (16383u << 10), 0x00000009u},
        {"only 3 bits of sort order and final offset", 1, false, 9, 13, 0, 0.0f, 0x11000000u, 0x00050000u},
    };
    for (const Case& c : cases)
    {
        TestNode node;
        node.mOpaque = !c.transparent;
        node.mTransparent = c.transparent;
        node.mSortOrder = c.sortOrder;
        node.SetLayer(c.layer);
        node.SetFinalOffset(c.finalOffset);
        node.SetSortId(c.sortId);
        node.Place(1.0f, 2.0f, c.z);
        const std::vector<RenderItem> items = CollectAll(node);
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(items[0].mKeyHi, c.keyHi) << c.name;
        EXPECT_EQ(items[0].mKeyLo, c.keyLo) << c.name;
        EXPECT_EQ(items[0].mPosition.z, c.z) << c.name;
        EXPECT_EQ(items[0].mNode, &node) << c.name;
    }
}

// Children under an emitting node draw as part of it. They take over its high word, whatever their
// own layer, transparency or depth, and only the sort id orders them within the group.
TEST(CollectTest, TheFirstEmittingNodeFixesTheKeyOfItsSubtreeAndEachPutsItsSortIdIn)
{
    TestNode entity("ENT"), spriteA("A"), spriteB("B"), bare("BARE"), own("OWN");
    entity.mOpaque = true;
    entity.SetLayer(2);
    entity.SetSortId(100);
    entity.Place(0, 0, -125);
    // Layer, transparency and depth all differ from the entity's, so a sprite that made its own
    // key could not match by chance.
    for (TestNode* sprite : {&spriteA, &spriteB})
    {
        sprite->mTransparent = true;
        sprite->SetLayer(5);
        sprite->Place(0, 0, -200);
    }
    spriteA.SetSortId(7);
    spriteB.SetSortId(3);
    entity.AddChild(&spriteA, false);
    entity.AddChild(&spriteB, false);
    // A node that emits nothing leaves its children to make their own keys.
    own.mOpaque = true;
    own.SetLayer(4);
    bare.AddChild(&own, false);
    entity.AddChild(&bare, false);

    const std::vector<RenderItem> items = CollectAll(entity);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].mNode, &entity);
    EXPECT_EQ(items[1].mNode, &spriteA);
    EXPECT_EQ(items[2].mNode, &spriteB);
    EXPECT_EQ(items[3].mNode, &own);
    // The sprites share the entity's layer, transparency and depth.
    EXPECT_EQ(items[1].mKeyHi, items[0].mKeyHi);
    EXPECT_EQ(items[2].mKeyHi, items[0].mKeyHi);
    EXPECT_EQ(items[1].mKeyLo, 7u);
    EXPECT_EQ(items[2].mKeyLo, 3u);
    // The top four bits hold the layer: 2 from the entity, not the 4 set on the node itself.
    EXPECT_EQ(items[3].mKeyHi >> 28, 2u) << "inherited from the entity through the bare node";
    // The world matrix is the parent's times the local.
    EXPECT_EQ(items[1].mPosition.z, -325.0f);
}

TEST(CollectTest, AHiddenNodeHidesItsWholeSubtree)
{
    TestNode root("ROOT"), hidden("HIDDEN"), child("CHILD"), grandchild("GRANDCHILD"), sibling("SIBLING");
    for (TestNode* n : {&hidden, &child, &grandchild, &sibling})
        n->mOpaque = true;
    root.AddChild(&hidden, false);
    hidden.AddChild(&child, false);
    child.AddChild(&grandchild, false);
    root.AddChild(&sibling, false);
    hidden.SetHidden(true);
    const std::vector<RenderItem> items = CollectAll(root);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mNode, &sibling);
    // The collect pass never reached the child; it was not merely filtered out afterwards.
    EXPECT_EQ(child.mCollects, 0);
}

TEST(CollectTest, ANodeThatDoesNotInheritStandsAloneAndDrawsWithTheIdentity)
{
    TestNode parent("P"), child("C");
    child.mOpaque = true;
    parent.Place(100, 0, 0);
    child.Place(5, 0, 0);
    child.SetInheritTransform(false);
    parent.AddChild(&child, false);
    const std::vector<RenderItem> items = CollectAll(parent);
    ASSERT_EQ(items.size(), 1u);
    // With inheritance the parent's 100 would be added and x would be 105.
    EXPECT_EQ(items[0].mPosition.x, 5.0f);
    EXPECT_EQ(child.GetWorldTransform().m[3], 5.0f);
}

TEST(SortTest, ItemsSortByTheUnsignedKeyAndEqualKeysKeepTheirCollectOrder)
{
    std::vector<RenderItem> items;
    const uint64_t keys[] = {0x3000000000000001ull, 0x2000000000000005ull, 0x3000000000000001ull,
                             0x0800000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0x2000000000000005ull,
                             0x3000000000000000ull, 0x3000000000000001ull};
    // The low word comes first in RenderItem, then the high word.
    for (uint64_t key : keys)
        items.push_back({uint32_t(key), uint32_t(key >> 32), Matrix4::sIdentity, {}, nullptr});
    std::vector<SortEntry> order;
    SortRenderItems(items, order);
    // Index 3 has the smallest key. 1 and 5 are equal and keep their order, then 6 comes before 0,
    // 2 and 7 by the low word alone, and 4 is last.
    const uint32_t expected[] = {3, 1, 5, 6, 0, 2, 7, 4};
    ASSERT_EQ(order.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(order[i].mIndex, expected[i]) << i;
}

// Near opaque items first lets the depth test reject what they hide, while blending needs the far
// transparent ones drawn first. One ascending sort gives both, because the depth in transparent
// keys is inverted.
TEST(SortTest, LayerFirstThenOpaqueBeforeTransparentThenNearOpaqueAndFarTransparentFirst)
{
    // The root emits nothing, so every child makes its own key; an emitting root would give them
    // all the same layer and depth.
    TestNode root("ROOT");
    // The tree keeps raw pointers, so each node is allocated separately and stays put when the
    // vector grows.
    std::vector<std::unique_ptr<TestNode>> nodes;
    struct Placed
    {
        const char* name;
        uint32_t layer;
        bool transparent;
        float z;
    };
    const Placed placed[] = {{"L3 transparent near", 3, true, -10}, {"L3 opaque far", 3, false, -200},
                             {"L2 transparent far", 2, true, -240}, {"L3 transparent far", 3, true, -200},
                             {"L3 opaque near", 3, false, -10},     {"L2 opaque near", 2, false, -1}};
    for (const Placed& s : placed)
    {
        nodes.push_back(std::make_unique<TestNode>(s.name));
        nodes.back()->mOpaque = !s.transparent;
        nodes.back()->mTransparent = s.transparent;
        nodes.back()->SetLayer(s.layer);
        nodes.back()->Place(0, 0, s.z);
        root.AddChild(nodes.back().get(), false);
    }
    const std::vector<RenderItem> items = CollectAll(root);
    std::vector<SortEntry> order;
    SortRenderItems(items, order);
    const char* expected[] = {"L2 opaque near", "L2 transparent far", "L3 opaque near",
                              "L3 opaque far",  "L3 transparent far", "L3 transparent near"};
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(static_cast<TestNode*>(items[order[i].mIndex].mNode)->mLabel, expected[i]) << i;
}

// The front is the end of the child list and the back is its start. Since equal keys keep their
// collect order, a child moved to the front comes after its siblings in the sorted result.
TEST(TreeTest, ChildrenMoveBetweenParentsAndAreReorderedByMoveToFrontAndBack)
{
    TestNode a("A"), b("B"), x("X"), y("Y"), z("Z");
    EXPECT_TRUE(a.AddChild(&x, false));
    EXPECT_TRUE(a.AddChild(&y, false));
    EXPECT_TRUE(a.AddChild(&z, true));
    EXPECT_EQ(a.GetChildren(), (std::vector<SceneGraphNode*>{&z, &x, &y}));
    z.MoveToFront();
    EXPECT_EQ(a.GetChildren(), (std::vector<SceneGraphNode*>{&x, &y, &z}));
    y.MoveToBack();
    EXPECT_EQ(a.GetChildren(), (std::vector<SceneGraphNode*>{&y, &x, &z}));
    // Adding to another parent takes it out of the first.
    EXPECT_TRUE(b.AddChild(&x, false));
    EXPECT_EQ(x.GetParent(), &b);
    EXPECT_EQ(a.GetChildren(), (std::vector<SceneGraphNode*>{&y, &z}));
    EXPECT_FALSE(a.RemoveChild(&x));
    b.MoveToBack(); // no parent: nothing
    {
        // A parent does not own its children: when this node goes out of scope, b lives on with no
        // parent.
        TestNode temporary("T");
        temporary.AddChild(&b, false);
        a.AddChild(&temporary, false);
    }
    // A destroyed node leaves its parent and frees its children.
    EXPECT_EQ(b.GetParent(), nullptr);
    EXPECT_EQ(a.GetChildren(), (std::vector<SceneGraphNode*>{&y, &z}));
}

TEST(TreeTest, ANodeCannotBecomeAChildOfItsOwnSubtree)
{
    Logger logger;
    logger.SetConsoleThreshold(100);
    // Points the global logger at a local object, so it must be set back to null before the test
    // returns.
    sLogger = &logger;
    TestNode a("A"), b("B"), c("C");
    a.AddChild(&b, false);
    b.AddChild(&c, false);
    // c is below a, so accepting this would close a loop that Collect would follow without end.
    // The check has to look at all ancestors, not just the direct parent.
    EXPECT_FALSE(c.AddChild(&a, false));
    EXPECT_FALSE(a.AddChild(&a, false));
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(c.GetChildren().size(), 0u);
    EXPECT_EQ(CollectAll(a).size(), 0u);
    sLogger = nullptr;
}

TEST(TreeTest, DirtyMarksReachUpToTheFirstDirtyAncestorAndBoundsUniteTheSubtree)
{
    TestNode a("A"), b("B"), c("C");
    a.AddChild(&b, false);
    b.AddChild(&c, false);
    c.Place(10, 0, 0);
    b.Place(0, 5, 0);
    c.mHalfSize = {1, 1, 1};
    // Clears every dirty mark and unites the boxes in world space. c is at (10, 5) with half size
    // 1, so it spans x 9 to 11 and y 4 to 6; the minimum x of 0 comes from the nodes above it.
    a.UpdateBounds(Matrix4::sIdentity);
    EXPECT_FALSE(a.IsBoundsDirty());
    EXPECT_FALSE(c.IsBoundsDirty());
    const AABB& bounds = a.GetCachedBounds();
    EXPECT_EQ(bounds.min.x, 0.0f);
    EXPECT_EQ(bounds.max.x, 11.0f);
    EXPECT_EQ(bounds.max.y, 6.0f);
    // A mark may stop at an ancestor that is already dirty, because everything above that one is
    // dirty too. All three are clean here, so it has to climb to the root.
    c.Place(20, 0, 0);
    EXPECT_TRUE(c.IsBoundsDirty());
    EXPECT_TRUE(b.IsBoundsDirty());
    EXPECT_TRUE(a.IsBoundsDirty());
    a.UpdateBounds(Matrix4::sIdentity);
    EXPECT_EQ(a.GetCachedBounds().max.x, 21.0f);
}
} // namespace
