#include "systemlib/filesystem/ziphash.h"

#include "systemlib/assert.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <zip.h>

namespace
{
uint64_t HashName(const char* key, size_t length)
{
    return std::hash<std::string_view>()(std::string_view(key, length));
}
} // namespace

const ZipHash::Slot& ZipHash::Find(const char* key, size_t length, uint64_t hash) const
{
    const size_t mask = mSlots.size() - 1;
    const uint32_t check = static_cast<uint32_t>(hash >> 32);
    for (size_t i = hash & mask;; i = (i + 1) & mask)
    {
        const Slot& slot = mSlots[i];
        if (slot.mValue < 0 ||
            (slot.mCheck == check && slot.mLength == length && memcmp(mNames.data() + slot.mOffset, key, length) == 0))
            return slot;
    }
}

void ZipHash::Grow(size_t capacity)
{
    std::vector<Slot> old;
    old.swap(mSlots);
    mSlots.resize(capacity);
    const size_t mask = capacity - 1;
    for (const Slot& slot : old)
    {
        if (slot.mValue < 0)
            continue;
        size_t i = HashName(mNames.data() + slot.mOffset, slot.mLength) & mask;
        while (mSlots[i].mValue >= 0)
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
    if ((mCount + 1) * 4 > mSlots.size() * 3)
        Grow(mSlots.empty() ? 16 : mSlots.size() * 2);
    const uint64_t hash = HashName(key, length);
    Slot& slot = const_cast<Slot&>(Find(key, length, hash));
    if (slot.mValue >= 0)
        return false;
    slot.mCheck = static_cast<uint32_t>(hash >> 32);
    slot.mValue = value;
    slot.mOffset = static_cast<uint32_t>(mNames.size());
    slot.mLength = static_cast<uint32_t>(length);
    mNames.append(key, length);
    ++mCount;
    return true;
}

int32_t ZipHash::Lookup(const char* key) const
{
    VASSERT(key != NULL);
    if (mSlots.empty())
        return -1;
    const size_t length = strlen(key);
    return Find(key, length, HashName(key, length)).mValue;
}

void ZipHash::Fill(zip* archive)
{
    VASSERT(archive != NULL);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    size_t capacity = 16;
    while (count > 0 && capacity * 3 < static_cast<uint64_t>(count) * 4)
        capacity *= 2;
    if (capacity > mSlots.size())
        Grow(capacity);
    // Indexes are 32-bit; an archive claiming more entries is cut there.
    for (zip_int64_t i = 0; i < count && i <= INT32_MAX; ++i)
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            Add(name, static_cast<int32_t>(i));
}
