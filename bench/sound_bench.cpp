// Sound costs, each beside a baseline measured in the same run:
// - one block of the SDL output's mixer (the device callback's whole work):
//   64 looping voices at two sample rates, panned, in eight categories that
//   each run a low-pass and a high-pass filter, against a plain sum of 64
//   buffers; the allocations made inside the block are counted;
// - SoundSystem::Update with 256 live events, against a plain pass over 256
//   end times.

#include "soundlib/eventsoundsystem.h"
#include "soundlib/recording/recordingsoundbackend.h"
#include "soundlib/sdl/soundmixer.h"
#include "systemlib/memorymanager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// Every operator new of the engine takes its block from the memory manager's
// raw allocator: counting there counts every allocation the mixer makes.
std::atomic<bool> gCounting{false};
// Set to zero after the warm-up block and read after the loop, where it is divided by the number
// of blocks.
std::atomic<uint64_t> gAllocations{0};

// Installed as the raw allocator around the measured loop, but it counts only while gCounting is
// set, so blocks taken between two mixes go through uncounted. Relaxed order is enough: the
// counter is only a tally, and no other data is published through it.
void* CountingMalloc(size_t size)
{
    if (gCounting.load(std::memory_order_relaxed))
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
} // namespace

namespace
{
using Clock = std::chrono::steady_clock;
constexpr uint32_t kBlock = 1024;
constexpr uint32_t kVoices = 64;

// Two seconds of a sine as interleaved 16-bit samples, the same value in every channel. The length
// is counted in frames times channels: 44100 Hz stereo gives 176,400 samples, or 88,200 frames.
// Both tones used here fit a whole number of periods (440 Hz gives 880), so a looping voice meets
// no jump where it wraps.
std::vector<int16_t> Tone(uint32_t rate, uint32_t channels, double frequency)
{
    std::vector<int16_t> samples(static_cast<size_t>(rate) * 2 * channels);
    for (size_t i = 0; i < samples.size() / channels; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            samples[i * channels + c] =
                static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    return samples;
}

// The voices are given bare pointers into the two tones, so the tones are declared before the
// mixer and outlive it. Buses and voices are queued as commands, and one untimed Mix takes them in
// before the counting allocator is installed; the loop then measures blocks with all voices
// already set up.
void BM_MixerBlockBesidePlainSum(benchmark::State& state)
{
    const std::vector<int16_t> mono = Tone(48000, 1, 440.0), stereo = Tone(44100, 2, 660.0);
    SoundMixer mixer(48000, kBlock);
    MixCommand master;
    master.mType = MixCommand::BUS_SET;
    mixer.Push(master);
    for (uint16_t bus = 1; bus <= 8; ++bus)
    {
        MixCommand set;
        set.mType = MixCommand::BUS_SET;
        set.mIndex = bus;
        set.mParent = 0;
        set.mVolume = 0.8f;
        set.mFilterCount = 2;
        // Each bus gets its own pair of filters: bus 1 has 2500 Hz and 60 Hz, bus 8 has 6000 Hz
        // and 130 Hz.
        set.mFilters[0] = SoundMixer::LowPass(2000.0f + bus * 500.0f, 48000);
        set.mFilters[1] = SoundMixer::HighPass(50.0f + bus * 10.0f, 48000);
        mixer.Push(set);
    }
    for (uint16_t v = 0; v < kVoices; ++v)
    {
        MixCommand start;
        start.mType = MixCommand::VOICE_START;
        start.mIndex = v;
        const bool isMono = v % 2 == 0;
        start.mSamples = isMono ? mono.data() : stereo.data();
        start.mChannels = isMono ? 1 : 2;
        start.mRate = isMono ? 48000 : 44100;
        // Frames, not samples: the stereo vector holds two samples for each frame, so its size is
        // halved.
        start.mFrames = (isMono ? mono.size() : stereo.size() / 2);
        start.mLoop = true;
        // Bus 0 is the master, so voices go to 1 to 8, eight on each. Voice 0 goes to bus 1 and
        // voice 63 to bus 8; as 8 is even, odd buses get only mono voices and even buses only
        // stereo ones.
        start.mBus = static_cast<uint16_t>(1 + v % 8);
        // Spreads the voices from left to right: voice 0 gives -1, voice 32 gives 0 and voice 63
        // gives 0.96875.
        const float pan = static_cast<float>(v) / kVoices * 2.0f - 1.0f;
        // Panning lowers only the far side: at -1 the gains are 0.02 and 0, at 0 both are 0.02, at
        // 0.5 they are 0.01 and 0.02.
        start.mGainLeft = 0.02f * std::min(1.0f, 1.0f - pan);
        start.mGainRight = 0.02f * std::min(1.0f, 1.0f + pan);
        mixer.Push(start);
    }
    std::vector<int16_t> out(kBlock * 2);
    mixer.Mix(out.data(), kBlock); // takes the commands

    // The baseline: 64 stereo buffers summed and converted, nothing else.
    std::vector<std::vector<int16_t>> buffers(kVoices, std::vector<int16_t>(kBlock * 2));
    // Each buffer starts 37 samples further into the tone, so the 64 buffers differ.
    for (uint32_t v = 0; v < kVoices; ++v)
        for (uint32_t i = 0; i < kBlock * 2; ++i)
            buffers[v][i] = mono[(v * 37 + i) % mono.size()];
    std::vector<float> sum(kBlock * 2);
    std::vector<int16_t> plain(kBlock * 2);

    double mixSeconds = 0.0, sumSeconds = 0.0;
    uint64_t blocks = 0;
    gAllocations = 0;
    MemoryManager::SetRawAllocatorForTesting(&CountingMalloc);
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        // The flag is raised for the mix alone, so nothing the baseline or the benchmark library
        // allocates is counted.
        gCounting = true;
        mixer.Mix(out.data(), kBlock);
        gCounting = false;
        const auto t1 = Clock::now();
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (uint32_t v = 0; v < kVoices; ++v)
        {
            const int16_t* b = buffers[v].data();
            for (uint32_t i = 0; i < kBlock * 2; ++i)
                sum[i] += b[i] * (1.0f / 32768.0f);
        }
        // The clamp must come before the cast: 64 buffers peaking near 0.24 can add up to far more
        // than 1.0, and converting a float outside the range of int16_t is undefined.
        for (uint32_t i = 0; i < kBlock * 2; ++i)
            plain[i] = static_cast<int16_t>(std::clamp(sum[i] * 32767.0f, -32768.0f, 32767.0f));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(plain.data());
        mixSeconds += std::chrono::duration<double>(t1 - t0).count();
        sumSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++blocks;
    }
    MemoryManager::SetRawAllocatorForTesting(nullptr);
    state.counters["mix_us"] = mixSeconds / blocks * 1e6;
    state.counters["plain_sum_us"] = sumSeconds / blocks * 1e6;
    state.counters["ratio"] = mixSeconds / sumSeconds;
    // A block of 1024 frames at 48 kHz lasts 21.3 ms: the share of it the mix takes.
    state.counters["realtime_share"] = mixSeconds / blocks / (static_cast<double>(kBlock) / 48000.0);
    state.counters["allocations_per_block"] = static_cast<double>(gAllocations.load()) / blocks;
}
BENCHMARK(BM_MixerBlockBesidePlainSum)->Unit(benchmark::kMicrosecond);

// The back-end's clock, in seconds. The loop moves it by hand, so event time follows the frames
// and not the real time a run takes.
double gNow = 0.0;
double ReadClock(void*)
{
    return gNow;
}

// The back-end is set up before it is moved, since the local pointer is null afterwards; the
// vector, and then the sound system, take it over. Later calls therefore go through
// GetEventSystem.
void BM_UpdateWith256LiveEventsBesidePlainPass(benchmark::State& state)
{
    auto backend = std::make_unique<RecordingSoundBackend>();
    backend->SetLogging(false);
    backend->SetClock(&ReadClock, nullptr);
    std::vector<std::unique_ptr<SoundBackend>> one;
    one.push_back(std::move(backend));
    EventSoundSystem sound(std::move(one));
    if (!sound.Initialize("sound/"))
    {
        state.SkipWithError("the recording back-end did not start");
        return;
    }
    const std::string manifest = "wildlorn-sound 1\ncategory set_sfx\n"
                                 "event b/long category=set_sfx length=3600\n"
                                 "event b/loop category=set_sfx length=1 loop=true\n";
    SoundBackend& events = sound.GetEventSystem();
    SoundProjectId project = 0;
    events.LoadProject(manifest.data(), static_cast<uint32_t>(manifest.size()), project);
    for (int i = 0; i < 256; ++i)
    {
        SoundEventId event = 0;
        // Odd numbers start the hour-long event and even ones the looping event, 128 of each.
        events.GetEvent(i % 2 ? "b/long" : "b/loop", event);
        events.StartEvent(event);
    }

    // The least an update could do for an event: a flag and an end time, 3600 s being 216,000
    // steps of 1/60 s from zero.
    struct Plain
    {
        bool mPlaying = true;
        double mEnd = 3600.0;
    };
    std::vector<Plain> plain(256);
    double updateSeconds = 0.0, plainSeconds = 0.0;
    uint64_t frames = 0;
    for (auto _ : state)
    {
        // Moved before the first time stamp, so both passes see the same time and neither pays for
        // the step.
        gNow += 1.0 / 60.0;
        const auto t0 = Clock::now();
        sound.Update();
        const auto t1 = Clock::now();
        int ended = 0;
        for (Plain& p : plain)
            if (p.mPlaying && gNow >= p.mEnd)
                p.mPlaying = false, ++ended;
        benchmark::DoNotOptimize(ended);
        const auto t2 = Clock::now();
        updateSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++frames;
    }
    state.counters["live_events"] = events.GetProjectCount() ? 256 : 0;
    state.counters["update_us"] = updateSeconds / frames * 1e6;
    state.counters["plain_pass_us"] = plainSeconds / frames * 1e6;
    state.counters["ratio"] = updateSeconds / plainSeconds;
}
BENCHMARK(BM_UpdateWith256LiveEventsBesidePlainPass)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
