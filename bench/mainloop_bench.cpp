// The paced main loop: 600 frames at 1/60 s. Reports the mean frame period,
// the 99th-percentile overshoot past the period, and CPU time over wall time
// (the wait must sleep, not spin).
#include "wildlorn/mainloop.h"

#include "systemlib/timer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <vector>

namespace
{
double CpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

class PacedClient : public MainLoopClient
{
public:
    explicit PacedClient(int frames) : mFrames(frames) { mStamps.reserve(frames + 1); }
    int Initialize(int, char**) override
    {
        InitializeTimerFrequency();
        return 0;
    }
    bool Update(float) override
    {
        mStamps.push_back(ReadPerformanceCounter());
        // A little work per frame, as a game would do.
        volatile double sink = 0;
        for (int i = 0; i < 20000; ++i)
            sink = sink + i * 0.5;
        return static_cast<int>(mStamps.size()) <= mFrames;
    }
    void Shutdown() override {}
    bool RequestShutdown() override { return true; }
    float GetFramePeriod() const override { return 1.0f / 60.0f; }
    bool IsNetbookMode() const override { return false; }

    int mFrames;
    std::vector<uint64_t> mStamps;
};

void BM_PacedMainLoop(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        PacedClient client(frames);
        const double cpu0 = CpuSeconds();
        const uint64_t wall0 = ReadPerformanceCounter();
        RunMainLoop(client, 0, nullptr);
        const double wall = (ReadPerformanceCounter() - wall0) * 1e-9;
        const double cpu = CpuSeconds() - cpu0;

        std::vector<double> periods;
        for (size_t i = 1; i < client.mStamps.size(); ++i)
            periods.push_back((client.mStamps[i] - client.mStamps[i - 1]) * 1e-9);
        double sum = 0;
        for (double p : periods)
            sum += p;
        const double mean = sum / periods.size();
        std::vector<double> over;
        for (double p : periods)
            over.push_back(std::max(0.0, p - 1.0 / 60.0));
        std::sort(over.begin(), over.end());
        const double p99 = over[static_cast<size_t>(0.99 * (over.size() - 1))];

        state.counters["mean_period_ms"] = mean * 1e3;
        state.counters["mean_error_ms"] = (mean - 1.0 / 60.0) * 1e3;
        state.counters["p99_overshoot_ms"] = p99 * 1e3;
        state.counters["cpu_over_wall"] = cpu / wall;
    }
}
BENCHMARK(BM_PacedMainLoop)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
