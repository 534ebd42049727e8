// Interning and looking up 30,000 distinct names, allocations counted through
// the memory manager: once the index has its reserved room, interning takes
// no allocation, and a lookup of an interned name never does.
#include "benchsupport.h"

#include "systemlib/hashedstring.h"
#include "systemlib/memorymanager.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using bench::CountingAllocator;
using bench::sAllocations;

// The padded number makes every name distinct and 28 characters long, well within the buffer.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    names.reserve(30000);
    char text[64];
    for (int i = 0; i < 30000; ++i)
    {
        snprintf(text, sizeof(text), "anim/creature_%05d_idle.zip", i);
        names.emplace_back(text);
    }
    return names;
}

// Every iteration needs an empty pool, as a second pass over the same one would only find names
// already there. The pool is built before the counting allocator goes in and deleted after it
// comes out, all with the timer paused, so neither the time nor the count includes making or
// freeing it.
void BM_InternThirtyThousandNames(benchmark::State& state)
{
    const std::vector<std::string> names = Names();
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        StringPool* pool = new StringPool();
        sStringPool = pool;
        sAllocations = 0;
        MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
        state.ResumeTiming();
        for (const std::string& name : names)
            benchmark::DoNotOptimize(HashedString(name.c_str()).GetText());
        state.PauseTiming();
        MemoryManager::SetRawAllocatorForTesting(nullptr);
        // Overwritten on each pass, so the reported figure is that of the last iteration, not a
        // sum.
        allocations = sAllocations.load();
        // Cleared before the delete, so the global never points to a freed pool.
        sStringPool = nullptr;
        delete pool;
        state.ResumeTiming();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_InternThirtyThousandNames)->Unit(benchmark::kMillisecond);

// Hashing and interning are finished before the allocator is installed, so the loop measures only
// the lookup by hash. The pool is a local one, and sStringPool is left alone.
void BM_LookupInternedNames(benchmark::State& state)
{
    const std::vector<std::string> names = Names();
    StringPool pool;
    std::vector<uint32_t> hashes;
    for (const std::string& name : names)
    {
        hashes.push_back(StringHash(name));
        pool.Intern(hashes.back(), name.c_str());
    }
    sAllocations = 0;
    MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
    for (auto _ : state)
        for (uint32_t hash : hashes)
            benchmark::DoNotOptimize(pool.Lookup(hash));
    MemoryManager::SetRawAllocatorForTesting(nullptr);
    // Unlike the interning figure, this is the total over all iterations.
    state.counters["allocations"] = static_cast<double>(sAllocations.load());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hashes.size()));
}
BENCHMARK(BM_LookupInternedNames)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
