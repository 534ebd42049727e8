#pragma once

// What the benchmarks share: a raw allocator that counts the engine's heap
// allocations (installed with MemoryManager::SetRawAllocatorForTesting), a
// stopwatch, and the report of engine and baseline times with their ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace bench
{
inline std::atomic<uint64_t> sAllocations{0};

inline void* CountingAllocator(size_t size)
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
    return malloc(size);
}

// Wall seconds one call of f takes.
template <typename F>
double Seconds(F&& f)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Engine and baseline nanoseconds per operation, and engine / baseline.
inline void Report(benchmark::State& state, double engine, double baseline, double operations)
{
    state.counters["engine_ns"] = engine / operations * 1e9;
    state.counters["baseline_ns"] = baseline / operations * 1e9;
    state.counters["ratio"] = engine / baseline;
}

// The same, one operation an iteration.
inline void Report(benchmark::State& state, double engine, double baseline)
{
    Report(state, engine, baseline, static_cast<double>(state.iterations()));
}
} // namespace bench
