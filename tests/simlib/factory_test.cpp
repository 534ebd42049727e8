/*
 * Checks how a Factory hands out component blocks, by comparing the counters of its pools and the
 * addresses it returns. Each test registers a pool first, because a type without one yields null,
 * then creates and destroys through base Component pointers. Addresses show reuse: a freed block
 * must come back from the next Create.
 */
#include "fakes.h"
#include "systemlib/eventdispatcher.h"

#include <gtest/gtest.h>

namespace
{
// A component whose component base is not its first base.
struct Listening : EventListener, Component
{
    static ::ComponentID ComponentID() { return HashedString::FromHash(77); }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Listening"; }
    bool OnEvent(const GameEvent&) override { return false; }
};
} // namespace

TEST(FactoryTest, PoolsCountAndReuseTheirBlocks)
{
    Factory factory;
    factory.RegisterPool<CompA>(2);
    std::vector<Component*> made;
    for (int i = 0; i < 5; ++i)
        made.push_back(factory.Create(CompA::ComponentID()));
    factory.Destroy(made[4]);
    factory.Destroy(made[3]);
    // Five live blocks at two per chunk need three chunks. Destroying two lowers the current count
    // to 3, but peak, allocations and chunks keep their values.
    const ComponentPoolBase* pool = factory.GetPool(CompA::ComponentID());
    EXPECT_EQ(pool->GetCurrent(), 3u);
    EXPECT_EQ(pool->GetAllocations(), 5u);
    EXPECT_EQ(pool->GetFrees(), 2u);
    EXPECT_EQ(pool->GetPeak(), 5u);
    EXPECT_EQ(pool->GetChunkCount(), 3u);
    EXPECT_EQ(factory.Create(CompA::ComponentID()), made[3]); // last freed, first reused
    factory.Destroy(made[3]);
    for (int i = 0; i < 3; ++i)
        factory.Destroy(made[i]);
    EXPECT_EQ(factory.CountInUse(), 0u);
}

TEST(FactoryTest, AnUnknownTypeMakesNothing)
{
    Factory factory;
    factory.RegisterPool<CompA>(4);
    EXPECT_EQ(factory.Create(CompB::ComponentID()), nullptr);
    EXPECT_EQ(factory.GetPool(CompA::ComponentID())->GetAllocations(), 0u);
}

TEST(FactoryTest, ComponentsBehindAnotherBaseGoBackToTheirBlock)
{
    Factory factory;
    factory.RegisterPool<Listening>(2);
    Component* c = factory.Create(Listening::ComponentID());
    // The two addresses differ because EventListener comes first, so Destroy must work back from c
    // to the start of the block.
    EXPECT_NE(static_cast<void*>(c), static_cast<void*>(static_cast<Listening*>(c)));
    factory.Destroy(c);
    EXPECT_EQ(factory.Create(Listening::ComponentID()), c);
    factory.Destroy(c);
}
