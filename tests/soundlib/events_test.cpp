/*
 * Drives the sound event system through a recording backend and a clock that tests set by hand, so
 * that lengths are checked without waiting or playing anything. A test loads a project manifest,
 * gets an event by path, and then uses the returned handle until it is released. Results are read
 * from return codes, event states, the backend's call log and the text log. The last test loads
 * one project from zips and from a folder, and compares digests to show that the bytes arrive
 * unchanged.
 */
#include "soundlib/soundbackend.h"
#include "systemlib/filesystem/zipfilesystem.h"

#include "soundtestutil.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using soundtest::Calls;
using soundtest::FirstLine;
using soundtest::MakeTone;
using zipfixtures::Quote;
using Log = std::vector<std::string>;

// The two flags expected together while an event sounds; State masks out the rest, so it can be
// compared with this value or with 0.
constexpr uint32_t kSounding = SOUND_EVENT_PLAYING | SOUND_EVENT_CHANNELS_ACTIVE;

class SoundEventTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeTone(mData.DataPath("sound/tone.ogg"), 440, 1.5, 48000, 1));
        // The events cover each source of a length: given without audio (once), looping (loop),
        // taken from the 1.5 second tone (tone), and given shorter than the audio (cut).
        mData.Write("sound/test.fev", "wildlorn-sound 1\n"
                                      "category set_sfx\n"
                                      "event e/once category=set_sfx length=1\n"
                                      "event e/loop category=set_sfx length=1 loop=true\n"
                                      "event e/tone category=set_sfx audio=tone.ogg\n"
                                      "event e/cut audio=tone.ogg length=0.5\n"
                                      "event e/param length=2 param=intensity:0:1\n");
        mSound = mData.MakeSystem(mBackend);
        ASSERT_NE(mBackend, nullptr);
        ASSERT_NE(mSound->LoadProject("sound/test.fev"), nullptr);
    }
    // Reading the state must succeed, so this is for live handles only; tests of released handles
    // call GetEventState directly.
    uint32_t State(SoundEventId event)
    {
        uint32_t state = 0;
        EXPECT_EQ(mEvents().GetEventState(event, state), SOUND_OK);
        return state & kSounding;
    }
    SoundBackend& mEvents() { return mSound->GetEventSystem(); }

    // Declared before mSound and so destroyed after it: the files and the clock outlast the system
    // that uses them.
    soundtest::SoundFixture mData;
    RecordingSoundBackend* mBackend = nullptr;
    std::unique_ptr<EventSoundSystem> mSound;
};

TEST_F(SoundEventTest, AnEventSoundsForItsLengthAndEndsAtTheUpdateAfterIt)
{
    const struct
    {
        const char* path;
        double length; // 0 for a looping event
    } cases[] = {{"e/once", 1.0}, {"e/tone", 1.5}, {"e/cut", 0.5}, {"e/loop", 0.0}};
    for (const auto& c : cases)
    {
        // Set back for each case, because the one before has moved the clock on.
        mData.mClock.mNow = 10.0;
        SoundEventId event = 0;
        ASSERT_EQ(mEvents().GetEvent(c.path, event), SOUND_OK) << c.path;
        EXPECT_EQ(State(event), 0u) << c.path;
        ASSERT_EQ(mEvents().StartEvent(event), SOUND_OK);
        EXPECT_EQ(State(event), kSounding) << c.path;
        // A looping event has no end, so it is watched for 1000 seconds instead.
        const double end = c.length > 0 ? c.length : 1000.0;
        mData.mClock.mNow = 10.0 + end * 0.99;
        mSound->Update();
        EXPECT_EQ(State(event), kSounding) << c.path;
        // The end is inclusive: started at 10 with a length of 0.5, e/cut is over at an Update at
        // exactly 10.5, but still sounds at 10.495.
        mData.mClock.mNow = 10.0 + end;
        EXPECT_EQ(State(event), kSounding) << c.path << ": it ends in Update, not before";
        mSound->Update();
        EXPECT_EQ(State(event), c.length > 0 ? 0u : kSounding) << c.path;
        // This is what silences the loop. For the others, which have already ended, it must change
        // nothing.
        mEvents().StopEvent(event, false);
        EXPECT_EQ(State(event), 0u) << c.path;
        EXPECT_EQ(mEvents().ReleaseEvent(event), SOUND_OK);
        uint32_t state = 0;
        EXPECT_EQ(mEvents().GetEventState(event, state), SOUND_ERR_INVALID_HANDLE) << c.path;
    }
}

