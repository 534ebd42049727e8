/*
 * Counts a script state's allocation requests per call site, in one process-wide table guarded by
 * one mutex. Each recorded request hashes the innermost call records into a key, then adds to the
 * entry under that key. The report copies the entries under the lock and ranks them by request
 * count, not by bytes.
 */
#include "scriptlib/allocationtracker.h"

#include "scriptlib/scripthost.h"

#include "systemlib/logger.h"
#include "systemlib/mutex.h"

#include "lua.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{

struct Hotspot
{
    std::string stackText;
    uint32_t count = 0;
    // Net change in bytes, so it falls when blocks shrink or are freed.
    int32_t bytes = 0;
};

constexpr int kLevels = 5;

// The table is shared by every tracked state; a lock keeps two threads'
// states from corrupting it. The cost is paid only while tracking is on.
Mutex& TableMutex()
{
    static Mutex mutex;
    return mutex;
}

// Callers hold TableMutex() for as long as they use the table or a reference into it.
std::unordered_map<uint64_t, Hotspot>& Table()
{
    static std::unordered_map<uint64_t, Hotspot> table;
    return table;
}

std::string CallSiteText(lua_State* L)
{
    std::string text;
    lua_Debug ar;
    char line[512];
    for (int level = 0; lua_getstack(L, level, &ar); ++level)
    {
        lua_getinfo(L, "Sln", &ar);
        // A level without a known name prints an empty one, and snprintf cuts a line at 511
        // characters.
        snprintf(line, sizeof(line), "%s:%5d - %s\n", ar.short_src, ar.currentline, ar.name ? ar.name : "");
        text += line;
        if (text.size() >= 4096)
        {
            text.resize(4096);
            break;
        }
    }
    return text;
}

} // namespace

uint64_t MurmurHash64A(const void* data, size_t length, uint64_t seed)
{
    const uint64_t m = 0xc6a4a7935bd1e995ULL;
    const int r = 47;
    uint64_t h = seed ^ (length * m);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Whole 8-byte blocks end here; the switch mixes in the rest. With length 20 the loop takes 16
    // bytes and the switch enters at case 4 for the last four.
    const unsigned char* end = bytes + (length / 8) * 8;
    for (; bytes != end; bytes += 8)
    {
        uint64_t k;
        // memcpy because the data need not be aligned for a 64-bit read.
        std::memcpy(&k, bytes, 8);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    switch (length & 7)
    {
    case 7:
        h ^= uint64_t(bytes[6]) << 48;
        [[fallthrough]];
    case 6:
        h ^= uint64_t(bytes[5]) << 40;
        [[fallthrough]];
    case 5:
        h ^= uint64_t(bytes[4]) << 32;
        [[fallthrough]];
    case 4:
        h ^= uint64_t(bytes[3]) << 24;
        [[fallthrough]];
    case 3:
        h ^= uint64_t(bytes[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint64_t(bytes[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint64_t(bytes[0]);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

void RecordLuaAllocation(ScriptHost& host, size_t oldSize, size_t newSize)
{
    lua_State* L = host.GetTrackedState();
    if (!host.IsMemoryTracking() || !L)
        return;
    lua_Debug records[kLevels];
    // The hash reads every byte of the records, including padding and fields that "Sln" leaves
    // unset. Without zeroing, stack leftovers would give one call site many keys.
    std::memset(records, 0, sizeof(records));
    int found = 0;
    while (found < kLevels && lua_getstack(L, found, &records[found]))
    {
        lua_getinfo(L, "Sln", &records[found]);
        ++found;
    }
    if (found == 0)
        return;
    uint64_t key = MurmurHash64A(records, sizeof(lua_Debug) * found, 0);
    ScopedMutex lock(TableMutex());
    Hotspot& entry = Table()[key];
    entry.count += 1;
    // Signed 64-bit subtraction lets a shrink count as negative: from 64 to 16 bytes adds -48.
    entry.bytes += static_cast<int32_t>(static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize));
    // Only a new key pays for the text. It goes deeper than the hashed levels, so the outer lines
    // are those of the first request.
    if (entry.stackText.empty())
    {
        // The table's own allocations go through the engine's allocator, not
        // the script state's, so this cannot recurse.
        entry.stackText = CallSiteText(L);
    }
}

void DumpAllocationHotspots()
{
    // Sorting and logging work on this copy, so allocating threads wait only while it is made.
    std::vector<Hotspot> list;
    {
        ScopedMutex lock(TableMutex());
        for (const auto& [key, entry] : Table())
            list.push_back(entry);
    }
    std::stable_sort(list.begin(), list.end(), [](const Hotspot& a, const Hotspot& b) { return a.count > b.count; });
    LogMessage(LOG_INFO, LOG_GENERAL, "============== Top 10 allocation hotspots ====\n");
    for (size_t i = 0; i < list.size() && i < 10; ++i)
    {
        LogMessage(LOG_INFO, LOG_GENERAL, " %d - %d allocations (for %d bytes)\n", static_cast<int>(i),
                   static_cast<int>(list[i].count), list[i].bytes);
        LogMessage(LOG_INFO, LOG_GENERAL, "%s\n", list[i].stackText.c_str());
    }
    LogMessage(LOG_INFO, LOG_GENERAL, "==============================================\n");
}

// Reads only the given state, so it needs no lock; the cut at the limit can fall inside a line.
std::string GetLuaStackLines(lua_State* L)
{
    std::string text;
    lua_Debug ar;
    char line[512];
    for (int level = 0; lua_getstack(L, level, &ar); ++level)
    {
        lua_getinfo(L, "Sl", &ar);
        snprintf(line, sizeof(line), "%s:%d\n", ar.short_src, ar.currentline);
        text += line;
        if (text.size() >= 1024)
        {
            text.resize(1024);
            break;
        }
    }
    return text;
}

size_t GetAllocationHotspotCount()
{
    ScopedMutex lock(TableMutex());
    return Table().size();
}

// A site seen again afterwards starts from zero and has its text built anew.
void ClearAllocationHotspotsForTesting()
{
    ScopedMutex lock(TableMutex());
    Table().clear();
}
