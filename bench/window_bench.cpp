// 600 paced frames of the main loop, each cleared and presented in a
// 1280 x 720 game window on a private Xvfb, beside the same frames drawn
// into the headless back-end's off-screen surface in the same run. Reports
// the mean frame period and the 99th-percentile overshoot past 1/60 s of
// both, and the ratio of the mean periods.
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/headless/headlesswindow.h"
#include "renderlib/windowmanager.h"
#include "renderlib/x11/x11window.h"
#include "wildlorn/mainloop.h"

#include "support/xvfb.h"
#include "support/testgamerenderer.h"

#include "systemlib/eventdispatcher.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/timer.h"
#include "systemlib/vornfile.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One client serves both runs, on an X11 window or a headless one, so the loop and the drawing are
// the same for each. Update leaves one time stamp per frame in mStamps, and Measure turns them
// into periods once the loop has returned.
class PresentingClient : public MainLoopClient
{
public:
    PresentingClient(std::unique_ptr<PlatformWindow> window, int frames) : mWindow(std::move(window)), mFrames(frames)
    {
        // A run of n periods needs n + 1 stamps; reserving them here keeps reallocation out of the
        // timed frames.
        mStamps.reserve(frames + 1);
    }
    int Initialize(int, char**) override
    {
        InitializeTimerFrequency();
        // The renderer loads its interface effects from the data folder.
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), std::string("DEV=") + WL_DATA_DIR, true);
        mManager = std::make_unique<WindowManager>(&mRenderer, &mDisplayEvents, mWindow.get(), nullptr);
        // A failure returns before mReady is set, which is how the benchmark knows not to measure
        // this run.
        if (!mManager->Initialize() || !mRenderer.InitializeOnMainThread(mWindow.get()) ||
            !mRenderer.InitializeOffMainThread())
            return 1;
        mRenderer.EndFrame();
        mReady = true;
        return 0;
    }
    void PumpWindowMessages() override { mManager->PumpMessages(); }
    bool Update(float) override
    {
        // Stamped before drawing, so a period covers the drawing, the swap and the loop's wait
        // until the next update.
        mStamps.push_back(ReadPerformanceCounter());
        mRenderer.BeginFrame(mManager->GetWidth(), mManager->GetHeight());
        mRenderer.SetClearColour(PackedColour(uint8_t(mStamps.size()), 40, 90, 255));
        mRenderer.Clear();
        mRenderer.EndFrame();
        mManager->Swap();
        // With 600 frames the 601st call still draws, then returns false, leaving 601 stamps and
        // so 600 periods.
        return static_cast<int>(mStamps.size()) <= mFrames;
    }
    void Shutdown() override
    {
        // The manager was given plain pointers to the renderer and the window; it goes here, while
        // both objects still exist.
        mRenderer.Shutdown();
        mManager.reset();
    }
    bool RequestShutdown() override { return true; }
    float GetFramePeriod() const override { return 1.0f / 60.0f; }
    bool IsNetbookMode() const override { return false; }

    // Mean period and 99th-percentile overshoot, in milliseconds.
    void Measure(double& mean, double& p99) const
    {
        // Needs at least two stamps, since the mean divides by the number of periods and the
        // percentile indexes into them.
        std::vector<double> over;
        double sum = 0;
        for (size_t i = 1; i < mStamps.size(); ++i)
        {
            const double period = (mStamps[i] - mStamps[i - 1]) * 1e-9;
            sum += period;
            // A frame that comes early counts as zero, so it cannot offset a late one.
            over.push_back(std::max(0.0, period - 1.0 / 60.0));
        }
        std::sort(over.begin(), over.end());
        mean = sum / over.size() * 1e3;
        // For 600 periods the index is 0.99 * 599 = 593.01, cut to 593, which leaves six larger
        // values above it.
        p99 = over[static_cast<size_t>(0.99 * (over.size() - 1))] * 1e3;
    }

    bool mReady = false;

private:
    std::unique_ptr<PlatformWindow> mWindow;
    EventDispatcher mDisplayEvents;
    TestGameRenderer mRenderer{2048};
    std::unique_ptr<WindowManager> mManager;
    int mFrames;
    std::vector<uint64_t> mStamps;
};

void BM_PresentedFramesUnderXvfb(benchmark::State& state)
{
    // Set before either window is opened, so that Mesa finds them when it starts; both runs then
    // render in software.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    const int frames = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Declared before the window and the clients, so the server is destroyed after them and
        // outlives their connection.
        Xvfb server;
        std::unique_ptr<PlatformWindow> window = OpenX11Window(server.Display().c_str());
        if (!window)
            return state.SkipWithError("Xvfb did not start");
        PresentingClient presented(std::move(window), frames);
        RunMainLoop(presented, 0, nullptr);
        PresentingClient offscreen(std::make_unique<HeadlessWindow>(), frames);
        RunMainLoop(offscreen, 0, nullptr);
        if (!presented.mReady || !offscreen.mReady)
            return state.SkipWithError("no window or context");
        double mean, p99, baseMean, baseP99;
        presented.Measure(mean, p99);
        offscreen.Measure(baseMean, baseP99);
        state.counters["mean_period_ms"] = mean;
        state.counters["p99_overshoot_ms"] = p99;
        state.counters["baseline_mean_period_ms"] = baseMean;
        state.counters["baseline_p99_overshoot_ms"] = baseP99;
        state.counters["ratio"] = mean / baseMean;
    }
}
BENCHMARK(BM_PresentedFramesUnderXvfb)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
