/*
 * Decodes Ogg Vorbis bytes held in memory and checks the resulting clip, or the error text when
 * the bytes are refused. The fixture makes test tones in a temporary folder and reads them back as
 * strings, which tests can cut or alter before decoding. A refused clip must be left with no
 * frames and no samples. A separate test measures a shipped sample sound, judging its character by
 * loudness over time and by how often the wave changes sign.
 */
#include "soundlib/audioclip.h"

#include "soundtestutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using soundtest::MakeTone;

class AudioClipTest : public ::testing::Test
{
protected:
    // Returns the file's bytes as a copy, so a later tone written under the same name leaves
    // earlier results alone.
    std::string Tone(const std::string& name, double frequency, double seconds, int rate, int channels)
    {
        const std::string path = mTemp / name;
        EXPECT_TRUE(MakeTone(path, frequency, seconds, rate, channels, 0.5)) << name;
        return TempFolder::Read(path);
    }
    static bool Decode(const std::string& bytes, bool keep, AudioClip& clip, std::string& error)
    {
        return DecodeOggVorbis(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keep, clip, error);
    }
    TempFolder mTemp{false};
};

TEST_F(AudioClipTest, DecodesTonesOfEitherLayoutToTheirLength)
{
    const struct
    {
        int rate, channels;
        double seconds;
    } cases[] = {{48000, 1, 1.0}, {44100, 2, 0.5}, {8000, 1, 0.25}};
    for (const auto& c : cases)
    {
        const std::string bytes = Tone("t.ogg", 440, c.seconds, c.rate, c.channels);
        // Without keep, the clip still reports its rate, channels and length, but holds no
        // samples.
        for (bool keep : {true, false})
        {
            AudioClip clip;
            std::string error;
            ASSERT_TRUE(Decode(bytes, keep, clip, error)) << error;
            EXPECT_EQ(clip.mSampleRate, static_cast<uint32_t>(c.rate));
            EXPECT_EQ(clip.mChannels, static_cast<uint32_t>(c.channels));
            EXPECT_EQ(clip.mFrames, static_cast<uint64_t>(std::lround(c.seconds * c.rate)));
            // Samples count every channel: half a second at 44100 Hz is 22050 frames, and in
            // stereo 44100 samples.
            EXPECT_EQ(clip.mSamples.size(), keep ? clip.mFrames * clip.mChannels : 0u);
        }
    }
    // The kept samples are the tone: a peak near the amplitude it was made with.
    AudioClip clip;
    std::string error;
    ASSERT_TRUE(Decode(Tone("t.ogg", 440, 0.2, 48000, 1), true, clip, error));
    // Samples are widened to int before abs, because -32768 has no positive counterpart in 16
    // bits.
    int peak = 0;
    for (int16_t s : clip.mSamples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Vorbis is lossy, so the peak may miss the amplitude of 0.5 by a tenth of it.
    EXPECT_NEAR(peak / 32768.0, 0.5, 0.05);
}

TEST_F(AudioClipTest, DamagedTruncatedAndOutOfRangeAudioIsRefused)
{
    const std::string good = Tone("good.ogg", 440, 1, 48000, 1);
    // Cutting here leaves only whole pages, so the missing end has to be noticed by itself rather
    // than through a broken page.
    const size_t lastPage = good.rfind("OggS");
    // A longer tone has audio pages before its last; one byte of the first is
    // changed, so its checksum fails (the decoder would skip the page).
    std::string badCrc = Tone("long.ogg", 440, 4, 48000, 1);
    // The search starts at 1 to pass the mark at offset 0, so the three nested finds stop at the
    // fourth page.
    const size_t firstAudio = badCrc.find("OggS", badCrc.find("OggS", badCrc.find("OggS", 1) + 1) + 1);
    ASSERT_NE(firstAudio, std::string::npos);
    // An Ogg page header takes at most 27 + 255 = 282 bytes, so offset 500 is beyond it. Flipping
    // bits with a nonzero mask is sure to change the byte.
    badCrc[firstAudio + 500] ^= 0x55;
    const struct
    {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty", "", "empty file"},
        {"not Ogg", "this is not audio at all, just some text to fill a page", "not an Ogg file"},
        {"cut inside a page", good.substr(0, good.size() / 2), "truncated Ogg page"},
        {"without its last page", good.substr(0, lastPage), "the Ogg stream has no last page (truncated)"},
        {"with bytes after its end", good + "junk", "damaged or truncated Ogg page"},
        {"a damaged page", badCrc, "damaged Ogg page (checksum)"},
        {"three channels", Tone("c3.ogg", 440, 0.2, 48000, 3), "audio must be mono or stereo"},
        {"a rate below 8000 Hz", Tone("r4.ogg", 440, 0.2, 4000, 1), "audio sample rate outside 8000 to 192000 Hz"},
        {"a rate above 192000 Hz", Tone("r2.ogg", 440, 0.2, 200000, 1), "audio sample rate outside 8000 to 192000 Hz"},
    };
    for (const auto& c : cases)
    {
        AudioClip clip;
        std::string error;
        EXPECT_FALSE(Decode(c.bytes, true, clip, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // A failed decode must not leave a partly filled clip, even when good pages came before
        // the bad one.
        EXPECT_EQ(clip.mFrames, 0u) << c.name;
        EXPECT_TRUE(clip.mSamples.empty()) << c.name;
    }
}
} // namespace

namespace
{
TEST(SampleSound, TheFireCracklesRatherThanHums)
{
    // The sample's crackle: pops that come and go, not a steady tone. Cut
    // into 10 ms windows, its loudness swings widely and its samples change
    // sign far more often than a low hum's would.
    const std::string bytes = TempFolder::Read(std::string(WL_SAMPLE_DATA) + "/sound/crackle.ogg");
    AudioClip clip;
    std::string error;
    ASSERT_TRUE(DecodeOggVorbis(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true, clip, error))
        << error;
    ASSERT_EQ(clip.mChannels, 1u);
    // A hundredth of a second in samples, 480 at 48000 Hz. This holds because the clip was just
    // checked to be mono.
    const size_t window = clip.mSampleRate / 100;
    std::vector<double> loudness;
    // A last window shorter than the rest is dropped, so each loudness is averaged over the same
    // number of samples.
    for (size_t at = 0; at + window <= clip.mSamples.size(); at += window)
    {
        double sum = 0.0;
        for (size_t i = at; i < at + window; ++i)
            sum += double(clip.mSamples[i]) * clip.mSamples[i];
        loudness.push_back(std::sqrt(sum / window));
    }
    // At least one second of sound, enough for the percentiles below to mean something.
    ASSERT_GE(loudness.size(), 100u);
    std::sort(loudness.begin(), loudness.end());
    // The 10th and 95th percentiles stand for quiet and loud, so one odd window can't decide the
    // result. With 100 windows these are entries 10 and 95.
    const double quiet = loudness[loudness.size() / 10], loud = loudness[loudness.size() * 95 / 100];
    EXPECT_GT(loud, 4.0 * quiet) << "the loudness hardly changes";
    // Zero counts as positive here. A steady tone changes sign twice per cycle, so the limit of
    // 1000 a second matches a 500 Hz tone.
    size_t crossings = 0;
    for (size_t i = 1; i < clip.mSamples.size(); ++i)
        crossings += (clip.mSamples[i - 1] < 0) != (clip.mSamples[i] < 0);
    const double seconds = double(clip.mSamples.size()) / clip.mSampleRate;
    EXPECT_GT(crossings / seconds, 1000.0) << "a low tone";
}
} // namespace
