// Tag sets: building a set of N tags and querying it, with the number of heap
// allocations per set counted through the memory manager. Up to twelve tags
// the set must allocate nothing.
#include "systemlib/memorymanager.h"
#include "util/TagSet.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace
{
std::atomic<uint64_t> sAllocations{0};

void* CountingAllocator(size_t size)
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
    return malloc(size);
}

void BuildAndQuery(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
    sAllocations = 0;
    uint64_t sets = 0;
    for (auto _ : state)
    {
        TagSet set;
        for (uint32_t i = 0; i < count; ++i)
            set.AddTag(0x9E3779B9u * (i + 1));
        bool all = true;
        for (uint32_t i = 0; i < count; ++i)
            all &= set.HasTag(0x9E3779B9u * (i + 1));
        benchmark::DoNotOptimize(all);
        ++sets;
    }
    MemoryManager::SetRawAllocatorForTesting(nullptr);
    state.counters["allocs_per_set"] = static_cast<double>(sAllocations.load()) / static_cast<double>(sets);
}
} // namespace

BENCHMARK(BuildAndQuery)->Arg(1)->Arg(4)->Arg(12)->Arg(13)->Arg(24)->Arg(48);

BENCHMARK_MAIN();
