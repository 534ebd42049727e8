/*
 * Checks a pool that hands out objects from chunks of a fixed number of blocks. Alloc constructs
 * and Free destroys, while the block itself stays with the pool and is the first to be reused.
 * Each object must be freed before the pool goes away, or its destructor asserts.
 */
#include "util/pool.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
struct Record
{
    static int sLive;
    Record() { ++sLive; }
    ~Record() { --sLive; }
    void* mLinkSpace = nullptr;
    int mValue = 42;
};
int Record::sLive = 0;
} // namespace

TEST(PoolTest, GrowsByWholeChunksAndReusesTheLastFreedBlock)
{
    Pool<Record> pool(2);
    Record* a = pool.Alloc();
    Record* b = pool.Alloc();
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    Record* c = pool.Alloc();
    // Each chunk holds 2 blocks, so the third live object needs a second chunk.
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    EXPECT_EQ(pool.GetPeak(), 3u);
    EXPECT_EQ(c->mValue, 42);
    EXPECT_EQ(Record::sLive, 3);

    pool.Free(c);
    EXPECT_EQ(Record::sLive, 2);
    EXPECT_EQ(pool.Alloc(), c);

    pool.Free(a);
    pool.Free(b);
    pool.Free(c);
    // Reverse order of freeing.
    EXPECT_EQ(pool.Alloc(), c);
    EXPECT_EQ(pool.Alloc(), b);
    EXPECT_EQ(pool.Alloc(), a);
    EXPECT_EQ(pool.GetChunkCount(), 2u);
    pool.Free(a);
    pool.Free(b);
    pool.Free(c);
}

TEST(PoolTest, Counters)
{
    Pool<Record> pool(4);
    std::vector<Record*> objects;
    for (int i = 0; i < 5; ++i)
        objects.push_back(pool.Alloc());
    pool.Free(objects[3]);
    pool.Free(objects[4]);
    // 5 allocated less 2 freed leaves 3, while the peak stays at 5.
    EXPECT_EQ(pool.GetCurrent(), 3u);
    EXPECT_EQ(pool.GetAllocations(), 5u);
    EXPECT_EQ(pool.GetFrees(), 2u);
    EXPECT_EQ(pool.GetPeak(), 5u);
    for (int i = 0; i < 3; ++i)
        pool.Free(objects[i]);
}

TEST(PoolDeathTest, ForeignObjectsAndLiveObjectsAtDestructionAssert)
{
    // The pattern accepts either of two ownership checks as the one that stops the foreign object.
    EXPECT_DEATH(
        {
            Pool<Record> pool(2);
            Record outside;
            pool.Free(&outside);
        },
        "Assert failure '(Owns|InSpan)\\(object\\)'");
    EXPECT_DEATH(
        {
            Pool<Record> pool(2);
            pool.Alloc();
        },
        "Assert failure 'mCurrent == 0'");
}
