/*
 * Checks a fixed-size table that owns the objects added to it and identifies them by index. Low
 * indexes go out first and a freed index is the next one reused. Removing an index that is already
 * free changes nothing.
 */
#include "util/indexmanager.h"

#include <gtest/gtest.h>

namespace
{
// Raises the caller's counter when built and lowers it when destroyed, which makes ownership
// visible. The int must outlive the table, because the table's destructor still reaches it through
// these objects.
struct Counted
{
    explicit Counted(int* live) : mLive(live) { ++*mLive; }
    virtual ~Counted() { --*mLive; }
    int* mLive;
};
} // namespace

TEST(IndexManagerTest, HandsOutLowIndexesFirstAndReusesFreedOnes)
{
    int live = 0;
    IndexManager<Counted> table(4);
    EXPECT_EQ(table.Add(HashedString::FromHash(1), new Counted(&live)), 0u);
    EXPECT_EQ(table.Add(HashedString::FromHash(2), new Counted(&live)), 1u);
    EXPECT_EQ(table.Add(HashedString::FromHash(3), new Counted(&live)), 2u);
    EXPECT_TRUE(table.IsFull()); // the last slot is never handed out
    table.Remove(0);
    EXPECT_EQ(live, 2);
    // A freed slot reads back as key hash 0 and a null object.
    EXPECT_EQ(table.GetKey(0).GetHash(), 0u);
    EXPECT_EQ(table.Get(0), nullptr);
    EXPECT_EQ(table.Add(HashedString::FromHash(4), new Counted(&live)), 0u);
}

TEST(IndexManagerTest, DestroyingTheTableDestroysItsObjects)
{
    int live = 0;
    {
        IndexManager<Counted> table(256);
        table.Add(HashedString::FromHash(0xD2271785), new Counted(&live));
        table.Add(HashedString::FromHash(0x33AB2747), new Counted(&live));
        EXPECT_EQ(live, 2);
    }
    EXPECT_EQ(live, 0);
}

TEST(IndexManagerTest, RemovingMoreThanWasAddedIsRefused)
{
    int live = 0;
    IndexManager<Counted> table(3);
    table.Add(HashedString::FromHash(1), new Counted(&live));
    table.Remove(0);
    table.Remove(0); // would write past the free stack
    EXPECT_EQ(table.Add(HashedString::FromHash(2), new Counted(&live)), 0u);
    EXPECT_EQ(live, 1);
}

TEST(IndexManagerTest, AnIndexRemovedTwiceIsNeverHandedToTwoOwners)
{
    int live = 0;
    IndexManager<Counted> table(8);
    table.Add(HashedString::FromHash(1), new Counted(&live));
    table.Add(HashedString::FromHash(2), new Counted(&live));
    table.Remove(1);
    table.Remove(1); // refused: index 1 is already free
    const uint32_t first = table.Add(HashedString::FromHash(3), new Counted(&live));
    const uint32_t second = table.Add(HashedString::FromHash(4), new Counted(&live));
    EXPECT_EQ(first, 1u);
    // Had the second removal freed index 1 again, both adds would have received it. Live is 2 - 1
    // + 2 = 3.
    EXPECT_NE(second, first);
    EXPECT_EQ(live, 3);
}
