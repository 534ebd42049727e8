// The SDL output heard through SDL's disk driver, which writes the mix to a
// file, measured by sox.

#include "soundlib/sdl/sdlsoundbackend.h"
#include "soundlib/soundbackend.h"

#include "soundtestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace
{
using soundtest::MakeTone;
using zipfixtures::Quote;

struct Measure
{
    double mRms = -1.0;
    double mFrequency = -1.0;
};

class SdlOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeTone(mData.DataPath("sound/tone.ogg"), 440, 1.0, 48000, 1, 0.5));
        mData.Write("sound/t.fev", "wildlorn-sound 1\n"
                                   "category set_sfx\n"
                                   "event t/tone category=set_sfx audio=tone.ogg loop=true\n"
                                   "event t/right category=set_sfx audio=tone.ogg loop=true min_distance=1 "
                                   "max_distance=100\n"
                                   "event t/click category=set_sfx audio=click.ogg\n"
                                   "event t/swept category=set_sfx audio=tone.ogg loop=true param=p:0:1 "
                                   "curve=p:volume:0:1:1:0.25 curve=p:pitch:0:1:1:2\n"
                                   "reverb room room=-600 decay=1.5\n");
        ASSERT_TRUE(MakeTone(mData.DataPath("sound/click.ogg"), 1000, 0.01, 48000, 1, 0.8));
    }
    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }

    // Runs the SDL output on the disk driver: act starts what is to be heard
    // and answers whether it did; the mix then runs for the given frames and
    // a second more. Returns the first frame of the mix that sounds after act
    // (kNotStarted when act failed): a clip's first block is decoded on a thread of its
    // own, so on a busy machine it can start blocks after the event did.
    static constexpr uint64_t kNotStarted = ~uint64_t(0);
    uint64_t Run(const std::function<bool(EventSoundSystem&)>& act, uint64_t frames)
    {
        std::filesystem::remove(File());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", File().c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);
        uint64_t start = 0;
        {
            auto sdl = std::make_unique<SdlSoundBackend>();
            SdlSoundBackend* backend = sdl.get();
            std::vector<std::unique_ptr<SoundBackend>> one;
            one.push_back(std::move(sdl));
            EventSoundSystem sound(std::move(one));
            EXPECT_TRUE(sound.Initialize("sound/"));
            EXPECT_NE(sound.LoadProject("sound/t.fev"), nullptr);
            if (!act(sound))
                return kNotStarted;
            sound.Update();
            start = backend->GetFramesMixed();
            while (backend->GetFramesMixed() < start + frames + 48000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sound.Update();
        }
        // The file is whole once the output has closed.
        return Onset(start);
    }

    // The first frame from the given one where either channel of the last
    // run's mix is heard; the given frame when none is.
    uint64_t Onset(uint64_t from) const
    {
        std::ifstream in(File(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from * 4));
        int16_t frame[2];
        for (uint64_t f = from; in.read(reinterpret_cast<char*>(frame), sizeof(frame)); ++f)
            if (std::abs(frame[0]) > 100 || std::abs(frame[1]) > 100)
                return f;
        return from;
    }

    // sox's measure of the channel (1 left, 2 right) of the last run's mix
    // over the frames from the given one.
    Measure Stat(uint64_t from, uint64_t frames, int channel)
    {
        const std::string command = "sox -t raw -r 48000 -e signed -b 16 -c 2 " + Quote(File()) + " -n trim " +
                                    std::to_string(from) + "s " + std::to_string(frames) + "s remix " +
                                    std::to_string(channel) + " stat 2>&1";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[512];
            while (fgets(buffer, sizeof(buffer), pipe))
                out += buffer;
            pclose(pipe);
        }
        Measure m;
        std::smatch match;
        if (std::regex_search(out, match, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))")))
            m.mRms = std::stod(match[1]);
        if (std::regex_search(out, match, std::regex(R"(Rough\s+frequency:\s+([0-9]+))")))
            m.mFrequency = std::stod(match[1]);
        EXPECT_GE(m.mRms, 0.0) << out;
        return m;
    }

    // Starts an event 10 units to the right, after setup; answers whether it started.
    static bool StartEvent(EventSoundSystem& sound, const char* event, SoundEventId& id)
    {
        if (sound.GetEventSystem().GetEvent(event, id) != SOUND_OK)
            return false;
        const float right[3] = {10.0f, 0.0f, 0.0f};
        sound.GetEventSystem().SetEventPosition(id, right);
        return sound.GetEventSystem().StartEvent(id) == SOUND_OK;
    }

    // Plays one event for over a second of mix and measures a second of the
    // given channel from a point where the event was sounding.
    Measure Play(const char* event, void (*setup)(EventSoundSystem&), int channel)
    {
        const uint64_t start = Run(
            [&](EventSoundSystem& sound) {
                setup(sound);
                SoundEventId id = 0;
                return StartEvent(sound, event, id);
            },
            48000);
        EXPECT_NE(start, kNotStarted);
        return Stat(start, 48000, channel);
    }

    std::string File() const { return mData.mTemp / "mix.raw"; }

    soundtest::SoundFixture mData;
};