TEST_F(SoundEventTest, UnknownPathsAndStaleHandlesAnswerWithoutAnEvent)
{
    // Starts as a nonzero value to show that a failed lookup sets the handle to 0, which is never
    // a valid one.
    SoundEventId event = 5;
    const SoundResult result = mEvents().GetEvent("e/none", event);
    EXPECT_EQ(result, SOUND_ERR_EVENT_NOT_FOUND);
    EXPECT_STREQ(SoundErrorString(result), "The requested event could not be found.");
    EXPECT_EQ(event, 0u);
    EXPECT_EQ(mEvents().StartEvent(0), SOUND_ERR_INVALID_HANDLE);
    EXPECT_EQ(mEvents().StartEvent(0x12345), SOUND_ERR_INVALID_HANDLE);
    ASSERT_EQ(mEvents().GetEvent("e/once", event), SOUND_OK);
    mEvents().ReleaseEvent(event);
    SoundEventId again = 0;
    ASSERT_EQ(mEvents().GetEvent("e/once", again), SOUND_OK);
    EXPECT_NE(again, event); // the slot is reused under a new generation
    // The old handle must fail although its slot is in use again; otherwise a stale handle would
    // start another owner's event.
    EXPECT_EQ(mEvents().StartEvent(event), SOUND_ERR_INVALID_HANDLE);
}

