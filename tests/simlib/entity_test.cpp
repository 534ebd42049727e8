/*
 * Checks single entities and their trees against a fake simulation: component order, parent links,
 * retirement, scene nodes, sleep, picking and debug text. Retiring only queues an entity and its
 * descendants; the next step of the simulation purges them and announces each GUID, which the fake
 * records for comparison. Anything needed after that step, such as a GUID, therefore has to be
 * read before it. Several tests also move the step number, because an entity treats sleep changes
 * differently in the step it was attached.
 */
#include "fakes.h"

#include <gtest/gtest.h>

namespace
{
struct EntityTest : ::testing::Test
{
    void SetUp() override { RegisterFakeTypes(sim.mManager); }
    FakeSim sim;
    // Refers into sim, so it must stay declared after it.
    EntityManager& em = sim.mManager;
};

// A pickable that hits everything.
struct AlwaysHit : IPickable
{
    bool HitTest(uint8_t, float, float, Vector3& p) override
    {
        p = Vector3(0, 0, 0);
        return true;
    }
    void GetBounds(AABB& out) const override { out = AABB(Vector3(-1, -1, -1), Vector3(1, 1, 1)); }
    // The same for every pick, so two overlapping entities tie and only their order can decide
    // between them.
    float GetPickDepth() const override { return 2.0f; }
};
} // namespace

TEST_F(EntityTest, ANewEntityHasTheInitialValues)
{
    Entity e;
    // This entity was not made by a manager, which is what hands out GUIDs, so it still has the
    // all-ones value.
    EXPECT_EQ(e.GetGUID(), 0xFFFFFFFFu);
    EXPECT_EQ(e.GetPrefab().GetHash(), 0u);
    EXPECT_STREQ(e.GetPrefab().GetText(), "NOTSET");
    EXPECT_TRUE(e.IsVisible());
    EXPECT_TRUE(e.CanSleep());
    EXPECT_TRUE(e.IsClickable());
    EXPECT_FALSE(e.IsSleeping());
    EXPECT_EQ(e.GetPosition(), Vector3(0, 0, 0));
    AABB box;
    e.GetAABB(box);
    EXPECT_TRUE(box.IsEmpty());
    EXPECT_EQ(e.GetPickDepth(), FLT_MAX);
    EXPECT_EQ(e.GetWorldMatrix().m[0], 1.0f);
}

TEST_F(EntityTest, ComponentsStaySortedByTypeAndSameTypeReplacesInPlace)
{
    Entity e;
    CompC c;
    CompA a;
    CompB b1, b2;
    // Added as C, A, B but expected as A, B, C, so the order comes from the type and not from the
    // time of adding.
    e.AddComponent(&c);
    e.AddComponent(&a);
    e.AddComponent(&b1);
    ASSERT_EQ(e.GetComponents().size(), 3u);
    EXPECT_EQ(e.GetComponents()[0], &a);
    EXPECT_EQ(e.GetComponents()[1], &b1);
    EXPECT_EQ(e.GetComponents()[2], &c);
    e.AddComponent(&b2);
    EXPECT_EQ(e.GetComponents().size(), 3u);
    // b2 takes the slot of b1: the count stays at 3 and lookup by type finds the newer one.
    EXPECT_EQ(e.GetComponent(CompB::ComponentID()), &b2);
    EXPECT_EQ(b2.GetEntity(), &e);
    EXPECT_EQ(e.GetComponent(HashedString::FromHash(15)), nullptr);
}

TEST_F(EntityTest, SetParentRefusesCycles)
{
    Entity* a = em.CreateEntity();
    Entity* b = em.CreateEntity();
    Entity* c = em.CreateEntity();
    ASSERT_TRUE(b->SetParent(a));
    ASSERT_TRUE(c->SetParent(b));
    // The tree is a over b over c. Taking itself, its grandchild or its child as parent would each
    // close a loop, and a refused call must leave all links as they were.
    EXPECT_FALSE(a->SetParent(a));
    EXPECT_FALSE(a->SetParent(c));
    EXPECT_FALSE(a->SetParent(b));
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(c->GetParent(), b);
    EXPECT_EQ(b->GetChildren().size(), 1u);
    // Retire walks the (acyclic) tree and ends.
    const uint32_t last = c->GetGUID();
    a->Retire();
    // All three are queued at once, but they exist until the step. That is why the GUID of c was
    // saved first, as its pointer is of no use afterwards.
    EXPECT_EQ(em.GetPurgeCount(), 3u);
    sim.Step();
    EXPECT_EQ(em.GetEntityByGUID(last), nullptr);
}