TEST_F(SdlOutputTest, TheMixHoldsTheTonesLevelAndPitchAndALowPassLowersIt)
{
    const Measure plain = Play(
        "t/tone", [](EventSoundSystem&) {}, 1);
    // A 0.5 sine has an RMS of 0.354.
    EXPECT_NEAR(plain.mRms, 0.354, 0.03);
    EXPECT_NEAR(plain.mFrequency, 440.0, 15.0);

    const Measure filtered = Play(
        "t/tone", [](EventSoundSystem& s) { s.SetLowPassFilter("set_sfx", 150.0f); }, 1);
    EXPECT_LT(filtered.mRms, plain.mRms * 0.3);

    const Measure quiet = Play(
        "t/tone", [](EventSoundSystem& s) { s.SetCategoryVolume("set_sfx", 0.25f); }, 1);
    EXPECT_NEAR(quiet.mRms, plain.mRms * 0.25, 0.02);
}

TEST_F(SdlOutputTest, AThreeDimensionalEventPansToItsSideAndFadesWithDistance)
{
    // The event sits 10 units to the listener's right (x), with a minimum distance of 1.
    auto listener = [](EventSoundSystem& s) { s.SetListener(0, 0, 0, 0, 0, 1, 0, 1, 0); };
    const Measure left = Play("t/right", listener, 1);
    const Measure right = Play("t/right", listener, 2);
    EXPECT_LT(left.mRms, 0.005);
    EXPECT_NEAR(right.mRms, 0.354 / 10.0, 0.01);
}
TEST_F(SdlOutputTest, AReverbsTailIsHeardAfterADryClick)
{
    // From 0.1 s after the click (which lasts 0.01 s) to 0.5 s.
    auto tail = [this](const char* preset) {
        const uint64_t start = Run(
            [preset](EventSoundSystem& sound) {
                sound.SetReverbPreset(preset);
                SoundEventId id = 0;
                return StartEvent(sound, "t/click", id);
            },
            24000);
        EXPECT_NE(start, kNotStarted);
        return Stat(start + 4800, 19200, 1).mRms;
    };
    EXPECT_LT(tail("off"), 0.001);
    EXPECT_GT(tail("room"), 0.004);
}

TEST_F(SdlOutputTest, AParameterSweepChangesTheLevelAndPitchItsCurvesDeclare)
{
    // The curves run from full level at 440 Hz (p = 0) to a quarter at 880 Hz (p = 1).
    const struct
    {
        float mValue;
        double mRms, mFrequency;
    } cases[] = {{0.0f, 0.354, 440.0}, {0.5f, 0.354 * 0.625, 660.0}, {1.0f, 0.354 * 0.25, 880.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mValue);
        const uint64_t start = Run(
            [&c](EventSoundSystem& sound) {
                SoundEventId id = 0;
                SoundParameterId p = 0;
                // Set while the event sounds, so the change reaches the playing voice.
                return StartEvent(sound, "t/swept", id) &&
                       sound.GetEventSystem().GetEventParameter(id, "p", p) == SOUND_OK &&
                       sound.GetEventSystem().SetEventParameter(id, p, c.mValue) == SOUND_OK;
            },
            48000);
        ASSERT_NE(start, kNotStarted);
        const Measure m = Stat(start, 48000, 1);
        EXPECT_NEAR(m.mRms, c.mRms, 0.03);
        EXPECT_NEAR(m.mFrequency, c.mFrequency, c.mFrequency * 0.04);
    }
}

// A 5.1 stream, in the order L C R SL SR LFE, whose only sound is a 440 Hz
// sine at 0.5 in its centre channel.
struct CentreStream
{
    uint64_t mFrame = 0;
    static SoundResult Read(void* user, void* data, uint32_t bytes)
    {
        auto* self = static_cast<CentreStream*>(user);
        float* out = static_cast<float*>(data);
        for (uint32_t f = 0; f < bytes / (6 * sizeof(float)); ++f, ++self->mFrame)
            for (uint32_t c = 0; c < 6; ++c)
                out[f * 6 + c] =
                    c == 1 ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * self->mFrame / 48000)) : 0.0f;
        return SOUND_OK;
    }
};

TEST_F(SdlOutputTest, TheCentreOfAFiveOneStreamIsHeardOnBothSides)
{
    CentreStream stream;
    const uint64_t start = Run(
        [&stream](EventSoundSystem& sound) {
            SoundStreamDesc desc;
            desc.mChannels = 6;
            desc.mSampleRate = 48000;
            desc.mDecodeBufferFrames = 1024;
            desc.mRead = &CentreStream::Read;
            desc.mUser = &stream;
            SoundStreamId id = 0;
            SoundChannelId channel = 0;
            return sound.GetEventSystem().CreateStream(desc, id) == SOUND_OK &&
                   sound.GetEventSystem().PlayStream(id, false, channel) == SOUND_OK;
        },
        24000);
    ASSERT_NE(start, kNotStarted);
    // The centre at -3 dB: 0.354 * 0.707 on each side.
    for (int side : {1, 2})
    {
        const Measure m = Stat(start + 4800, 19200, side);
        EXPECT_NEAR(m.mRms, 0.25, 0.02) << side;
        EXPECT_NEAR(m.mFrequency, 440.0, 15.0) << side;
    }
}
} // namespace