TEST_F(SoundEventTest, ParametersAndVolumesAreHeldInRangeAndNeverTakeANaN)
{
    SoundEventId event = 0;
    ASSERT_EQ(mEvents().GetEvent("e/param", event), SOUND_OK);
    SoundParameterId parameter = 0;
    EXPECT_EQ(mEvents().GetEventParameter(event, "wind", parameter), SOUND_ERR_NOT_FOUND);
    ASSERT_EQ(mEvents().GetEventParameter(event, "intensity", parameter), SOUND_OK);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Drops the calls made so far, so the log below holds just what follows.
    mBackend->ClearCallLog();
    // The manifest gives intensity a range of 0 to 1, so 2 is accepted and held at 1. NaN can't be
    // held in a range and is refused.
    EXPECT_EQ(mEvents().SetEventParameter(event, parameter, 2.0f), SOUND_OK);
    EXPECT_EQ(mEvents().SetEventParameter(event, parameter, nan), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(mEvents().SetEventParameter(event, parameter + 1, 0.5f), SOUND_ERR_INVALID_HANDLE);
    EXPECT_EQ(mEvents().SetEventVolume(event, 3.0f), SOUND_OK);
    EXPECT_EQ(mEvents().SetEventVolume(event, nan), SOUND_ERR_INVALID_PARAM);
    // One infinite coordinate is enough to refuse the whole position, while 1e30 by itself is
    // finite.
    const float far[3] = {1e30f, std::numeric_limits<float>::infinity(), 0};
    EXPECT_EQ(mEvents().SetEventPosition(event, far), SOUND_ERR_INVALID_PARAM);
    // Of the six calls, only the two accepted ones reach the log, with the values after limiting
    // rather than those passed in.
    EXPECT_EQ(mBackend->GetCallLog(), (Log{"SetEventParameter 1/1 intensity 1", "SetEventVolume 1/1 1"}));
}

TEST_F(SoundEventTest, AudioThatIsMissingOrDamagedLeavesItsEventOutAndABadManifestLoadsNothing)
{
    const std::string good = TempFolder::Read(mData.DataPath("sound/tone.ogg"));
    // Taking 100 bytes off the end cuts into the last page, so the file still starts as proper Ogg
    // and fails only further on.
    mData.Write("sound/short.ogg", good.substr(0, good.size() - 100));
    // Two events share the short file, to see that the second is also left out and gets its own
    // log line.
    mData.Write("sound/mixed.fev", "wildlorn-sound 1\n"
                                   "event m/ok audio=tone.ogg\n"
                                   "event m/missing audio=missing.ogg\n"
                                   "event m/short audio=short.ogg\n"
                                   "event m/short_again audio=short.ogg\n");
    // Bad audio costs only the events that use it; the project itself still loads.
    ASSERT_NE(mSound->LoadProject("sound/mixed.fev"), nullptr);
    SoundEventId event = 0;
    EXPECT_EQ(mEvents().GetEvent("m/ok", event), SOUND_OK);
    for (const char* path : {"m/missing", "m/short", "m/short_again"})
        EXPECT_EQ(mEvents().GetEvent(path, event), SOUND_ERR_EVENT_NOT_FOUND) << path;
    const std::string log = mData.Log();
    EXPECT_NE(log.find("Sound audio sound/missing.ogg refused: File not found."), std::string::npos) << log;
    EXPECT_NE(log.find("Sound audio sound/short.ogg refused: truncated Ogg page"), std::string::npos) << log;
    EXPECT_NE(log.find("Sound event m/short_again left out: its audio sound/short.ogg did not load"),
              std::string::npos);

    // A manifest error, unlike an audio error, refuses the whole project, and the log names the
    // line, here the second.
    mData.Write("sound/bad.fev", "wildlorn-sound 1\nevent b/x length=forever\n");
    EXPECT_EQ(mSound->LoadProject("sound/bad.fev"), nullptr);
    EXPECT_EQ(mSound->LoadProject("sound/absent.fev"), nullptr);
    // The project from SetUp and the mixed one. Neither the refused manifest nor the absent file
    // is counted.
    EXPECT_EQ(mEvents().GetProjectCount(), 2u);
    EXPECT_NE(mData.Log().find("Sound project refused: line 2: length must be"), std::string::npos);
    EXPECT_NE(mData.Log().find("--- ERROR LOADING sound/absent.fev"), std::string::npos);
}

TEST(SoundPackageTest, AProjectAndItsAudioReachTheEventSystemByteForByteFromZipAndFolder)
{
    soundtest::SoundFixture data;
    const std::string source = data.mTemp / "source";
    std::filesystem::create_directories(source + "/sound");
    ASSERT_TRUE(MakeTone(source + "/sound/tone.ogg", 660, 0.5, 44100, 2));
    TempFolder::Write(source + "/sound/pack.fev", "wildlorn-sound 1\nevent z/tone audio=tone.ogg\n");
    // The tool prints the digest before the file name, and a SHA-256 digest is 64 hex digits long.
    auto sha = [](const std::string& path) { return FirstLine("sha256sum " + Quote(path)).substr(0, 64); };
    const std::string projectSha = sha(source + "/sound/pack.fev");
    const std::string audioSha = sha(source + "/sound/tone.ogg");
    // Output that is too short, as when the tool fails to run, stops the test here instead of in a
    // puzzling comparison later.
    ASSERT_EQ(projectSha.size(), 64u);

    const struct
    {
        const char* name;
        const char* zipOptions; // null mounts the folder itself
    } mounts[] = {{"deflated zip", "-r -9"}, {"stored zip", "-r -0"}, {"folder", nullptr}};
    for (const auto& m : mounts)
    {
        FileSystem* mounted = nullptr;
        if (m.zipOptions)
        {
            const std::string archive = data.mTemp / "pack.zip";
            // The zip tool adds to an archive that already exists, so the old one is removed to
            // give each round a fresh archive.
            std::filesystem::remove(archive);
            ASSERT_EQ(zipfixtures::Zip(source, m.zipOptions, archive, "sound"), 0);
            mounted = RegisterFileSystem(new ZipFileSystem(), "DEV=" + archive, true);
        }
        else
            mounted = RegisterFileSystem(new LocalFileSystem(), "DEV=" + source, true);
        ASSERT_NE(mounted, nullptr) << m.name;
        // A new system for each mount, so its call log holds the loads of this round alone.
        RecordingSoundBackend* backend = nullptr;
        std::unique_ptr<EventSoundSystem> sound = data.MakeSystem(backend);
        ASSERT_NE(sound->LoadProject("sound/pack.fev"), nullptr) << m.name;
        // Sizes and digests are taken from the source files on disk, and the backend reports what
        // it received. Equal entries mean that neither unpacking nor mounting altered a byte.
        EXPECT_EQ(
            Calls(backend->GetCallLog(), {"ProjectBytes", "AudioBytes"}),
            (Log{"ProjectBytes " + std::to_string(std::filesystem::file_size(source + "/sound/pack.fev")) +
                     " sha256=" + projectSha,
                 "AudioBytes sound/tone.ogg " + std::to_string(std::filesystem::file_size(source + "/sound/tone.ogg")) +
                     " sha256=" + audioSha}))
            << m.name;
        SoundEventId event = 0;
        EXPECT_EQ(sound->GetEventSystem().GetEvent("z/tone", event), SOUND_OK) << m.name;
        // Switched off so that the next round can't find the same paths through this mount.
        SetFileSystemActive(mounted, false);
    }
}
} // namespace
