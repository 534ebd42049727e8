// The stream encoder on its own: the game's mix through the sound tap
// reaches the stream's AAC track (sox measures the tone's pitch on one
// channel of the decoded track), the metadata names the game, and every
// frame submitted goes back through its release callback, also when the
// output cannot be opened or the disk is full.

#include "streamlib/local/streamencoder.h"
#include "support/tempfolder.h"
#include "systemlib/soundtap.h"
#include "systemlib/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace
{
std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

TEST(StreamEncoder, TheMixThroughTheTapReachesTheSoundTrackAtItsPitch)
{
    TempFolder folder;
    StreamEncoderConfig config;
    config.mUrl = folder.Path() + "/tone.mkv";
    config.mWidth = 64;
    config.mHeight = 32;
    config.mFrameRate = 10;
    config.mKbps = 300;
    config.mGame = "Wildlorn";
    StreamEncoder encoder(config);
    encoder.Start();
    // The mixer's part: a 440 Hz tone at 44.1 kHz, in real time, from its own thread.
    std::atomic<bool> playing{true};
    std::thread mixer([&] {
        const uint32_t rate = 44100;
        std::vector<int16_t> block(1024 * 2);
        uint64_t written = 0;
        const auto start = std::chrono::steady_clock::now();
        while (playing.load())
        {
            for (size_t i = 0; i < 1024; ++i, ++written)
            {
                const int16_t v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * written / rate));
                block[i * 2] = v;
                block[i * 2 + 1] = v;
            }
            SoundTap::Get().Write(block.data(), 1024, 2, rate);
            std::this_thread::sleep_until(start + std::chrono::microseconds(written * 1000000 / rate));
        }
    });
    // Frames too, their buffers given back.
    std::vector<uint8_t> frame(64 * 32 * 4, 128);
    std::atomic<int> released{0};
    for (int i = 0; i < 25; ++i)
    {
        std::atomic<bool> back{false};
        ASSERT_TRUE(encoder.Submit(frame.data(), ReadPerformanceCounter(), [&](uint8_t*) {
            back.store(true);
            released.fetch_add(1);
        }));
        while (!back.load() && !encoder.HasFailed())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    encoder.Stop();
    playing.store(false);
    mixer.join();
    EXPECT_EQ(released.load(), 25);
    EXPECT_FALSE(encoder.HasFailed());
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format_tags=game -of csv=p=0 '" + config.mUrl + "'"),
              "Wildlorn\n");
    // The decoded track's first channel, without its first half second (the tap's start).
    const std::string wav = folder.Path() + "/tone.wav";
    RunCommand("ffmpeg -v error -i '" + config.mUrl + "' -map 0:a -af 'pan=mono|c0=c0' -ss 0.5 -y '" + wav + "'");
    const std::string stat = RunCommand("sox '" + wav + "' -n stat 2>&1");
    const size_t at = stat.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat;
    const double frequency = std::stod(stat.substr(at + 18));
    EXPECT_NEAR(frequency, 440.0, 10.0) << stat;
    const size_t rms = stat.find("RMS     amplitude:");
    ASSERT_NE(rms, std::string::npos);
    EXPECT_GT(std::stod(stat.substr(rms + 18)), 0.1) << "the track is silent";
}

TEST(StreamEncoder, TheEncodingEndsAndFramesGoBackWhenTheOutputCannotBeOpenedOrIsFull)
{
    TempFolder folder;
    // A folder that is not there, and a disk with no room (every write fails).
    for (const std::string& url : {folder.Path() + "/no/such/folder/out.mkv", std::string("/dev/full")})
    {
        SCOPED_TRACE(url);
        StreamEncoderConfig config;
        config.mUrl = url;
        config.mWidth = 320;
        config.mHeight = 240;
        config.mFrameRate = 10;
        config.mKbps = 50000;
        config.mAudio = false;
        StreamEncoder encoder(config);
        encoder.Start();
        // Noise, so each frame fills the output's buffer and reaches the disk.
        std::vector<uint8_t> frame(320 * 240 * 4);
        std::mt19937 noise(7);
        for (uint8_t& byte : frame)
            byte = static_cast<uint8_t>(noise());
        std::atomic<int> released{0};
        int submitted = 0;
        // Until the failure shows, frames are taken; once it shows, refused.
        // Their times a period apart, so the file's clusters fill (and are
        // written) at the pace of a real stream's.
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t n = 0;
             !encoder.HasFailed() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60); ++n)
        {
            submitted += encoder.Submit(frame.data(), ReadPerformanceCounter() + n * 100000000,
                                        [&](uint8_t*) { released.fetch_add(1); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(encoder.HasFailed());
        EXPECT_FALSE(encoder.Submit(frame.data(), ReadPerformanceCounter(), [&](uint8_t*) { released.fetch_add(1); }));
        encoder.Stop();
        EXPECT_EQ(released.load(), submitted);
    }
}
} // namespace
