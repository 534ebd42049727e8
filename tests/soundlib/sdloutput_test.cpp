// The SDL output heard through SDL's disk driver, which writes the mix to a
// file, measured by sox.

#include "soundlib/sdl/sdlsoundbackend.h"
#include "soundlib/soundbackend.h"

#include "soundtestutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
                                   "max_distance=100\n");
    }
    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }

    // Plays one event through the disk driver for over a second of mix,
    // then has sox measure a second of the given channel (1 left, 2 right)
    // from a point where the event was sounding.
    Measure Play(const char* event, void (*setup)(EventSoundSystem&), int channel)
    {
        const std::string file = mData.mTemp / "mix.raw";
        std::filesystem::remove(file);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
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
            setup(sound);
            SoundEventId id = 0;
            EXPECT_EQ(sound.GetEventSystem().GetEvent(event, id), SOUND_OK);
            const float right[3] = {10.0f, 0.0f, 0.0f};
            sound.GetEventSystem().SetEventPosition(id, right);
            sound.GetEventSystem().StartEvent(id);
            // Every block mixed after this point holds the event.
            start = backend->GetFramesMixed() + 1024;
            while (backend->GetFramesMixed() < start + 48000 + 4096)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sound.Update();
        }
        const std::string command = "sox -t raw -r 48000 -e signed -b 16 -c 2 " + Quote(file) + " -n trim " +
                                    std::to_string(start) + "s 48000s remix " + std::to_string(channel) + " stat 2>&1";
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
} // namespace
