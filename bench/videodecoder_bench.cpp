// The video decoder's throughput beside ffmpeg's in the same run: a
// 10-second 640×360 clip at 30 frames per second with a sine tone (Theora +
// Vorbis, made by ffmpeg at start-up) is decoded whole by the decoder thread,
// its frames and sound taken as soon as they are queued, and by ffmpeg on one
// thread into a null output (its own -benchmark real time, which leaves out
// the process start). Reports frames per second of each and the engine's
// time over ffmpeg's.
#include "videolib/cliptools.h"
#include "videolib/videodecoder.h"

#include "support/tempfolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kWidth = 640, kHeight = 360, kRate = 30;
constexpr double kSeconds = 10.0;

const std::string& Clip()
{
    static TempFolder folder(false);
    static const std::string path = folder / "bench.ogv";
    static const bool made = cliptools::MakeClip(path, kWidth, kHeight, kRate, kSeconds, 440);
    if (!made)
        std::fprintf(stderr, "ffmpeg could not make the benchmark clip\n");
    return path;
}

// Seconds the decoder thread takes for the whole clip; frames counted out.
double DecodeWithThread(const std::string& bytes, uint64_t& frames)
{
    cliptools::MemoryInput input(bytes);
    const auto start = Clock::now();
    THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.mIo, 60, THEORAPLAY_VIDFMT_IYUV);
    frames = 0;
    for (;;)
    {
        const bool decoding = THEORAPLAY_isDecoding(decoder);
        bool took = false;
        while (THEORAPLAY_VideoFrame* frame = THEORAPLAY_getVideo(decoder))
        {
            benchmark::DoNotOptimize(frame->pixels[0]);
            THEORAPLAY_freeVideo(frame);
            ++frames;
            took = true;
        }
        while (THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(decoder))
        {
            THEORAPLAY_freeAudio(packet);
            took = true;
        }
        if (!took && !decoding)
            break;
        if (!took)
            std::this_thread::yield();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    THEORAPLAY_stopDecode(decoder);
    return seconds;
}

// ffmpeg's real time for decoding the clip (pictures and sound), or a
// negative value when it could not be read.
double DecodeWithFfmpeg(const std::string& path)
{
    const std::string command =
        "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i " + cliptools::Quote(path) + " -f null - 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    std::smatch match;
    if (std::regex_search(out, match, std::regex(R"(rtime=([0-9.]+)s)")))
        return std::stod(match[1]);
    return -1.0;
}

void BM_DecodeThreadBesideFfmpeg640x360(benchmark::State& state)
{
    const std::string bytes = TempFolder::Read(Clip());
    double engine = 0.0, baseline = 0.0;
    uint64_t frames = 0, total = 0;
    for (auto _ : state)
    {
        engine += DecodeWithThread(bytes, frames);
        total += frames;
        const double ffmpeg = DecodeWithFfmpeg(Clip());
        if (ffmpeg < 0.0)
        {
            state.SkipWithError("ffmpeg's benchmark time could not be read");
            return;
        }
        baseline += ffmpeg;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(total) / iterations;
    state.counters["engine_fps"] = static_cast<double>(total) / engine;
    state.counters["ffmpeg_fps"] = static_cast<double>(total) / baseline;
    state.counters["ratio"] = engine / baseline;
}
BENCHMARK(BM_DecodeThreadBesideFfmpeg640x360)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
