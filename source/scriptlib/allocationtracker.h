#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;
class ScriptHost;

// Where the scripts allocate: every request of a tracked state, grouped by the
// top five script call levels that made it. The table lives for the process.

// Records one allocation request (old and new size) of the host's state.
// Does nothing unless the host tracks memory and holds a state.
void RecordLuaAllocation(ScriptHost& host, size_t oldSize, size_t newSize);
// Logs the ten call sites with the most allocations.
void DumpAllocationHotspots();
// "%s:%d\n" per active call level, at most 1024 characters.
std::string GetLuaStackLines(lua_State* L);

// The 64-bit MurmurHash2 (MurmurHash64A) the call-site keys are made with.
uint64_t MurmurHash64A(const void* data, size_t length, uint64_t seed);

// Test seam: the number of call sites recorded so far, and a way to forget them.
size_t GetAllocationHotspotCount();
void ClearAllocationHotspotsForTesting();
