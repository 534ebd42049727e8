/*
 * Drives the entity manager through the fake simulation to check how entities and components
 * enter, move between and leave its lists. A created entity can be found at once but waits in a
 * list of new entities until the post update takes it in and initialises it; retired ones are
 * purged in that same pass. While a removal is announced, the callback may itself create, retire
 * or attach, and many tests do this through the hooks of the fake. Most of them then check that
 * pools, lists and live counts have returned to zero. Sleeping decides which components are in the
 * awake lists and so get updates.
 */
#include "fakes.h"

#include <gtest/gtest.h>

namespace
{
struct EntityManagerTest : ::testing::Test
{
    void SetUp() override { RegisterFakeTypes(sim.mManager); }
    FakeSim sim;
    EntityManager& em = sim.mManager;
};

struct Unregistered : Component
{
    // The function has the same name as the type it returns, so the type needs the leading :: to
    // be found. Id 99 belongs to none of the types the fixture registers.
    static ::ComponentID ComponentID() { return HashedString::FromHash(99); }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "None"; }
};
} // namespace

TEST_F(EntityManagerTest, GUIDsStartAt100000AfterAReset)
{
    EXPECT_EQ(em.CreateEntity()->GetGUID(), 100000u);
    EXPECT_EQ(em.CreateEntity()->GetGUID(), 100001u);
    em.Reset();
    // The reset starts the numbering over and empties the lookup, so 100001 from before is no
    // longer found although 100000 is in use again.
    EXPECT_EQ(em.CreateEntity()->GetGUID(), 100000u);
    EXPECT_EQ(em.GetEntityByGUID(100001), nullptr);
}

TEST_F(EntityManagerTest, ANewEntityIsFoundAtOnceButUpdatedOnlyAfterThePostUpdate)
{
    Entity* e = em.CreateEntity();
    CompA* a = em.AddComponent<CompA>(e);
    // Asking again for a type the entity already has returns the existing component instead of
    // making a second.
    EXPECT_EQ(em.AddComponent<CompA>(e), a);
    EXPECT_EQ(em.GetEntityByGUID(e->GetGUID()), e);
    em.Update(0.1f);
    // The entity is still in the list of new entities, which the update does not visit.
    EXPECT_EQ(a->mUpdates, 0);
    em.PostUpdate();
    EXPECT_EQ(a->mInitialized, 1);
    EXPECT_TRUE(e->IsInitialized());
    em.Update(0.1f);
    EXPECT_EQ(a->mUpdates, 1);
    EXPECT_EQ(em.GetEntityByGUID(e->GetGUID()), e);
}

TEST_F(EntityManagerTest, CreatedAndRetiredInOneTickIsTakenInThenPurged)
{
    Entity* e = MakeWorldEntity(em, Vector3(1, 0, 1));
    CompA* a = em.AddComponent<CompA>(e);
    const uint32_t guid = e->GetGUID();
    sim.mOnRemove = [&](uint32_t g) {
        // Still in place and findable while the script hears of it.
        EXPECT_EQ(em.GetEntityByGUID(g), e);
        EXPECT_EQ(e->GetComponent(CompA::ComponentID()), a);
    };
    e->Retire();
    em.PostUpdate();
    // The entity was taken in before it was purged, so its wake was announced even though it had
    // been retired already.
    EXPECT_EQ(sim.mEvents, std::vector<std::string>{"entitywake:" + std::to_string(guid)});
    EXPECT_EQ(sim.mRemoved, std::vector<uint32_t>{guid});
    EXPECT_EQ(em.GetEntityByGUID(guid), nullptr);
    // Everything the entity occupied is given back: the component, its pool slot, the list of its
    // type and its place in the partition.
    EXPECT_EQ(CompA::sLive, 0);
    EXPECT_EQ(em.GetEntityPool().GetCurrent(), 0u);
    EXPECT_TRUE(em.GetTypeList(CompA::ComponentID())->mAll.empty());
    EXPECT_EQ(em.GetPartition().GetEntityCount(), 0u);
}

TEST_F(EntityManagerTest, AComponentOfASleepingEntityEntersTheAwakeListWhenItWakes)
{
    Entity* e = MakeWorldEntity(em, Vector3(200, 0, 0));
    sim.Step();
    ASSERT_TRUE(e->IsSleeping());
    CompA* a = em.AddComponent<CompA>(e);
    sim.Step();
    EXPECT_FALSE(a->IsInAwakeList());
    EXPECT_EQ(a->mUpdates, 0);
    // The component missed the awake list because its entity slept when it was taken in. Waking
    // the entity has to put it there, or it would never be updated.
    em.SetEntitySleeping(e, false);
    EXPECT_TRUE(a->IsInAwakeList());
    em.Update(0.1f);
    EXPECT_EQ(a->mUpdates, 1);
}

