// A bug report's cost to the main thread beside the work its thread does:
// FileBugReport (which lists the matching saves and starts the thread) is
// timed on the caller, then the thread's packing and posting until it
// ends, for a report of a few megabytes of logs and fifty saves, posted to
// the loopback HTTPS server. The ratio is the main thread's share.

#include "networklib/curl/curlbugreporter.h"
#include "support/loopbackrig.h"
#include "support/tempfolder.h"
#include "systemlib/settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

std::string Noise(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size);
    while (text.size() < size)
        text += "frame " + std::to_string(random()) + " entity " + std::to_string(random() % 997) + " moved\n";
    text.resize(size);
    return text;
}

void BM_FileBugReport(benchmark::State& state)
{
    TempFolder documents;
    Settings settings;
    sSettings = &settings;
    settings.SetValue("STEAM", "DISABLECLOUD", "true", SETTINGS_FILE_USER);
    LoopbackRig rig;
    if (!rig.IsReady())
    {
        state.SkipWithError("the loopback servers did not start");
        return;
    }
    const std::string user = documents / "Vorn/Wildlorn/";
    TempFolder::Write(user + "log.txt", Noise(3u << 20, 1));
    TempFolder::Write(user + "backup_log.txt", Noise(1u << 20, 2));
    TempFolder::Write(user + "settings.ini", "[graphics]\nfullscreen=true\n");
    for (int i = 0; i < 50; ++i)
        TempFolder::Write(user + "save/survival_" + std::to_string(i), Noise(40000, 100 + i));

    CurlBugReporterOptions options;
    options.mUrl = rig.Url("https", "/upload");
    options.mCaBundle = rig.CaPath();
    CurlBugReporter reporter(options);
    double mainSeconds = 0, workerSeconds = 0;
    int64_t succeeded = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        reporter.FileBugReport("The bridge drops the player into the river.");
        const auto filed = Clock::now();
        while (reporter.IsBugReportRunning())
            std::this_thread::yield();
        const auto done = Clock::now();
        mainSeconds += std::chrono::duration<double>(filed - start).count();
        workerSeconds += std::chrono::duration<double>(done - filed).count();
        succeeded += reporter.DidBugReportSucceed();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms_main_thread_file"] = 1000.0 * mainSeconds / n;
    state.counters["ms_worker_pack_and_post"] = 1000.0 * workerSeconds / n;
    state.counters["main_over_worker"] = mainSeconds / workerSeconds;
    state.counters["succeeded"] = static_cast<double>(succeeded);
    sSettings = nullptr;
}
BENCHMARK(BM_FileBugReport)->Iterations(10)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