TEST_F(EntityTest, RetireTakesEachEntityBeforeItsChildrenAndChildrenInOrder)
{
    // Made out of tree order, so GUID order is not the walk's order.
    Entity* b1 = em.CreateEntity();
    Entity* a2 = em.CreateEntity();
    Entity* root = em.CreateEntity();
    Entity* b = em.CreateEntity();
    Entity* a1 = em.CreateEntity();
    Entity* a = em.CreateEntity();
    a->SetParent(root);
    b->SetParent(root);
    a1->SetParent(a);
    a2->SetParent(a);
    b1->SetParent(b);
    // The walk goes down before it goes sideways: root, then a with a1 and a2, then b with b1. The
    // GUIDs are copied now because the entities are gone when the list is compared.
    const std::vector<uint32_t> expected = {root->GetGUID(), a->GetGUID(), a1->GetGUID(),
                                            a2->GetGUID(),   b->GetGUID(), b1->GetGUID()};
    root->Retire();
    sim.Step();
    EXPECT_EQ(sim.mRemoved, expected);
    // A subtree retired first keeps its place; the walk from the root adds
    // only the others.
    Entity* top = em.CreateEntity();
    Entity* left = em.CreateEntity();
    Entity* right = em.CreateEntity();
    left->SetParent(top);
    right->SetParent(top);
    // right is queued by its own call. The walk from top then adds top and left but passes over
    // right, and the last call on left adds nothing.
    const std::vector<uint32_t> order = {right->GetGUID(), top->GetGUID(), left->GetGUID()};
    sim.mRemoved.clear();
    right->Retire();
    top->Retire();
    left->Retire();
    sim.Step();
    EXPECT_EQ(sim.mRemoved, order);
}

TEST_F(EntityTest, RetiringAParentChainThreeHundredThousandDeepPurgesItAll)
{
    // Deep enough that a walk using one level of recursion for each entity would be likely to
    // exhaust the call stack.
    constexpr int kDepth = 300000;
    std::vector<Entity*> chain;
    chain.reserve(kDepth);
    for (int i = 0; i < kDepth; ++i)
        chain.push_back(em.CreateEntity());
    // Linked from the deep end, so each new parent is still a root.
    for (int i = kDepth - 1; i > 0; --i)
        ASSERT_TRUE(chain[i]->SetParent(chain[i - 1]));
    em.AddComponent<CompA>(chain.back());
    sim.Step();
    // The chain was created from the top down with consecutive GUIDs, so removal number i must
    // announce first + i.
    const uint32_t first = chain.front()->GetGUID();
    chain.front()->Retire();
    EXPECT_EQ(em.GetPurgeCount(), static_cast<size_t>(kDepth));
    sim.Step();
    ASSERT_EQ(sim.mRemoved.size(), static_cast<size_t>(kDepth));
    // FAIL leaves the test at the first mismatch, where an EXPECT could print up to 300000
    // failures.
    for (int i = 0; i < kDepth; ++i)
        if (sim.mRemoved[i] != first + i)
            FAIL() << "removal " << i << " announced GUID " << sim.mRemoved[i];
    EXPECT_TRUE(em.GetEntities().empty());
    EXPECT_EQ(em.GetEntityPool().GetCurrent(), 0u);
    EXPECT_EQ(CompA::sLive, 0);
}

