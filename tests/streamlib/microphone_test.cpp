// The microphone in the stream: SDL's disk driver plays a file of a tone as
// the capture device; the stream's AAC track, decoded with FFmpeg's
// libraries here, holds the tone while the file lasts and silence after it,
// beside the game's own tone when its mix plays, and none at all when the microphone is off or no device opens (the
// stream going on without it, said once in the log).

#include "streamlib/local/streamencoder.h"
#include "support/logcapture.h"
#include "support/tempfolder.h"
#include "systemlib/soundtap.h"
#include "systemlib/timer.h"

#include <gtest/gtest.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
constexpr double kTone = 660.0;    // the microphone's
constexpr double kMixTone = 440.0; // the game's
constexpr int kRate = 48000;

// The first channel of the file's sound track, at its own rate.
std::vector<float> DecodeFirstChannel(const std::string& path, int& rate)
{
    std::vector<float> samples;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return samples;
    const AVCodec* codec = nullptr;
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)
                          : -1;
    AVCodecContext* context = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (context && avcodec_parameters_to_context(context, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0 && context->sample_fmt == AV_SAMPLE_FMT_FLTP)
    {
        rate = context->sample_rate;
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) >= 0)
            {
                const float* first = reinterpret_cast<const float*>(frame->data[0]);
                samples.insert(samples.end(), first, first + frame->nb_samples);
            }
        };
        while (av_read_frame(format, packet) >= 0)
        {
            if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return samples;
}

// The amplitude of a frequency over [from, to) seconds (Goertzel).
double ToneAmplitude(const std::vector<float>& samples, int rate, double from, double to, double tone = kTone)
{
    const size_t begin = static_cast<size_t>(from * rate), end = std::min(samples.size(), size_t(to * rate));
    if (end <= begin)
        return -1.0;
    const double k = 2.0 * std::cos(2.0 * M_PI * tone / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double s0 = samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(end - begin);
}

// The loudest sample over [from, to) seconds.
double Peak(const std::vector<float>& samples, int rate, double from, double to)
{
    double peak = 0.0;
    for (size_t i = static_cast<size_t>(from * rate); i < std::min(samples.size(), size_t(to * rate)); ++i)
        peak = std::max(peak, std::fabs(static_cast<double>(samples[i])));
    return peak;
}

TEST(Microphone, TheCapturedToneReachesTheTrackOnlyWhileTheMicrophoneIsOnAndPresent)
{
    struct Case
    {
        const char* name;
        bool microphone;
        bool deviceOpens;
        bool mix;
    };
    const Case cases[] = {
        {"on", true, true, false},
        {"off", false, true, false},
        {"absent", true, false, false},
        {"added to the mix", true, true, true},
    };
    TempFolder folder;
    // One second of the tone at 0.4 of full scale, 16-bit mono at 48 kHz:
    // what the disk driver's capture device delivers, then silence.
    const std::string tone = folder / "microphone.raw";
    {
        std::vector<int16_t> pcm(kRate);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(std::lround(0.4 * 32767 * std::sin(2 * M_PI * kTone * i / kRate)));
        FILE* file = fopen(tone.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(pcm.data(), sizeof(int16_t), pcm.size(), file);
        fclose(file);
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (folder / "played.raw").c_str(), 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        setenv("SDL_DISKAUDIOFILEIN", c.deviceOpens ? tone.c_str() : (folder / "no-such.raw").c_str(), 1);
        LogCapture log;
        StreamEncoderConfig config;
        config.mUrl = folder / (std::string(c.name) + ".mkv");
        config.mWidth = 64;
        config.mHeight = 32;
        config.mFrameRate = 10;
        config.mKbps = 300;
        config.mAudio = c.mix;
        config.mMicrophone = c.microphone;
        StreamEncoder encoder(config);
        encoder.Start();
        // The mixer's part, when the game's sound is on: its tone at 0.3, in real time.
        std::atomic<bool> playing{c.mix};
        std::thread mixer([&] {
            std::vector<int16_t> block(1024 * 2);
            uint64_t written = 0;
            const auto start = std::chrono::steady_clock::now();
            while (playing.load())
            {
                for (size_t i = 0; i < 1024; ++i, ++written)
                    block[i * 2] = block[i * 2 + 1] = static_cast<int16_t>(
                        std::lround(0.3 * 32767 * std::sin(2 * M_PI * kMixTone * written / kRate)));
                SoundTap::Get().Write(block.data(), 1024, 2, kRate);
                std::this_thread::sleep_until(start + std::chrono::microseconds(written * 1000000 / kRate));
            }
        });
        // Frames at the rate until the track holds 2.4 s (it runs 0.2 s behind).
        std::vector<uint8_t> frame(64 * 32 * 4, 90);
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2700) && !encoder.HasFailed())
        {
            std::atomic<bool> back{false};
            ASSERT_TRUE(encoder.Submit(frame.data(), ReadPerformanceCounter(), [&](uint8_t*) { back.store(true); }));
            while (!back.load() && !encoder.HasFailed())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        encoder.Stop();
        playing.store(false);
        mixer.join();
        EXPECT_FALSE(encoder.HasFailed());
        int rate = 0;
        const std::vector<float> track = DecodeFirstChannel(config.mUrl, rate);
        ASSERT_EQ(rate, kRate);
        ASSERT_GE(track.size(), static_cast<size_t>(2.2 * rate));
        const double during = ToneAmplitude(track, rate, 0.25, 0.75);
        if (c.microphone && c.deviceOpens)
        {
            EXPECT_NEAR(during, 0.4, 0.08);
            if (c.mix)
            {
                EXPECT_NEAR(ToneAmplitude(track, rate, 0.25, 0.75, kMixTone), 0.3, 0.06);
                EXPECT_NEAR(ToneAmplitude(track, rate, 1.5, 2.2, kMixTone), 0.3, 0.06);
                EXPECT_LT(ToneAmplitude(track, rate, 1.5, 2.2), 0.01) << "the file's end is silence";
            }
            else
                EXPECT_LT(Peak(track, rate, 1.5, 2.2), 0.01) << "the file's end is silence";
            EXPECT_EQ(log.Count("with the microphone"), 1u) << log.Text();
        }
        else
        {
            EXPECT_LT(during, 0.01);
            EXPECT_LT(Peak(track, rate, 0.0, 2.2), 0.01);
        }
        EXPECT_EQ(log.Count("Microphone: no capture device opened"), c.microphone && !c.deviceOpens ? 1u : 0u)
            << log.Text();
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIOFILEIN");
}
} // namespace
