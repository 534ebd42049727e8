// Create-and-retire storms with removals started from inside callbacks. Run
// under the sanitizer build, any touch of a destroyed entity or component is
// reported; the counters prove nothing is left behind.

#include "fakes.h"
#include "systemlib/random.h"

#include <gtest/gtest.h>

TEST(EntityStressTest, HundredFramesOfThousandEntitiesLeaveNothingBehind)
{
    {
        FakeSim sim;
        EntityManager& em = sim.mManager;
        RegisterFakeTypes(em, 64);
        VornSrand(11);
        std::vector<uint32_t> previous;
        // Scripts that retire other entities while hearing of a removal or a
        // sleep change, and make (and sometimes retire) entities meanwhile.
        sim.mOnRemove = [&](uint32_t guid) {
            if (guid % 7 == 0)
                if (Entity* other = em.GetEntityByGUID(guid + 1))
                    other->Retire();
            if (guid % 13 == 0)
            {
                Entity* e = em.CreateEntity();
                em.AddComponent<CompB>(e);
                if (guid % 2 == 0)
                    e->Retire();
            }
        };
        sim.mOnSleep = [&](uint32_t guid, bool asleep) {
            if (asleep && guid % 5 == 0)
                em.GetEntityByGUID(guid)->Retire();
        };
        for (int frame = 0; frame < 100; ++frame)
        {
            std::vector<uint32_t> made;
            for (int i = 0; i < 1000; ++i)
            {
                const Vector3 p(float(VornRand() % 300) - 150.0f, 0.0f, float(VornRand() % 300) - 150.0f);
                Entity* e = MakeWorldEntity(em, p);
                em.AddComponent<CompA>(e);
                if (i % 2)
                    em.AddComponent<CompB>(e);
                if (i % 3)
                    em.AddComponent<CompC>(e);
                if (i % 10 == 1 && !made.empty())
                    e->SetParent(em.GetEntityByGUID(made.back()));
                made.push_back(e->GetGUID());
            }
            // Retire last frame's entities (with their subtrees), some twice.
            for (uint32_t guid : previous)
                if (Entity* e = em.GetEntityByGUID(guid))
                {
                    e->Retire();
                    if (guid % 3 == 0)
                        e->Retire();
                }
            // Moves that refile and put entities to sleep or wake them.
            for (int i = 0; i < 50; ++i)
                if (Entity* e = em.GetEntityByGUID(made[VornRand() % made.size()]))
                    e->GetComponent<FakeTransform>()->SetPosition(Vector3(float(VornRand() % 400), 0, 0));
            sim.mCentre = Vector3(float(frame % 7) * 10.0f, 0, 0);
            sim.Step();
            previous = made;
        }
        sim.mOnRemove = nullptr;
        sim.mOnSleep = nullptr;
        for (Entity* e : em.GetEntities())
            e->Retire();
        for (Entity* e : em.GetNewEntities())
            e->Retire();
        sim.Step();
        EXPECT_EQ(em.GetFactory().CountInUse(), 0u);
        EXPECT_EQ(em.GetEntityPool().GetCurrent(), 0u);
        EXPECT_TRUE(em.GetAwakeEntities().empty());
        EXPECT_EQ(em.GetPartition().GetEntityCount(), 0u);
        for (ComponentID id : {CompA::ComponentID(), CompB::ComponentID(), CompC::ComponentID()})
        {
            EXPECT_TRUE(em.GetTypeList(id)->mAll.empty());
            EXPECT_TRUE(em.GetTypeList(id)->mAwake.empty());
        }
    }
    EXPECT_EQ(CompA::sLive + CompB::sLive + CompC::sLive + FakeTransform::sLive, 0);
}
