#pragma once

// The heap both collector benchmarks step through, so the engine's collector
// and stock Lua's are measured on exactly the same objects: about 200 MB of
// small tables, half kept and half garbage. The tables hang in groups of
// 1,000, so no single table is large: marking one table is indivisible, and
// one array of all of them would make a single step of its own tens of
// milliseconds long.
inline constexpr const char* kLargeHeapScript = "keep = {} local garbage = {}\n"
                                                "for g = 1, 930 do\n"
                                                "  local k, d = {}, {}\n"
                                                "  for i = 1, 1000 do k[i] = { i, i } d[i] = { i, i } end\n"
                                                "  keep[g], garbage[g] = k, d\n"
                                                "end\n"
                                                "garbage = nil\n";

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

// The figures both benchmarks print: the mean of every step, the 99th
// percentile and maximum of ordinary steps, atomic-phase steps apart, and the
// cycles finished.
inline void ReportStepTimes(benchmark::State& state, std::vector<double> plain, const std::vector<double>& atomic,
                            int cycles)
{
    const size_t steps = plain.size() + atomic.size();
    if (steps)
        state.counters["mean_ms"] = (std::accumulate(plain.begin(), plain.end(), 0.0) +
                                     std::accumulate(atomic.begin(), atomic.end(), 0.0)) /
                                    static_cast<double>(steps) * 1e3;
    std::sort(plain.begin(), plain.end());
    if (!plain.empty())
    {
        state.counters["p99_ms"] = plain[plain.size() * 99 / 100] * 1e3;
        state.counters["max_ms"] = plain.back() * 1e3;
    }
    state.counters["atomic_steps"] = static_cast<double>(atomic.size());
    if (!atomic.empty())
        state.counters["atomic_max_ms"] = *std::max_element(atomic.begin(), atomic.end()) * 1e3;
    state.counters["cycles"] = cycles;
}
