/*
 * Keeps a duplicate-free list of 32-bit hashes in one array that starts inside the object and
 * moves to the heap when it overflows. m_tags points at whichever array is in use, so additions,
 * removals and queries run the same code on both. Additions append and clear mSorted; the next
 * membership query sorts in place and sets it again, so that later queries need only a binary
 * search.
 */
#include "util/TagSet.h"

#include "systemlib/assert.h"
#include "util/stringbuilder.h"

#include <algorithm>
#include <cstring>

TagSet::TagSet() : m_tags(m_statictags), m_heaptags(nullptr), mSorted(false), mNum(0), mHeapSize(0) {}

TagSet::TagSet(const TagSet& other) : TagSet()
{
    CopyFrom(other);
}

TagSet& TagSet::operator=(const TagSet& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

TagSet::~TagSet()
{
    delete[] m_heaptags;
}

void TagSet::CopyFrom(const TagSet& other)
{
    // An inline set taking 13 tags from a 24-slot set gets 24 slots itself; a 24-slot set taking 5
    // tags keeps its own array.
    if (other.mNum > GetCapacity())
    {
        // Once on the heap a set stays there, so only the heap array can be short.
        delete[] m_heaptags;
        mHeapSize = other.GetCapacity();
        m_heaptags = new uint32_t[mHeapSize];
        m_tags = m_heaptags;
    }
    memcpy(m_tags, other.m_tags, other.mNum * sizeof(uint32_t));
    mNum = other.mNum;
    mSorted = other.mSorted;
}

void TagSet::AddTag(uint32_t hash, const char* text)
{
    // The presence test must not sort: a batch of additions keeps its
    // insertion order until the next query, and sorts once then.
    if (mSorted ? std::binary_search(m_tags, m_tags + mNum, hash)
                : std::find(m_tags, m_tags + mNum, hash) != m_tags + mNum)
        return;
    if (m_tags == m_statictags && mNum == STATIC_TAGS)
        MoveToHeap(STATIC_TAGS * 2);
    else if (m_tags == m_heaptags && mNum == mHeapSize)
        Grow(mHeapSize * 2);
    VASSERT(m_tags == m_heaptags || mNum < STATIC_TAGS);
    VASSERT(m_tags == m_statictags || mNum < mHeapSize);
    m_tags[mNum++] = hash;
    // The new hash sits at the end whatever its value, so the array may no longer be in ascending
    // order.
    mSorted = false;
}

void TagSet::RemoveTag(uint32_t hash)
{
    // Removal keeps the order, so a sorted set stays sorted.
    uint32_t* end = std::remove(m_tags, m_tags + mNum, hash);
    mNum = static_cast<uint32_t>(end - m_tags);
}

bool TagSet::HasTag(uint32_t hash) const
{
    Sort();
    return std::binary_search(m_tags, m_tags + mNum, hash);
}

bool TagSet::HasAllTags(const TagSet& other) const
{
    // The lookups sort this set, while other is just walked in its own order.
    for (uint32_t i = 0; i < other.mNum; ++i)
        if (!HasTag(other.m_tags[i]))
            return false;
    return true;
}

bool TagSet::HasAnyTag(const TagSet& other) const
{
    for (uint32_t i = 0; i < other.mNum; ++i)
        if (HasTag(other.m_tags[i]))
            return true;
    return false;
}

void TagSet::Sort() const
{
    if (mSorted)
        return;
    std::sort(m_tags, m_tags + mNum);
    mSorted = true;
}

void TagSet::MoveToHeap(uint32_t size)
{
    VASSERT(size > STATIC_TAGS);
    VASSERT(m_heaptags == 0);
    m_heaptags = new uint32_t[size];
    // Copies all 12 slots, which is right because AddTag calls this only when every one is filled.
    memcpy(m_heaptags, m_statictags, sizeof(m_statictags));
    m_tags = m_heaptags;
    mHeapSize = size;
}

void TagSet::Grow(uint32_t new_size)
{
    VASSERT(new_size > mNum);
    uint32_t* grown = new uint32_t[new_size];
    // mHeapSize still holds the old size here, so the copy stays inside the old array; it may be
    // updated only after this.
    memcpy(grown, m_heaptags, mHeapSize * sizeof(uint32_t));
    delete[] m_heaptags;
    m_heaptags = grown;
    m_tags = m_heaptags;
    mHeapSize = new_size;
}

void TagSet::AppendToString(StringBuilder& out) const
{
    for (uint32_t i = 0; i < mNum; ++i)
    {
        out.Append(sStringPool ? sStringPool->Lookup(m_tags[i]) : sFromNumText);
        out.Append(" ");
    }
}
