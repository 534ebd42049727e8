// The SDL output's mixer driven directly, block by block, as the device
// thread drives it.

#include "soundlib/sdl/soundmixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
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
// The mean square of the frames mixed over a number of blocks.
double Energy(SoundMixer& mixer, int blocks)
{
    std::vector<int16_t> out(kBlock * 2);
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        mixer.Mix(out.data(), kBlock);
        for (int16_t s : out)
            sum += static_cast<double>(s) * s;
    }
    return sum / (blocks * kBlock * 2.0);
}

MixCommand Reverb(float room, float decay, float diffusion)
{
    MixCommand c;
    c.mType = MixCommand::REVERB_SET;
    c.mRoom = room;
    c.mDecay = decay;
    c.mDiffusion = diffusion;
    return c;
}

TEST(SoundMixer, AReverbLeavesATailAfterADryClickThatALongerDecayHoldsLonger)
{
    // A click of a quarter block, then the energy of the next 20 blocks (about
    // 0.1 s) and of the 40 after them.
    const std::vector<int16_t> click(kBlock / 4, 20000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        MixCommand mReverb;
        double mNear, mLate;
    };
    std::vector<Case> cases;
    for (const MixCommand& reverb :
         {Reverb(-10000.0f, 1.0f, 100.0f), Reverb(nan, nan, nan), Reverb(-1000.0f, 0.5f, 100.0f),
          Reverb(-1000.0f, 4.0f, 100.0f), Reverb(-1000.0f, 4.0f, 0.0f)})
    {
        SoundMixer mixer(kRate, kBlock);
        mixer.Push(Bus(0, 1.0f));
        mixer.Push(reverb);
        Peak(mixer); // the reverb's level is in place before the click
        mixer.Push(Start(0, 0, click.data(), click.size(), 1, kRate, false));
        Peak(mixer);
        const double near = Energy(mixer, 20);
        cases.push_back({reverb, near, Energy(mixer, 40)});
    }
    // Off, and a room of nothing but NaN, leave the click dry.
    EXPECT_EQ(cases[0].mNear, 0.0);
    EXPECT_EQ(cases[1].mNear, 0.0);
    // A room at -10 dB answers; a long decay is still heard when a short one has faded.
    EXPECT_GT(cases[2].mNear, 1000.0);
    EXPECT_GT(cases[3].mNear, 1000.0);
    EXPECT_GT(cases[3].mLate, cases[2].mLate * 8.0);
    // Without diffusion the tail is still there.
    EXPECT_GT(cases[4].mLate, 100.0);

    // Turned off, the room falls silent within a block and starts clean again.
    SoundMixer mixer(kRate, kBlock);
    mixer.Push(Bus(0, 1.0f));
    mixer.Push(Reverb(-500.0f, 10.0f, 100.0f));
    Peak(mixer);
    mixer.Push(Start(0, 0, click.data(), click.size(), 1, kRate, false));
    EXPECT_GT(Energy(mixer, 10), 0.0);
    mixer.Push(Reverb(-10000.0f, 10.0f, 100.0f));
    Peak(mixer);
    EXPECT_EQ(Energy(mixer, 4), 0.0);
    mixer.Push(Reverb(-500.0f, 10.0f, 100.0f));
    EXPECT_EQ(Energy(mixer, 4), 0.0);
}

TEST(SoundMixer, APitchChangesHowFastAVoicePlaysItsClip)
{
    // A clip of 4 blocks at the output rate: the blocks it sounds in tell its speed.
    const std::vector<int16_t> clip(kBlock * 4, 10000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float mPitch;
        int mBlocks;
    } cases[] = {{1.0f, 4}, {2.0f, 2}, {0.5f, 8}, {100.0f, 1}, {nan, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mPitch);
        SoundMixer mixer(kRate, kBlock);
        mixer.Push(Bus(0, 1.0f));
        MixCommand start = Start(0, 0, clip.data(), clip.size(), 1, kRate, false);
        start.mPitch = c.mPitch;
        mixer.Push(start);
        int blocks = 0;
        while (blocks < 20 && Peak(mixer) > 0)
            ++blocks;
        EXPECT_EQ(blocks, c.mBlocks);
    }
}

TEST(SoundMixer, StreamsOfMoreThanTwoChannelsAreMixedDownToStereo)
{
    const float h = 0.70710678f;
    // One channel of the stream sounds at 0.5; the others are silent.
    const struct
    {
        uint32_t mChannels, mSounding;
        float mLeft, mRight;
    } cases[] = {
        {1, 0, 0.5f, 0.5f},         {2, 1, 0.0f, 0.5f},     {3, 1, 0.5f * h, 0.5f * h}, {4, 2, 0.5f * h, 0.0f},
        {6, 1, 0.5f * h, 0.5f * h}, {6, 2, 0.0f, 0.5f},     {6, 4, 0.0f, 0.5f * h},     {6, 5, 0.0f, 0.0f},
        {7, 5, 0.25f, 0.25f},       {8, 6, 0.0f, 0.5f * h},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mChannels << " channels, channel " << c.mSounding);
        StreamRing ring(c.mChannels, kRate, kBlock * 4);
        std::vector<float> samples(kBlock * 3 * c.mChannels, 0.0f);
        for (size_t f = 0; f < kBlock * 3; ++f)
            samples[f * c.mChannels + c.mSounding] = 0.5f;
        ring.Write(samples.data(), kBlock * 3);
        ring.mPaused = false;
        SoundMixer mixer(kRate, kBlock);
        mixer.Push(Bus(0, 1.0f));
        MixCommand add;
        add.mType = MixCommand::STREAM_ADD;
        add.mRing = &ring;
        mixer.Push(add);
        std::vector<int16_t> out(kBlock * 2);
        mixer.Mix(out.data(), kBlock);
        EXPECT_NEAR(out[kBlock], c.mLeft * 32767.0f, 2.0f);
        EXPECT_NEAR(out[kBlock + 1], c.mRight * 32767.0f, 2.0f);
    }
}
} // namespace
