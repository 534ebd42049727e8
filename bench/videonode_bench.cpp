// The video node's picture against its sound clock: a 10-second 640×360
// clip at 30 frames per second with a sine tone (made by ffmpeg at start-up)
// plays in a 60-frames-a-second loop on a headless GL context, its sound on a
// user stream of the recording back-end (whose clock runs in real time) and
// of the SDL output.
// After each frame the gap between the time of the frame shown and the
// channel's clock is taken. Reports the largest gap, the frame period it is
// measured against (the baseline: a gap below one period means the right
// frame was up), their ratio, and the frames skipped unseen.
#include "videolib/cliptools.h"
#include "videolib/videonode.h"

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/uirenderer.h"

#include "soundlib/eventsoundsystem.h"
#include "soundlib/recording/recordingsoundbackend.h"
#include "soundlib/sdl/sdlsoundbackend.h"

#include "support/headlessgl.h"
#include "support/tempfolder.h"
#include "support/testgamerenderer.h"

#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/timer.h"
#include "systemlib/vornfile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 640, kHeight = 360, kRate = 30;
constexpr double kSeconds = 10.0;

// state.range(0): 0 the recording back-end, whose clock counts the frames
// the stream has read; 1 SDL's output (its disk driver writing to /dev/null
// in real time), whose clock counts the frames heard.
void BM_VideoNodeAgainstItsSoundClock(benchmark::State& state)
{
    const bool sdl = state.range(0) == 1;
    if (sdl)
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    }
    if (!HeadlessGL::Get())
        return state.SkipWithError("no headless GL context");
    InitializeTimerFrequency();
    static TempFolder folder(false);
    static const bool made = cliptools::MakeClip(folder / "bench.ogv", kWidth, kHeight, kRate, kSeconds, 440);
    if (!made)
        return state.SkipWithError("ffmpeg could not make the clip");
    InitializeFileSystem();
    RegisterFileSystem(new LocalFileSystem(), std::string("DEV=") + WL_DATA_DIR, true);
    RegisterFileSystem(new LocalFileSystem(), "DEV=" + folder.Path(), true);
    auto renderer = std::make_unique<TestGameRenderer>(256);
    renderer->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
    if (!renderer->InitializeOnMainThread(nullptr) || !renderer->InitializeOffMainThread() ||
        renderer->GetUIRenderer()->GetYUVEffect() == INVALID_RESOURCE_HANDLE)
        return state.SkipWithError("the renderer did not start (build the sample shaders)");
    renderer->EndFrame();
    std::vector<std::unique_ptr<SoundBackend>> one;
    if (sdl)
        one.push_back(std::make_unique<SdlSoundBackend>());
    else
        one.push_back(std::make_unique<RecordingSoundBackend>());
    EventSoundSystem sound(std::move(one));
    sound.Initialize("sound/");

    double largestGap = 0.0, skipped = 0.0, shown = 0.0;
    for (auto _ : state)
    {
        VideoNode node(renderer.get(), &sound, HashedString("video"));
        node.SetSize(64, 64);
        if (!node.Load("bench.ogv") || !node.HasChannel())
            return state.SkipWithError("the clip did not load with a sound channel");
        node.Play();
        Matrix4 at;
        Matrix4::Translation(&at, 32, 32, 0);
        Clock::time_point next = Clock::now();
        uint32_t lastFrame = UINT32_MAX;
        while (!node.IsDone())
        {
            renderer->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
            renderer->PushRenderLayer(RENDER_LAYER_UI);
            const RenderView view(renderer->GetLayerMatrix(1), renderer->GetLayerMatrix(0));
            node.Render(renderer.get(), at, view);
            renderer->PopRenderLayer();
            renderer->EndFrame();
            if (node.GetState() == VIDEO_PLAYING)
            {
                const double clock = node.GetClockMs(), frame = node.GetFrameTime();
                // The first frame waits for the clock to start.
                if (clock > 0.0)
                    largestGap = std::max(largestGap, std::abs(clock - frame));
                if (node.GetFrameTime() != lastFrame)
                    ++shown, lastFrame = node.GetFrameTime();
                skipped = node.GetSkippedFrames();
            }
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    }
    const double period = 1000.0 / kRate;
    state.counters["largest_gap_ms"] = largestGap;
    state.counters["frame_period_ms"] = period;
    state.counters["ratio"] = largestGap / period;
    state.counters["frames_skipped"] = skipped;
    state.counters["frames_shown"] = shown;
    renderer.reset();
    ShutdownFileSystem();
}
BENCHMARK(BM_VideoNodeAgainstItsSoundClock)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