TEST_F(EntityManagerTest, WhilePausedIntakeAndPurgeRunButNoPostUpdateOrSleepPass)
{
    Entity* e = em.CreateEntity();
    CompA* a = em.AddComponent<CompA>(e);
    sim.Step();
    // Pauses the simulation from here on. The next step still purges doomed and takes in far.
    sim.mState = 1;
    Entity* doomed = em.CreateEntity();
    doomed->Retire();
    Entity* far = MakeWorldEntity(em, Vector3(0, 0, 0));
    sim.Step();
    EXPECT_EQ(a->mPausedUpdates, 1);
    // The step before the pause gave no normal update, as it took the entity in only after
    // updating. The post update pass ran after that intake, which is where the single post update
    // comes from.
    EXPECT_EQ(a->mUpdates, 0);
    EXPECT_EQ(a->mPostUpdates, 1); // only the unpaused step before
    EXPECT_EQ(sim.mRemoved.size(), 1u);
    // No sleep pass while paused: moving far away is noticed on the move only.
    sim.mCentre = Vector3(500, 0, 0);
    sim.Step();
    EXPECT_FALSE(far->IsSleeping());
}

TEST_F(EntityManagerTest, TheLastFlagOfATypeWins)
{
    // A manager of its own, so the flags set by the fixture's registration play no part.
    EntityManager other(&sim);
    other.AddToAllList(CompB::ComponentID());
    other.AddToUpdateList(CompB::ComponentID(), 1);
    EXPECT_EQ(other.GetTypeList(CompB::ComponentID())->mAwakeOnly, 1);
}

TEST_F(EntityManagerTest, ATypeWithoutAPoolYieldsNull)
{
    Entity* e = em.CreateEntity();
    EXPECT_EQ(em.AddComponent<Unregistered>(e), nullptr);
    // A failed request must leave no empty entry on the entity.
    EXPECT_TRUE(e->GetComponents().empty());
}

TEST_F(EntityManagerTest, RemoveCallbacksMayRetireCreateAndAttachSafely)
{
    std::vector<Entity*> batch;
    for (int i = 0; i < 5; ++i)
    {
        batch.push_back(MakeWorldEntity(em, Vector3(float(i), 0, 0)));
        em.AddComponent<CompA>(batch.back());
    }
    sim.Step();
    uint32_t created = 0;
    // Retiring batch[0] starts everything: its callback retires the other four and one fresh
    // entity, so the purge list grows while it is being walked.
    sim.mOnRemove = [&](uint32_t guid) {
        // Retire the rest, twice over, and make and retire a fresh entity,
        // and give an entity already purged in this walk a new component.
        for (Entity* e : batch)
            if (em.GetEntityByGUID(e->GetGUID()))
                e->Retire();
        // The fresh entity is created and retired within the purge, so it has to be taken in and
        // removed in the same step.
        if (guid == batch[0]->GetGUID())
        {
            Entity* fresh = em.CreateEntity();
            em.AddComponent<CompB>(fresh);
            created = fresh->GetGUID();
            fresh->Retire();
        }
        else if (guid == batch[1]->GetGUID())
        {
            // batch[0] has been announced and can no longer be found by GUID, but its pointer
            // stays usable until the walk ends. What is attached to it this late must still be
            // released.
            em.AddComponent<CompC>(batch[0]);
            em.SetEntitySleeping(batch[0], false);
        }
    };
    batch[0]->Retire();
    sim.Step();
    // Five from the batch and the fresh one. The repeated Retire calls add no second removal.
    EXPECT_EQ(sim.mRemoved.size(), 6u);
    EXPECT_EQ(em.GetEntityByGUID(created), nullptr);
    EXPECT_EQ(CompA::sLive + CompB::sLive + CompC::sLive + FakeTransform::sLive, 0);
    EXPECT_TRUE(em.GetEntities().empty());
    EXPECT_TRUE(em.GetNewEntities().empty());
    EXPECT_TRUE(em.GetAwakeEntities().empty());
    EXPECT_EQ(em.GetFactory().CountInUse(), 0u);
    EXPECT_EQ(em.GetEntityPool().GetCurrent(), 0u);
    // One more step would trip over an entry left behind in one of the lists.
    sim.Step();
}

