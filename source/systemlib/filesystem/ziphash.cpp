/*
 * Maps entry names to indexes with an open-addressed table probed linearly. Fill sizes the table
 * from the archive's entry count and passes each readable name to Add, which appends its text and
 * record and points a slot at them. Add and both Lookups share one probe, which relies on a
 * power-of-two table that keeps an empty slot.
 */
#include "systemlib/filesystem/ziphash.h"

#include "systemlib/assert.h"
#include "systemlib/hashedstring.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <zip.h>

size_t ZipHash::Home(uint32_t hash) const
{
    // The path hash's low bits depend only on the low bits of the letters:
    // a multiply spreads every bit of it over the high ones, which pick the slot.
    const uint64_t spread = static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull;
    // The slot count's exponent says how many top bits to keep: 16 slots give 4, so the shift is
    // 60 and the result 0 to 15. A shift by 64 would be undefined, hence the test for zero.
    const int bits = std::countr_zero(mSlots.size());
    return bits ? static_cast<size_t>(spread >> (64 - bits)) : 0;
}

const ZipHash::Slot& ZipHash::Find(const char* key, size_t length, uint32_t hash) const
{
    const size_t mask = mSlots.size() - 1;
    for (size_t i = Home(hash);; i = (i + 1) & mask)
    {
        const Slot& slot = mSlots[i];
        // Nothing is ever removed singly, so an empty slot proves the name absent.
        if (slot.mRecord == kNoEntry)
            return slot;
        if (slot.mHash != hash)
            continue;
        const Record& record = mRecords[slot.mRecord];
        if (record.mLength == length && memcmp(mNames.data() + record.mOffset, key, length) == 0)
            return slot;
    }
}

void ZipHash::Grow(size_t capacity)
{
    std::vector<Slot> old;
    old.swap(mSlots);
    mSlots.resize(capacity);
    const size_t mask = capacity - 1;
    // Stored names are already distinct, so moving a slot needs its hash but no name comparison.
    for (const Slot& slot : old)
    {
        if (slot.mRecord == kNoEntry)
            continue;
        size_t i = Home(slot.mHash);
        while (mSlots[i].mRecord != kNoEntry)
            i = (i + 1) & mask;
        mSlots[i] = slot;
    }
}

bool ZipHash::Add(const char* key, int32_t value)
{
    VASSERT(key != NULL);
    VASSERT(value >= 0);
    const size_t length = strlen(key);
    // Offsets are 32-bit: names beyond 4 GiB in all are not indexed.
    if (mNames.size() + length > UINT32_MAX)
        return false;
    // Growing comes before the probe because it would invalidate the slot reference. With 16 slots
    // the twelfth name still fits (48 > 48 fails); the thirteenth doubles the table.
    if ((mCount + 1) * 4 > mSlots.size() * 3)
        Grow(mSlots.empty() ? 16 : mSlots.size() * 2);
    const uint32_t hash = StringHash(key);
    Slot& slot = const_cast<Slot&>(Find(key, length, hash));
    if (slot.mRecord != kNoEntry)
        return false;
    slot.mHash = hash;
    slot.mRecord = static_cast<uint32_t>(mRecords.size());
    // The offset is the text's length before the append below, so the order matters.
    mRecords.push_back({static_cast<uint32_t>(mNames.size()), static_cast<uint32_t>(length), value});
    mNames.append(key, length);
    ++mCount;
    return true;
}

int32_t ZipHash::Lookup(const char* key) const
{
    VASSERT(key != NULL);
    return Lookup(key, strlen(key), StringHash(key));
}

int32_t ZipHash::Lookup(const char* key, size_t length, uint32_t hash) const
{
    VASSERT(key != NULL);
#ifndef NDEBUG
    VASSERT(hash == StringHash(key) && length == strlen(key));
#endif
    // An empty table has no slot to end the probe.
    if (mSlots.empty())
        return -1;
    const Slot& slot = Find(key, length, hash);
    return slot.mRecord == kNoEntry ? -1 : mRecords[slot.mRecord].mValue;
}

void ZipHash::Fill(zip* archive)
{
    VASSERT(archive != NULL);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    size_t capacity = 16;
    // The same three-quarters limit as Add: 12 entries keep 16 slots, 13 take 32, so filling a
    // fresh index never rehashes.
    while (count > 0 && capacity * 3 < static_cast<uint64_t>(count) * 4)
        capacity *= 2;
    if (capacity > mSlots.size())
        Grow(capacity);
    mRecords.reserve(static_cast<size_t>(std::min<zip_int64_t>(count, INT32_MAX)));
    // Indexes are 32-bit; an archive claiming more entries is cut there.
    for (zip_int64_t i = 0; i < count && i <= INT32_MAX; ++i)
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            Add(name, static_cast<int32_t>(i));
}
