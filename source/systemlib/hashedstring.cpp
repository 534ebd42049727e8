#include "systemlib/hashedstring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const char* const sFromNumText = "FROMNUM";
const char* const sNotSetText = "NOTSET";
StringPool* sStringPool = nullptr;

namespace
{
const char* const sOutOfSpaceText = "OUTOFSPACE";

// The first entry whose hash is not less than `hash`, as std::lower_bound
// finds it, without a branch per step: the index holds every path the file
// layer has opened, and a mispredicted branch at each of its 15 or so steps
// cost more than the search itself. Both places the next step can look at are
// fetched ahead, so the cache misses of the deep steps overlap.
auto LowerBound(const std::vector<std::pair<uint32_t, const char*>>& index, uint32_t hash)
{
    size_t n = index.size();
    if (n == 0)
        return index.begin();
    const std::pair<uint32_t, const char*>* base = index.data();
    while (n > 1)
    {
        const size_t half = n / 2;
        const size_t next = (n - half) / 2;
        __builtin_prefetch(base + next);
        __builtin_prefetch(base + half + next);
        base = base[half].first < hash ? base + half : base;
        n -= half;
    }
    base += base->first < hash;
    return index.begin() + (base - index.data());
}
} // namespace

uint32_t StringHash(const char* text)
{
    uint32_t h = 0;
    if (!text)
        return h;
    for (const char* p = text; *p; ++p)
    {
        int32_t c = static_cast<int8_t>(*p);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        h = h * 65599u + static_cast<uint32_t>(c);
    }
    return h;
}

void HashedString::Set(const char* text)
{
    Set(text, StringHash(text));
}

void HashedString::Set(const char* text, uint32_t hash)
{
    mHash = hash;
    mText = sStringPool ? sStringPool->Intern(mHash, text ? text : "") : sFromNumText;
}

StringPool::StringPool(size_t arenaSize) : mArenaSize(arenaSize)
{
    sStringPool = nullptr;
    mIndex.reserve(kReservedEntries);
    mArena = static_cast<char*>(malloc(arenaSize));
    mWrite = mArena;
    if (!mArena)
        mArenaSize = 0;
}

StringPool::~StringPool()
{
    free(mArena);
}

const char* StringPool::Intern(uint32_t hash, const char* text)
{
    ScopedCriticalSection lock(&mLock);
    auto it = LowerBound(mIndex, hash);
    if (it != mIndex.end() && it->first == hash)
        return it->second;
    const size_t n = strlen(text);
    if (static_cast<size_t>(mArena + mArenaSize - mWrite) < n + 1)
        return sOutOfSpaceText;
    char* copy = mWrite;
    memcpy(copy, text, n + 1);
    mWrite += n + 1;
    mIndex.insert(it, {hash, copy});
    return copy;
}

const char* StringPool::Lookup(uint32_t hash) const
{
    if (hash == 0)
        return sFromNumText;
    ScopedCriticalSection lock(&mLock);
    auto it = LowerBound(mIndex, hash);
    return (it != mIndex.end() && it->first == hash) ? it->second : sFromNumText;
}