TEST_F(EntityManagerTest, AnEntityIsGoneForLookupsOnceItsRemovalIsAnnounced)
{
    const HashedString tag("rock");
    std::vector<uint32_t> guids;
    for (int i = 0; i < 4; ++i)
    {
        Entity* e = em.CreateEntity();
        e->GetTags().AddTag(tag);
        guids.push_back(e->GetGUID());
    }
    sim.Step();
    // What the script sees while hearing of each removal: entity k itself
    // and those after it, never those announced before it.
    std::vector<std::string> seen;
    sim.mOnRemove = [&](uint32_t guid) {
        std::string findable;
        // Builds one digit for each entity, 1 if it can still be found. In the second removal this
        // gives 0111, with a count of 3 and entity 1 as the first with the tag. 99 would stand for
        // none found.
        for (uint32_t other : guids)
            findable += em.GetEntityByGUID(other) ? '1' : '0';
        const Entity* first = em.FindFirstEntityWithTag(tag);
        seen.push_back(std::to_string(guid - guids[0]) + ":" + findable + " count " +
                       std::to_string(em.CountEntities()) + " first " +
                       std::to_string(first ? first->GetGUID() - guids[0] : 99));
    };
    // Retired in order of creation, which fixes the order of the strings compared below.
    for (uint32_t guid : guids)
        em.GetEntityByGUID(guid)->Retire();
    sim.Step();
    EXPECT_EQ(seen, (std::vector<std::string>{"0:1111 count 4 first 0", "1:0111 count 3 first 1",
                                              "2:0011 count 2 first 2", "3:0001 count 1 first 3"}));
    EXPECT_EQ(em.CountEntities(), 0u);
    EXPECT_TRUE(em.GetEntities().empty());
}

TEST_F(EntityManagerTest, EntitiesMadeBySleepCallbacksAreTakenInAndInitialised)
{
    Entity* spawned = nullptr;
    sim.mOnSleep = [&](uint32_t, bool) {
        // Spawns only on the first callback. Otherwise each new entity could cause another, and
        // the count of 2 below would not hold.
        if (!spawned)
        {
            spawned = em.CreateEntity();
            em.AddComponent<CompA>(spawned);
        }
    };
    MakeWorldEntity(em, Vector3(0, 0, 0));
    sim.Step();
    ASSERT_NE(spawned, nullptr);
    EXPECT_TRUE(spawned->IsInitialized());
    EXPECT_EQ(em.GetEntities().size(), 2u);
    EXPECT_TRUE(em.GetNewEntities().empty());
}

TEST_F(EntityManagerTest, UpdatesThatPutEntitiesToSleepSkipThemSafely)
{
    std::vector<Entity*> all;
    for (int i = 0; i < 20; ++i)
    {
        all.push_back(MakeWorldEntity(em, Vector3(0, 0, 0)));
        em.AddComponent<CompA>(all.back());
    }
    sim.Step();
    int calls = 0;
    // The hook is static and captures locals of this test, so it has to be cleared before they go
    // out of scope.
    CompA::sOnUpdate = [&](CompA*) {
        ++calls;
        // Puts the last awake entity to sleep: the later half is never reached.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (!(*it)->IsSleeping())
            {
                em.SetEntitySleeping(*it, true);
                break;
            }
    };
    em.Update(0.1f);
    CompA::sOnUpdate = nullptr;
    // After k calls the last k of the 20 entities are asleep. At k = 10 the first ten have been
    // updated and the other ten sleep, so the walk ends early.
    EXPECT_EQ(calls, 10);
    for (Entity* e : all)
        EXPECT_LE(static_cast<CompA*>(e->GetComponent(CompA::ComponentID()))->mUpdates, 1);
}

TEST_F(EntityManagerTest, FindFirstEntityWithTagPrefersAwakeEntities)
{
    const HashedString tag("player");
    Entity* asleep = MakeWorldEntity(em, Vector3(500, 0, 0));
    asleep->GetTags().AddTag(tag);
    sim.Step();
    ASSERT_TRUE(asleep->IsSleeping());
    Entity* awake = MakeWorldEntity(em, Vector3(0, 0, 0));
    awake->GetTags().AddTag(tag);
    // Until the step, the new entity waits outside the main lists, so the sleeping one is found
    // before it. Once it is taken in, being awake puts it first.
    EXPECT_EQ(em.FindFirstEntityWithTag(tag), asleep); // the new one is searched last
    sim.Step();
    EXPECT_EQ(em.FindFirstEntityWithTag(tag), awake);
    EXPECT_EQ(em.FindFirstEntityWithTag(HashedString("none")), nullptr);
    EXPECT_EQ(em.CountAwakeWorldEntities(), 1u);
}

TEST_F(EntityManagerTest, ReplacedComponentsArePurgedWithTheirEntity)
{
    Entity* e = em.CreateEntity();
    em.AddComponent<CompA>(e);
    sim.Step();
    // A second component of the same type through the entity itself.
    Component* replacement = em.GetFactory().Create(CompA::ComponentID());
    // The manager would return the existing component, so the replacement is made by the factory
    // and attached directly. The one pushed out is no longer found through the entity, yet it
    // still has to be released along with it.
    e->AddComponent(replacement);
    e->Retire();
    sim.Step();
    // Both the replacement and the component it pushed out of the slot go.
    EXPECT_EQ(CompA::sLive, 0);
    EXPECT_EQ(em.GetFactory().CountInUse(), 0u);
}
