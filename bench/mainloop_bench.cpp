// The paced main loop: 600 frames at 1/60 s. Reports the mean frame period
// and its error, the 99th-percentile overshoot past the period, and CPU time
// over wall time (the wait must sleep, not spin). Beside it, the same frames
// paced by a wait re-armed after it returns, as a loop that resets its timer
// after each wait would: every overshoot of a wait adds to that period.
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

void Report(benchmark::State& state, const std::vector<uint64_t>& stamps, double cpu, double wall)
{
    std::vector<double> periods;
    for (size_t i = 1; i < stamps.size(); ++i)
        periods.push_back((stamps[i] - stamps[i - 1]) * 1e-9);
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
    state.counters["mean_error_us"] = (mean - 1.0 / 60.0) * 1e6;
    state.counters["p99_overshoot_ms"] = p99 * 1e3;
    state.counters["cpu_over_wall"] = cpu / wall;
}

void BM_PacedMainLoop(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        PacedClient client(frames);
        const double cpu0 = CpuSeconds();
        const uint64_t wall0 = ReadPerformanceCounter();
        RunMainLoop(client, 0, nullptr);
        Report(state, client.mStamps, CpuSeconds() - cpu0, (ReadPerformanceCounter() - wall0) * 1e-9);
    }
}
BENCHMARK(BM_PacedMainLoop)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond);

// The baseline: the same frames and the same wait (1 ms sleeps while more
// than 2 ms remain, then a spin), each period timed from the wait's return.
void BM_RearmedWaitBaseline(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        PacedClient client(frames);
        client.Initialize(0, nullptr);
        const double cpu0 = CpuSeconds();
        const uint64_t wall0 = ReadPerformanceCounter();
        Timer period;
        while (client.Update(0.0f))
        {
            double remaining;
            while ((remaining = 1.0 / 60.0 - period.GetElapsedSeconds()) > 0.0)
                if (remaining > 0.002)
                {
                    timespec oneMs{0, 1000000};
                    nanosleep(&oneMs, nullptr);
                }
            period.Reset();
        }
        Report(state, client.mStamps, CpuSeconds() - cpu0, (ReadPerformanceCounter() - wall0) * 1e-9);
    }
}
BENCHMARK(BM_RearmedWaitBaseline)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
