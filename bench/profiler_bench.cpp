// The profiler's per-scope cost: an open and close with recording off (one
// flag test each) and with recording on (stamp, copy and append both events).
#include "systemlib/profiler.h"

#include "systemlib/timer.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
void ScopeRecordingOff(benchmark::State& state)
{
    InitializeTimerFrequency();
    Profiler profiler;
    sProfiler = &profiler;
    for (auto _ : state)
    {
        ProfileScope scope("Update", __FILE__, __LINE__);
        benchmark::ClobberMemory();
    }
    sProfiler = nullptr;
}
BENCHMARK(ScopeRecordingOff);

void ScopeRecordingOn(benchmark::State& state)
{
    InitializeTimerFrequency();
    // Anything written lands in a throw-away folder.
    std::string folder = (std::filesystem::temp_directory_path() / "wl_bench_XXXXXX").string();
    setenv("WILDLORN_DOCUMENTS_DIR", mkdtemp(folder.data()), 1);
    Profiler profiler;
    sProfiler = &profiler;
    profiler.Start(false);
    int64_t sinceStart = 0;
    for (auto _ : state)
    {
        ProfileScope scope("Update", __FILE__, __LINE__);
        // Restarting well before the rotation count drops the events, so memory
        // stays flat and no file is written while timing.
        if (++sinceStart == 8192)
        {
            state.PauseTiming();
            profiler.Start(false);
            sinceStart = 0;
            state.ResumeTiming();
        }
    }
    sProfiler = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(ScopeRecordingOn);
} // namespace

BENCHMARK_MAIN();
