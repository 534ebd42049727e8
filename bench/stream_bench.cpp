// The broadcast's costs, each beside a baseline measured in the same run.
//
// BM_StreamCapture/<kbit/s>: one 1280 x 720 frame on the headless window
// (painted, presented) while a stream of the same size, or a smaller one
// the frame is stretched onto, is running: the read-back, the
// scale into a frame buffer and its hand-over to the worker, beside the same
// frame with no broadcast (both wait for the drawing to finish before the
// capture or the swap). The service here takes each frame and gives it
// straight back, so the figure is the capture's alone. Goal: capture_ms (the
// difference) at most 2 ms.
//
// BM_StreamReadback: the read-back alone of a whole 1280 x 720 frame into
// a stream frame, in the order the driver reads without converting
// (blue_first=1 when that is blue, green, red; the encoder takes either),
// beside a bare RGBA glReadPixels of the same frame.
//
// BM_StreamEncode/<fps>: the stream encoder's own time per 1280 x 720 H.264
// frame on its thread, beside the frame period at that rate (engine_ns is
// the encoding, baseline_ns the period; a ratio below 1 keeps up).

#include "benchsupport.h"

#include "gamelib/broadcastmanager.h"
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/framereadback.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/headless/headlesswindow.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/windowmanager.h"
#include "streamlib/local/localstreamservice.h"
#include "streamlib/local/streamencoder.h"
#include "support/tempfolder.h"
#include "systemlib/settings.h"
#include "systemlib/timer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Takes each frame and gives it back at once.
class ReturningService : public LocalStreamService
{
public:
    using LocalStreamService::LocalStreamService;
    int32_t StartStream(const StreamVideoParams&, const StreamAudioParams&, const StreamIngest&) override
    {
        return STREAM_OK;
    }
    int32_t StopStream() override { return STREAM_OK; }
    int32_t SubmitFrame(uint8_t* buffer, uint64_t, FrameReleased released) override
    {
        ++mFrames;
        released(buffer);
        return STREAM_OK;
    }
    std::atomic<uint64_t> mFrames{0};
};

void Paint(int n)
{
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.ClearColor(static_cast<float>(n % 10) / 10.0f, 0.3f, 0.6f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // The drawing finished in both arms, so the figure is the capture's and
    // not the software rasteriser's deferred work.
    gl.Finish();
}

void BM_StreamCapture(benchmark::State& state)
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    TempFolder folder;
    Settings settings;
    sSettings = &settings;
    InitializeTimerFrequency();
    EventDispatcher events;
    GLRenderServices render(std::make_unique<HeadlessWindow>(), &settings);
    if (!render.InitializeOnMainThread(&events))
    {
        state.SkipWithError("no headless GL window");
        return;
    }
    WindowManager& window = *render.GetWindowManager();
    ReturningService service(folder / "platform", "machine");
    cBroadcastManager manager(service, &settings);
    manager.SetGameRenderer(render.GetGameRenderer());
    manager.SetTargetFrameRate(1000);
    manager.SetTargetBandwidth(static_cast<uint32_t>(state.range(0)));
    manager.SetBroadcastingEnabled(true);
    manager.Login("machine", "");
    for (int i = 0; i < 10 && manager.GetStreamingState() != cBroadcastManager::STATE_READY; ++i)
        manager.Update();
    const uint32_t streamWidth = state.range(0) >= 100000 ? 1280 : 928;
    if (!manager.Start() || manager.GetStreamWidth() != streamWidth)
    {
        state.SkipWithError("the stream did not start at its size");
        return;
    }
    double engine = 0.0, baseline = 0.0;
    int n = 0;
    for (auto _ : state)
    {
        // Each frame at least a period apart, so every one is captured.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        engine += bench::Seconds([&] {
            Paint(++n);
            manager.CaptureStreamFrame(window);
            window.Swap();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        baseline += bench::Seconds([&] {
            Paint(++n);
            window.Swap();
        });
    }
    manager.Stop();
    const double frames = static_cast<double>(state.iterations());
    bench::Report(state, engine, baseline);
    state.counters["capture_ms"] = (engine - baseline) / frames * 1e3;
    state.counters["captured"] = static_cast<double>(service.mFrames.load()) / frames;
    state.counters["goal_ms"] = 2.0;
    state.counters["stream_width"] = manager.GetStreamWidth();
    sSettings = nullptr;
}
// At 1000 fps, 1 000 000 kbit/s gives a 1280 x 720 stream, copied; 49 000
// one of 928 x 528, stretched.
BENCHMARK(BM_StreamCapture)->Arg(1000000)->Arg(49000)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_StreamReadback(benchmark::State& state)
{
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    Settings settings;
    sSettings = &settings;
    EventDispatcher events;
    GLRenderServices render(std::make_unique<HeadlessWindow>(), &settings);
    if (!render.InitializeOnMainThread(&events))
    {
        state.SkipWithError("no headless GL window");
        return;
    }
    const uint32_t w = render.GetGameRenderer()->GetBackBufferWidth();
    const uint32_t h = render.GetGameRenderer()->GetBackBufferHeight();
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    double engine = 0.0, baseline = 0.0;
    int n = 0;
    bool ok = true;
    const bool blueFirst = IsBackBufferReadBlueFirst();
    for (auto _ : state)
    {
        Paint(++n);
        engine += bench::Seconds([&] { ok = ReadBackBufferPixels(0, 0, w, h, blueFirst, pixels.data()) && ok; });
        Paint(++n);
        baseline += bench::Seconds([&] {
            gl.ReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE,
                          pixels.data());
        });
        benchmark::DoNotOptimize(pixels.data());
    }
    if (!ok)
        state.SkipWithError("the read-back failed");
    bench::Report(state, engine, baseline);
    state.counters["blue_first"] = blueFirst ? 1.0 : 0.0;
    state.counters["width"] = w;
    sSettings = nullptr;
}
BENCHMARK(BM_StreamReadback)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_StreamEncode(benchmark::State& state)
{
    const uint32_t rate = static_cast<uint32_t>(state.range(0));
    TempFolder folder;
    StreamEncoderConfig config;
    config.mUrl = folder / "bench.mkv";
    config.mWidth = 1280;
    config.mHeight = 720;
    config.mFrameRate = rate;
    config.mKbps = 3000;
    config.mAudio = false;
    StreamEncoder encoder(config);
    encoder.Start();
    // A moving picture, so the encoder has work each frame.
    std::vector<uint8_t> frame(1280 * 720 * 4);
    std::atomic<bool> back{true};
    int n = 0;
    for (auto _ : state)
    {
        ++n;
        for (size_t y = 0; y < 720; ++y)
            for (size_t x = 0; x < 1280; x += 8)
                frame[(y * 1280 + x) * 4] = static_cast<uint8_t>((x + y + n * 13) & 255);
        back.store(false);
        if (!encoder.Submit(frame.data(), ReadPerformanceCounter(), [&](uint8_t*) { back.store(true); }))
        {
            state.SkipWithError("the encoder refused a frame");
            break;
        }
        while (!back.load())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / rate / 4));
    }
    encoder.Stop();
    const double frames = static_cast<double>(encoder.GetFramesEncoded());
    bench::Report(state, encoder.GetSecondsPerFrame() * frames, frames / rate, frames);
}
BENCHMARK(BM_StreamEncode)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(60);
} // namespace

BENCHMARK_MAIN();
