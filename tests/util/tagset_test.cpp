/*
 * Checks a set of numeric tags that starts with inline storage and moves to the heap when it
 * outgrows it. Tags sit in insertion order until a query sorts them in place, so the order seen
 * through GetTag and AppendToString depends on the calls made before. Text output looks tags up in
 * the global string pool, which has to be set first.
 */
#include "util/TagSet.h"
#include "util/stringbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
std::vector<uint32_t> Tags(const TagSet& set)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < set.GetNumTags(); ++i)
        out.push_back(set.GetTag(i));
    return out;
}
} // namespace

TEST(TagSetTest, DuplicatesAreKeptOnce)
{
    TagSet set;
    set.AddTag(7);
    set.AddTag(7);
    EXPECT_EQ(set.GetNumTags(), 1u);
    EXPECT_TRUE(set.HasTag(7));
    EXPECT_FALSE(set.HasTag(8));
}

TEST(TagSetTest, GrowsFromTwelveInlineToTwentyFourThenDoubles)
{
    TagSet set;
    // Added in descending order, 1000 down to 989, so a later query really has to reorder them.
    for (uint32_t i = 0; i < 12; ++i)
        set.AddTag(1000 - i);
    EXPECT_FALSE(set.IsOnHeap());
    EXPECT_EQ(set.GetCapacity(), 12u);
    set.AddTag(5000);
    EXPECT_TRUE(set.IsOnHeap());
    EXPECT_EQ(set.GetCapacity(), 24u);
    // These 11 tags bring the count from 13 to 24, exactly full; the next one forces the doubling.
    for (uint32_t i = 13; i < 24; ++i)
        set.AddTag(6000 + i);
    EXPECT_EQ(set.GetCapacity(), 24u);
    set.AddTag(99);
    EXPECT_EQ(set.GetCapacity(), 48u);
    EXPECT_EQ(set.GetNumTags(), 25u);
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_TRUE(set.HasTag(1000 - i)) << i;
    EXPECT_TRUE(set.HasTag(5000));
    EXPECT_TRUE(set.HasTag(99));

    TagSet copy(set);
    TagSet assigned;
    assigned.AddTag(1);
    // Assignment replaces the old content, so tag 1 must be gone afterwards.
    assigned = set;
    EXPECT_EQ(Tags(copy), Tags(set));
    EXPECT_EQ(Tags(assigned), Tags(set));
    EXPECT_FALSE(assigned.HasTag(1));
    set.AddTag(12345); // the copies do not share storage
    EXPECT_FALSE(copy.HasTag(12345));
}

TEST(TagSetTest, AllAndAnyOfAnotherSet)
{
    TagSet set, empty, some, other;
    for (uint32_t tag : {3u, 1u, 2u})
        set.AddTag(tag);
    some.AddTag(2);
    some.AddTag(3);
    other.AddTag(2);
    other.AddTag(9);
    // An empty set has no tag that could be lacking, so all holds, and none that could match, so
    // any does not.
    EXPECT_TRUE(set.HasAllTags(empty));
    EXPECT_FALSE(set.HasAnyTag(empty));
    EXPECT_TRUE(set.HasAllTags(some));
    EXPECT_TRUE(set.HasAnyTag(some));
    EXPECT_FALSE(set.HasAllTags(other));
    EXPECT_TRUE(set.HasAnyTag(other));
    EXPECT_FALSE(empty.HasAnyTag(set));
}

TEST(TagSetTest, RemoveTakesTheTagOutAndKeepsTheOrder)
{
    TagSet set;
    for (uint32_t tag : {30u, 10u, 20u, 40u})
        set.AddTag(tag);
    set.RemoveTag(10);
    EXPECT_EQ(Tags(set), (std::vector<uint32_t>{30, 20, 40})); // insertion order kept
    EXPECT_FALSE(set.HasTag(10));
    set.RemoveTag(77); // absent: nothing changes
    // The order changed through the HasTag call above, which sorted 30, 20, 40; the removal of 77
    // had no part in it.
    EXPECT_EQ(Tags(set), (std::vector<uint32_t>{20, 30, 40}));
    set.RemoveTag(30);
    EXPECT_EQ(Tags(set), (std::vector<uint32_t>{20, 40}));
    // The new tag goes behind 20 and 40 and breaks the ascending order, yet both lookups that
    // follow must succeed.
    set.AddTag(10);
    EXPECT_TRUE(set.HasTag(10));
    EXPECT_TRUE(set.HasTag(40));

    TagSet big; // removal on the heap array too
    for (uint32_t i = 0; i < 30; ++i)
        big.AddTag(i);
    // Removes the even tags, leaving the 15 odd ones from 1 to 29.
    for (uint32_t i = 0; i < 30; i += 2)
        big.RemoveTag(i);
    EXPECT_EQ(big.GetNumTags(), 15u);
    for (uint32_t i = 0; i < 30; ++i)
        EXPECT_EQ(big.HasTag(i), i % 2 == 1) << i;
}

TEST(TagSetTest, AppendToStringListsPooledTextsInTheCurrentOrder)
{
    StringPool pool;
    pool.Intern(30, "thirty");
    pool.Intern(20, "twenty");
    pool.Intern(10, "ten");
    TagSet set;
    for (uint32_t tag : {30u, 20u, 10u, 5u}) // 5 has no pooled text
        set.AddTag(tag);

    // The pool is local to this test, so the global pointer is cleared again before the pool is
    // destroyed.
    sStringPool = &pool;
    StringBuilder before(4);
    set.AppendToString(before); // no query yet: insertion order
    EXPECT_TRUE(set.HasTag(HashedString::FromHash(20)));
    StringBuilder after(4);
    set.AppendToString(after); // the query sorted the set
    sStringPool = nullptr;

    EXPECT_STREQ(before.GetString(), "thirty twenty ten FROMNUM ");
    // Sorting goes by number, not by text, so 5 comes first and prints as FROMNUM because the pool
    // has no entry for it.
    EXPECT_STREQ(after.GetString(), "FROMNUM ten twenty thirty ");
}
