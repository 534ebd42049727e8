// The sample game's frames, headless on Mesa's software rasteriser: the
// game started on a copy of the data folder (its own scripts and the data
// the build made), then 600 frames of update and draw at 1/60 s each,
// unpaced. It reports the mean frame and the 99th percentile in
// milliseconds, and "ratio", the 99th percentile over the 16.7 ms period
// (below 1 keeps 60 frames a second).
#include "benchgame.h"
#include "benchsupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
std::string SampleScript()
{
    std::ifstream in(WL_DATA_DIR "/scripts/main.lua");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_SampleGameFrames(benchmark::State& state)
{
    bench::GLGame game(SampleScript());
    for (const char* folder : {"scripts", "anim", "fonts", "images", "sound"})
        game.CopyBuildData(folder);
    if (!game.Start())
        return state.SkipWithError("the sample game did not start (no GL context, or the sample data is not built)");
    constexpr float kPeriod = 1.0f / 60.0f;
    // A second of frames first: the island request and the loading settle.
    for (int i = 0; i < 60; ++i)
    {
        game.mGame->Update(kPeriod);
        game.mGame->Render(kPeriod, true);
    }
    std::vector<double> frames;
    for (auto _ : state)
    {
        frames.clear();
        for (int i = 0; i < static_cast<int>(state.range(0)); ++i)
            frames.push_back(bench::Seconds([&] {
                game.mGame->Update(kPeriod);
                game.mGame->Render(kPeriod, true);
            }));
    }
    double sum = 0;
    for (double f : frames)
        sum += f;
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    state.counters["mean_ms"] = sum / static_cast<double>(frames.size()) * 1e3;
    state.counters["p99_ms"] = p99 * 1e3;
    state.counters["ratio"] = p99 / kPeriod;
}
BENCHMARK(BM_SampleGameFrames)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
