#pragma once

#include "systemlib/hashedstring.h"

#include <cstdint>

class StringBuilder;

// The set of tag hashes an entity carries. Up to 12 tags live inside the
// object; the 13th moves them to a heap array of 24, which doubles when full.
// The tags are sorted lazily, on the first query after a change.
class TagSet
{
public:
    static constexpr uint32_t STATIC_TAGS = 12;

    // Empty, inline slots active, no heap array.
    TagSet();
    TagSet(const TagSet& other);
    TagSet& operator=(const TagSet& other);
    ~TagSet();

    // Adds the hash unless it is present, at the end of the current order
    // (the set sorts again on the next query). The text is not stored (the
    // string pool keeps the texts of hashed names).
    void AddTag(uint32_t hash, const char* text = nullptr);
    void AddTag(const HashedString& tag) { AddTag(tag.GetHash(), tag.GetText()); }

    // Takes every occurrence of the hash out, keeping the order of the rest.
    // Nothing happens when the hash is absent.
    void RemoveTag(uint32_t hash);
    void RemoveTag(const HashedString& tag) { RemoveTag(tag.GetHash()); }

    // Whether the hash is present (sorts first when needed, then a binary search).
    bool HasTag(uint32_t hash) const;
    bool HasTag(const HashedString& tag) const { return HasTag(tag.GetHash()); }

    // Every tag of other is present (true for an empty other set).
    bool HasAllTags(const TagSet& other) const;
    // At least one tag of other is present (false for an empty other set).
    bool HasAnyTag(const TagSet& other) const;

    // Sorts the tags ascending when they are not sorted yet.
    void Sort() const;

    // Appends each tag's pooled text ("FROMNUM" when the pool has none) and a
    // blank, in the current order.
    void AppendToString(StringBuilder& out) const;

    uint32_t GetNumTags() const { return mNum; }
    bool IsEmpty() const { return mNum == 0; }
    // The tag at index i of the current order (i < GetNumTags()).
    uint32_t GetTag(uint32_t i) const { return m_tags[i]; }
    // Slots available before the next growth: 12 inline, else the heap array's size.
    uint32_t GetCapacity() const { return m_tags == m_statictags ? STATIC_TAGS : mHeapSize; }
    bool IsOnHeap() const { return m_tags == m_heaptags; }

private:
    void MoveToHeap(uint32_t size);
    void Grow(uint32_t new_size);
    void CopyFrom(const TagSet& other);

    uint32_t m_statictags[STATIC_TAGS];
    // Queries sort in place, so the order fields change under const calls.
    mutable uint32_t* m_tags;
    uint32_t* m_heaptags;
    mutable bool mSorted;
    uint32_t mNum;
    uint32_t mHeapSize;
};
