// The hardware survey's cost at start-up, which delays the first frame: the
// survey of this machine from its files alone, the GL query alone, and the
// survey as the application runs it (GL asked only when /sys/class/drm
// names no adapter). The application runs it once, first in the process,
// with nothing of the GL driver loaded yet: that cold run is timed before
// the benchmarks. Printed beside one frame period (1/60 s) and as a ratio
// to the files-only survey measured in the same run.

#include "systemlib/hardwaresurvey.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace
{
double sFilesOnly = 0.0;
double sGlOnly = 0.0;
double sAsStarted = 0.0;

template <class F>
void Time(benchmark::State& state, double& mean, F&& run)
{
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    mean = total / static_cast<double>(state.iterations());
}

void BM_SurveyFromFilesOnly(benchmark::State& state)
{
    HardwareSurveyOptions options;
    options.queryGl = false;
    Time(state, sFilesOnly, [&] { benchmark::DoNotOptimize(FormatHardwareStats(SurveyHardware(options))); });
}
BENCHMARK(BM_SurveyFromFilesOnly)->Unit(benchmark::kMillisecond);

void BM_GlQueryAlone(benchmark::State& state)
{
    std::string renderer, version;
    Time(state, sGlOnly, [&] { benchmark::DoNotOptimize(QueryGlStrings(renderer, version)); });
    state.SetLabel(renderer.empty() ? "no GL" : renderer);
}
BENCHMARK(BM_GlQueryAlone)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SurveyAsTheApplicationRunsIt(benchmark::State& state)
{
    bool askedGl = false;
    Time(state, sAsStarted, [&] {
        std::unique_ptr<std::string> text(CollectHardwareStats());
        askedGl = text->find("\"name\":\"PCI ") == std::string::npos;
        benchmark::DoNotOptimize(text);
    });
    state.SetLabel(askedGl ? "drm names no adapter: GL asked" : "drm names the adapter");
}
BENCHMARK(BM_SurveyAsTheApplicationRunsIt)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace

int main(int argc, char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<std::string> first(CollectHardwareStats());
    const double cold = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double frame = 1.0 / 60.0;
    if (sFilesOnly > 0.0)
    {
        printf("survey from files:      %8.3f ms (%.2f frames)\n", sFilesOnly * 1e3, sFilesOnly / frame);
        printf("GL query alone:         %8.3f ms (%.2f frames, %.1fx the files survey)\n", sGlOnly * 1e3,
               sGlOnly / frame, sGlOnly / sFilesOnly);
        printf("survey as started, warm:%8.3f ms (%.2f frames, %.1fx the files survey)\n", sAsStarted * 1e3,
               sAsStarted / frame, sAsStarted / sFilesOnly);
        printf("survey as started, cold:%8.3f ms (%.2f frames, %.1fx the files survey): the first frame's "
               "delay\n",
               cold * 1e3, cold / frame, cold / sFilesOnly);
    }
    return 0;
}
