// The SDL output's mixer driven directly, block by block, as the device
// thread drives it.

#include "soundlib/sdl/soundmixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 256;

MixCommand Bus(uint16_t index, float volume)
{
    MixCommand c;
    c.mType = MixCommand::BUS_SET;
    c.mIndex = index;
    c.mParent = 0;
    c.mVolume = volume;
    return c;
}

MixCommand Start(uint16_t voice, uint16_t bus, const int16_t* samples, uint64_t frames, uint32_t channels,
                 uint32_t rate, bool loop)
{
    MixCommand c;
    c.mType = MixCommand::VOICE_START;
    c.mIndex = voice;
    c.mBus = bus;
    c.mSamples = samples;
    c.mFrames = frames;
    c.mChannels = channels;
    c.mRate = rate;
    c.mLoop = loop;
    return c;
}

MixCommand Stop(uint16_t voice)
{
    MixCommand c;
    c.mType = MixCommand::VOICE_STOP;
    c.mIndex = voice;
    return c;
}

// The largest sample, in either channel, of one block.
int Peak(SoundMixer& mixer)
{
    std::vector<int16_t> out(kBlock * 2);
    mixer.Mix(out.data(), kBlock);
    int peak = 0;
    for (int16_t s : out)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

TEST(SoundMixer, AVolumeSetWhileTheCategoryIsSilentHoldsFromItsNextSound)
{
    // A half-level clip of a constant value, long enough to sound through the block.
    const std::vector<int16_t> clip(kBlock * 4, 16384);
    struct Case
    {
        float mBefore, mAfter;
        int mLow, mHigh; // the first block of the next sound, at its new level
    };
    for (const Case& c : {Case{1.0f, 0.0f, 0, 0}, Case{0.0f, 1.0f, 16000, 16384}, Case{1.0f, 0.5f, 8000, 8192}})
    {
        SCOPED_TRACE(c.mBefore);
        SoundMixer mixer(kRate, kBlock);
        mixer.Push(Bus(0, 1.0f));
        mixer.Push(Bus(1, c.mBefore));
        mixer.Push(Start(0, 1, clip.data(), clip.size(), 1, kRate, true));
        Peak(mixer);
        mixer.Push(Stop(0));
        EXPECT_EQ(Peak(mixer), 0);
        mixer.Push(Bus(1, c.mAfter));
        EXPECT_EQ(Peak(mixer), 0);
        mixer.Push(Start(0, 1, clip.data(), clip.size(), 1, kRate, true));
        const int peak = Peak(mixer);
        EXPECT_GE(peak, c.mLow);
        EXPECT_LE(peak, c.mHigh);
    }
    // Set in the same block as the sound's start, the volume holds too.
    SoundMixer mixer(kRate, kBlock);
    mixer.Push(Bus(0, 1.0f));
    mixer.Push(Bus(1, 1.0f));
    Peak(mixer);
    mixer.Push(Bus(1, 0.0f));
    mixer.Push(Start(0, 1, clip.data(), clip.size(), 1, kRate, true));
    EXPECT_EQ(Peak(mixer), 0);
}

TEST(SoundMixer, ASoundingCategoryStillRampsToItsNewVolume)
{
    const std::vector<int16_t> clip(kBlock * 8, 16384);
    SoundMixer mixer(kRate, kBlock);
    mixer.Push(Bus(0, 1.0f));
    mixer.Push(Bus(1, 1.0f));
    mixer.Push(Start(0, 1, clip.data(), clip.size(), 1, kRate, true));
    Peak(mixer);
    mixer.Push(Bus(1, 0.0f));
    // The block ramps down from the old level rather than clicking off.
    EXPECT_GT(Peak(mixer), 8000);
    EXPECT_EQ(Peak(mixer), 0);
}

TEST(SoundMixer, ALoopingClipOfAnyLengthRateAndChannelsMixesFromItsOwnSamples)
{
    // The clip's frames hold 1000; what follows them holds a value no mix of
    // the clip can reach, so a read past the clip shows in the output.
    constexpr int16_t kClip = 1000, kBeyond = 30000;
    for (uint32_t channels : {1u, 2u})
        for (uint32_t rate : {8000u, 44100u, 96000u, 192000u, 1000000u})
            for (uint64_t frames : {1u, 2u, 3u, 5u})
            {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << rate << " Hz, " << frames << " frames");
                std::vector<int16_t> samples(frames * channels, kClip);
                samples.resize(samples.size() + 64, kBeyond);
                SoundMixer mixer(kRate, kBlock);
                mixer.Push(Bus(0, 1.0f));
                mixer.Push(Start(0, 0, samples.data(), frames, channels, rate, true));
                for (int block = 0; block < 4; ++block)
                {
                    const int peak = Peak(mixer);
                    EXPECT_GE(peak, kClip - 1);
                    EXPECT_LE(peak, kClip + 1);
                }
            }
}
} // namespace