TEST_F(EntityTest, PurgedChildrenLeaveTheirParentsInOrderWhenEitherGoesFirst)
{
    // A parent that stays, and a parent whose children are retired before it.
    Entity* stays = em.CreateEntity();
    Entity* goes = em.CreateEntity();
    stays->CreateWorldNode();
    goes->CreateWorldNode();
    std::vector<Entity*> kept, dropped;
    // Children 0 to 4 go under stays and child 5 under goes. Of these, 0, 2 and 4 are kept while
    // 1, 3 and 5 are retired, so stays loses children from between others that remain.
    for (int i = 0; i < 6; ++i)
    {
        Entity* child = em.CreateEntity();
        child->CreateWorldNode();
        child->SetParent(i < 5 ? stays : goes);
        (i < 5 && i % 2 == 0 ? kept : dropped).push_back(child);
    }
    Entity* last = em.CreateEntity(); // goes after its parent
    last->CreateWorldNode();
    last->SetParent(goes);
    sim.Step();
    for (Entity* child : dropped)
        child->Retire();
    // Child 5 is already queued and so leaves before goes, while last is added by this walk and
    // leaves after it. Both orders of unlinking are covered.
    goes->Retire();
    sim.Step();
    // Only the kept children are left, in order, with their nodes.
    EXPECT_EQ(stays->GetChildren(), kept);
    auto* node = static_cast<NullSceneNode*>(stays->GetWorldNode());
    ASSERT_EQ(node->GetChildren().size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(node->GetChildren()[i], kept[i]->GetWorldNode());
    // The node of goes has left the world root as well, and the nodes of its children were not
    // moved there in its place.
    EXPECT_EQ(sim.mWorldRoot.GetChildren(), std::vector<NullSceneNode*>{node});
    EXPECT_EQ(em.GetEntities().size(), 1u + kept.size());
}

TEST_F(EntityTest, SetParentMovesNodesAndTellsComponents)
{
    Entity* parent = em.CreateEntity();
    Entity* child = em.CreateEntity();
    parent->CreateWorldNode();
    child->CreateWorldNode();
    CompA* a = em.AddComponent<CompA>(child);
    auto* node = static_cast<NullSceneNode*>(child->GetWorldNode());
    EXPECT_EQ(node->GetParent(), &sim.mWorldRoot);
    child->SetParent(parent);
    EXPECT_EQ(node->GetParent(), parent->GetWorldNode());
    EXPECT_EQ(a->mLastParent, parent);
    // A root set to no parent still goes under the world root and is told.
    child->SetParent(nullptr);
    EXPECT_EQ(node->GetParent(), &sim.mWorldRoot);
    // One call came for the new parent and one for its removal; the second passed null, which
    // replaces the parent remembered before.
    EXPECT_EQ(a->mParentChanges, 2);
    EXPECT_EQ(a->mLastParent, nullptr);
}

TEST_F(EntityTest, SleepAnnouncesOnlyChangesAfterTheAttachStep)
{
    Entity* e = em.CreateEntity();
    CompA* a = em.AddComponent<CompA>(e);
    e->SetSleeping(true);
    e->SetSleeping(true); // attach step: both run
    EXPECT_EQ(a->mSleeps, 2);
    // Moves past the step in which the entity was attached. It is asleep already, so from here a
    // repeated request changes nothing and is not announced, and the two events are those of the
    // calls above.
    sim.mStepNumber = 5;
    e->SetSleeping(true);
    EXPECT_EQ(a->mSleeps, 2);
    EXPECT_EQ(sim.mEvents.size(), 2u);
    e->SetSleeping(false);
    EXPECT_EQ(a->mWakes, 1);
    EXPECT_EQ(sim.mEvents.back(), "entitywake:" + std::to_string(e->GetGUID()));
}

TEST_F(EntityTest, VisibilityAndSleepDecideTheNodesHiddenFlag)
{
    Entity* e = em.CreateEntity();
    e->CreateWorldNode();
    e->CreateUINode();
    EXPECT_EQ(static_cast<NullSceneNode*>(e->GetUINode())->GetRenderLayer(), 6u);
    e->SetVisible(false);
    // Leaves the attach step, so the calls below act only where the sleep state really changes.
    sim.mStepNumber = 1;
    e->SetSleeping(true);
    e->SetSleeping(false); // waking an invisible entity leaves the nodes hidden
    EXPECT_TRUE(e->GetWorldNode()->IsHidden());
    EXPECT_TRUE(e->GetUINode()->IsHidden());
    e->SetSleeping(true);
    // The hidden flag follows the last call and is not worked out from both states, so making the
    // entity visible shows its nodes even while it sleeps.
    e->SetVisible(true); // shows the nodes of an asleep entity
    EXPECT_FALSE(e->GetWorldNode()->IsHidden());
    Entity* child = em.CreateEntity();
    child->SetParent(e);
    e->SetVisible(false);
    // The child was never hidden itself; the answer comes through its parent.
    EXPECT_FALSE(child->IsVisible());
}

TEST_F(EntityTest, PickUIPrefersTheLaterChildAndNoClickHidesASubtree)
{
    AlwaysHit hit;
    Entity* root = em.CreateEntity();
    Entity* first = em.CreateEntity();
    Entity* second = em.CreateEntity();
    first->SetParent(root);
    second->SetParent(root);
    first->SetPickable(&hit);
    second->SetPickable(&hit);
    // Both children are hit at equal depth, so the one added later wins. Tagging it lets the pick
    // fall through to first, and tagging the root shuts out both.
    EXPECT_EQ(root->PickUI(1, 1), second);
    second->GetTags().AddTag(HashedString("NOCLICK"));
    EXPECT_EQ(root->PickUI(1, 1), first);
    root->GetTags().AddTag(HashedString("NOCLICK"));
    EXPECT_EQ(root->PickUI(1, 1), nullptr);
}

TEST_F(EntityTest, DebugStringListsIdentityParentAndComponents)
{
    Entity* parent = em.CreateEntity();
    Entity* e = em.CreateEntity();
    e->SetName("rock");
    e->SetPrefabName("rocks");
    StringBuilder text;
    e->GetDebugString(text);
    // Two entities were made, with GUIDs from 100000 on, so the second has 100001. Without a
    // parent there is no Parent line.
    EXPECT_STREQ(text.GetString(), "GUID:100001 Name: rock Tags: \nPrefab: rocks\n");
    e->SetParent(parent);
    em.AddComponent<CompA>(e);
    StringPool names;
    sStringPool = &names; // tag texts come from the pool
    e->GetTags().AddTag(HashedString("big"));
    StringBuilder full;
    e->GetDebugString(full);
    // The pool is a local object, so the global is cleared as soon as the text has been built.
    sStringPool = nullptr;
    EXPECT_STREQ(full.GetString(), "GUID:100001 Name: rock Tags: big \nPrefab: rocks\nParent:100000\nFake: fake\n");
}
