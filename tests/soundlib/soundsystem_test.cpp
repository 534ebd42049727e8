/*
 * Drives EventSoundSystem over a recording back-end and compares the calls that reach it, in
 * order, with expected lists, along with the values and states handed back. The fixture loads a
 * small project and then empties the call log, so what a test reads there comes from its own
 * steps. Logged ids such as 1/1 follow the order of creation, so reordering steps changes the
 * expected text. The last two tests build what they need themselves: one covers start-up with an
 * SDL output that cannot open, the other the file callbacks.
 */
#include "soundlib/null/nullsoundsystem.h"
#include "soundlib/sdl/sdlsoundbackend.h"
#include "soundlib/soundpackagemanager.h"

#include "soundtestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
using soundtest::Calls;
using Log = std::vector<std::string>;

const char* const kProject = "wildlorn-sound 1\n"
                             "category set_music\n"
                             "category set_sfx\n"
                             "event e/once category=set_sfx length=1\n"
                             "event e/loop category=set_sfx length=1 loop=true\n"
                             "reverb off\n"
                             "reverb cave room=-1000 decay=2.9 diffusion=100\n";

const std::initializer_list<const char*> kFilterCalls = {"CreateFilter", "AttachFilter", "SetFilterCutoff",
                                                         "DetachFilter", "ReleaseFilter"};

// Members are destroyed in reverse order, so mSound goes before mData, which holds the project
// files. mBackend owns nothing and is set again with mSound, so a copy of it must not outlive
// another SetUp.
class SoundSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mData.Write("sound/test.fev", kProject);
        mSound = mData.MakeSystem(mBackend);
        ASSERT_NE(mBackend, nullptr);
        ASSERT_NE(mSound->LoadProject("sound/test.fev"), nullptr);
        // Comes last so that start-up and the first load stay out of the log; the media-path test
        // relies on this when it expects no Start call.
        mBackend->ClearCallLog();
    }
    Log FilterCalls() const { return Calls(mBackend->GetCallLog(), kFilterCalls); }

    soundtest::SoundFixture mData;
    RecordingSoundBackend* mBackend = nullptr;
    std::unique_ptr<EventSoundSystem> mSound;
};

// In an id, the second number goes up when the place of a released filter is used again: the
// ClearAllDSP case gets 1/1 and then 1/2. The lists hold to two orders: a filter joins its
// category before its cut-off is set, and is detached before it is released.
TEST_F(SoundSystemTest, FiltersAreMadeOncePerCategoryAndLeaveTheMixBeforeRelease)
{
    const struct
    {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing and are given the
        // system, which is a new one for each case.
        void (*steps)(EventSoundSystem&);
        Log calls;
    } cases[] = {
        {"a second low-pass only moves the cut-off",
         [](EventSoundSystem& s) {
             s.SetLowPassFilter("set_music", 500);
             s.SetLowPassFilter("set_music", 800);
         },
         {"CreateFilter lowpass -> 1/1", "AttachFilter 1/1 set_music", "SetFilterCutoff 1/1 500",
          "SetFilterCutoff 1/1 800"}},
        {"a missing category gets a filter attached nowhere, which ClearDSP releases",
         [](EventSoundSystem& s) {
             // The filter is kept under the name even with no category to attach it to, so
             // ClearDSP finds it and sends DetachFilter although no attach was sent.
             s.SetLowPassFilter("nowhere", 300);
             s.ClearDSP("nowhere");
         },
         {"CreateFilter lowpass -> 1/1", "SetFilterCutoff 1/1 300", "DetachFilter 1/1", "ReleaseFilter 1/1"}},
        {"ClearDSP takes high, then low, and leaves other categories' filters",
         [](EventSoundSystem& s) {
             s.SetHighPassFilter("set_music", 2000);
             s.SetLowPassFilter("set_sfx", 400);
             s.ClearDSP("set_music");
             s.ClearDSP("set_music");
             s.SetLowPassFilter("set_sfx", 450);
         },
         {"CreateFilter highpass -> 1/1", "AttachFilter 1/1 set_music", "SetFilterCutoff 1/1 2000",
          "CreateFilter lowpass -> 2/1", "AttachFilter 2/1 set_sfx", "SetFilterCutoff 2/1 400", "DetachFilter 1/1",
          "ReleaseFilter 1/1", "SetFilterCutoff 2/1 450"}},
        {"ClearDSP with both filters",
         [](EventSoundSystem& s) {
             // The low-pass is made first, as 1/1, but the high-pass 2/1 is detached and released
             // before the low-pass is touched.
             s.SetLowPassFilter("set_music", 500);
             s.SetHighPassFilter("set_music", 50);
             s.ClearDSP("set_music");
         },
         {"CreateFilter lowpass -> 1/1", "AttachFilter 1/1 set_music", "SetFilterCutoff 1/1 500",
          "CreateFilter highpass -> 2/1", "AttachFilter 2/1 set_music", "SetFilterCutoff 2/1 50", "DetachFilter 2/1",
          "ReleaseFilter 2/1", "DetachFilter 1/1", "ReleaseFilter 1/1"}},
        {"ClearAllDSP takes every filter out of its mix first, and a new one starts afresh",
         [](EventSoundSystem& s) {
             // ClearAllDSP must also forget what it released; otherwise the next call would move
             // the cut-off of the dead 1/1 instead of making a new filter.
             s.SetLowPassFilter("set_music", 500);
             s.ClearAllDSP();
             s.SetLowPassFilter("set_music", 600);
         },
         {"CreateFilter lowpass -> 1/1", "AttachFilter 1/1 set_music", "SetFilterCutoff 1/1 500", "DetachFilter 1/1",
          "ReleaseFilter 1/1", "CreateFilter lowpass -> 1/2", "AttachFilter 1/2 set_music", "SetFilterCutoff 1/2 600"}},
        {"cut-offs are held between 10 Hz and 22 kHz; one that is not finite changes nothing",
         [](EventSoundSystem& s) {
             // 1e9 is sent as 22000 and -5 as 10. Infinity is dropped like NaN, not taken as a
             // very high value and held at 22000.
             s.SetLowPassFilter("set_music", std::numeric_limits<float>::quiet_NaN());
             s.SetLowPassFilter("set_music", 1e9f);
             s.SetLowPassFilter("set_music", std::numeric_limits<float>::infinity());
             s.SetLowPassFilter("set_music", -5);
         },
         {"CreateFilter lowpass -> 1/1", "AttachFilter 1/1 set_music", "SetFilterCutoff 1/1 22000",
          "SetFilterCutoff 1/1 10"}},
    };
    for (const auto& c : cases)
    {
        // Run again for each case, so that ids start from 1/1 on a new back-end and no filter is
        // left from the case before.
        SetUp();
        c.steps(*mSound);
        EXPECT_EQ(FilterCalls(), c.calls) << c.name;
    }
}

TEST_F(SoundSystemTest, DestructionReleasesFiltersOutOfTheirMixThenProjects)
{
    mSound->SetLowPassFilter("set_sfx", 500);
    mBackend->ClearCallLog();
    // The call log goes with the back-end: keep a copy of it in a file.
    const std::string file = mData.mTemp / "calls.txt";
    auto backend = std::make_unique<RecordingSoundBackend>(file);
    std::vector<std::unique_ptr<SoundBackend>> one;
    one.push_back(std::move(backend));
    auto sound = std::make_unique<EventSoundSystem>(std::move(one));
    ASSERT_TRUE(sound->Initialize("sound/"));
    sound->LoadProject("sound/test.fev");
    sound->SetLowPassFilter("set_sfx", 500);
    sound.reset();
    const std::string log = TempFolder::Read(file);
    // The newline ends the id, so 1/1 cannot match the start of 1/10. Positions in the text stand
    // for the order of the calls.
    const size_t detach = log.find("DetachFilter 1/1\n"), release = log.find("ReleaseFilter 1/1\n"),
                 project = log.find("ReleaseProject 1/1\n");
    ASSERT_NE(detach, std::string::npos) << log;
    EXPECT_LT(detach, release);
    EXPECT_LT(release, project);
}

TEST_F(SoundSystemTest, CategoryVolumesByNameStayFiniteAndInRange)
{
    float volume = -7.0f;
    EXPECT_FALSE(mSound->SetCategoryVolume("nope", 0.5f));
    EXPECT_FALSE(mSound->GetCategoryVolume("nope", volume));
    EXPECT_EQ(volume, -7.0f);
    const struct
    {
        float set;
        bool accepted;
        // What a read gives afterwards. The rows share one system: NaN and infinity expect 0
        // because the -1 row left it there, so moving a row changes what its neighbours must
        // expect.
        float read;
    } cases[] = {{0.25f, true, 0.25f},
                 {1.5f, true, 1.0f},
                 {-1.0f, true, 0.0f},
                 {std::numeric_limits<float>::quiet_NaN(), false, 0.0f},
                 {std::numeric_limits<float>::infinity(), false, 0.0f},
                 {0.75f, true, 0.75f}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(mSound->SetCategoryVolume("set_music", c.set), c.accepted) << c.set;
        ASSERT_TRUE(mSound->GetCategoryVolume("set_music", volume));
        EXPECT_EQ(volume, c.read) << c.set;
    }
    EXPECT_TRUE(mSound->GetCategoryVolume("master", volume));
}

TEST_F(SoundSystemTest, AliasesRemapNamesAndReplaceEachOther)
{
    EXPECT_EQ(mSound->GetSoundAlias("a/b"), "a/b");
    mSound->SetSoundAlias("a/b", "c/d");
    EXPECT_EQ(mSound->GetSoundAlias("a/b"), "c/d");
    mSound->SetSoundAlias("a/b", "e/f");
    EXPECT_EQ(mSound->GetSoundAlias("a/b"), "e/f");
    EXPECT_EQ(mSound->GetSoundAlias("c/d"), "c/d"); // aliases do not chain
}

TEST_F(SoundSystemTest, StopAllEventsStopsEveryProjectsEventsAtOnce)
{
    mData.Write("sound/second.fev", "wildlorn-sound 1\nevent f/loop length=5 loop=true\n");
    ASSERT_NE(mSound->LoadProject("sound/second.fev"), nullptr);
    SoundBackend& events = mSound->GetEventSystem();
    SoundEventId a = 0, b = 0;
    ASSERT_EQ(events.GetEvent("e/loop", a), SOUND_OK);
    ASSERT_EQ(events.GetEvent("f/loop", b), SOUND_OK);
    events.StartEvent(a);
    events.StartEvent(b);
    mSound->SetLowPassFilter("set_sfx", 500);
    mBackend->ClearCallLog();
    // One immediate stop goes out per project, not per event. No Update follows, so the states
    // read below must already be clear when this returns.
    mSound->StopAllEvents();
    mSound->ClearAllDSP();
    for (SoundEventId e : {a, b})
    {
        uint32_t state = 0;
        ASSERT_EQ(events.GetEventState(e, state), SOUND_OK);
        EXPECT_EQ(state & (SOUND_EVENT_PLAYING | SOUND_EVENT_CHANNELS_ACTIVE), 0u);
    }
    EXPECT_EQ(Calls(mBackend->GetCallLog(), {"StopProjectEvents", "DetachFilter", "ReleaseFilter"}),
              (Log{"StopProjectEvents 1/1 immediate", "StopProjectEvents 2/1 immediate", "DetachFilter 1/1",
                   "ReleaseFilter 1/1"}));
}

TEST_F(SoundSystemTest, ReverbPresetsByNameAndTheBuiltInOff)
{
    mSound->SetReverbPreset("cave");
    EXPECT_EQ(mBackend->GetReverb(), (SoundReverb{-1000.0f, 2.9f, 100.0f}));
    // An unknown name leaves the last reverb in force; it does not fall back to off.
    mSound->SetReverbPreset("no such preset");
    EXPECT_EQ(mBackend->GetReverb(), (SoundReverb{-1000.0f, 2.9f, 100.0f}));
    mSound->TurnOffReverb();
    EXPECT_EQ(mBackend->GetReverb(), kSoundReverbOff);
}

// One bad value drops the whole call, so the back-end gets no listener that is partly new, and a
// good call afterwards goes through as usual.
TEST_F(SoundSystemTest, AListenerValueThatIsNotFiniteOrAZeroVectorKeepsTheLastListener)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    mSound->SetListener(1, 2, 3, 0, 0, 1, 0, 1, 0);
    mSound->SetListener(nan, 2, 3, 0, 0, 1, 0, 1, 0);
    mSound->SetListener(1, 2, 3, 0, inf, 1, 0, 1, 0);
    mSound->SetListener(1, 2, 3, 0, 0, 0, 0, 1, 0);
    mSound->SetListener(1, 2, 3, 0, 0, 1, 0, 0, 0);
    // Every component is finite, but 1e30 squared is 1e60, far above the largest float of about
    // 3.4e38, so the length of this vector overflows in float.
    mSound->SetListener(1, 2, 3, 1e30f, 1e30f, 1e30f, 0, 1, 0);
    mSound->SetListener(4, 5, 6, 1, 0, 0, 0, 1, 0);
    EXPECT_EQ(Calls(mBackend->GetCallLog(), {"SetListener"}),
              (Log{"SetListener 1 2 3 0 0 1 0 1 0", "SetListener 4 5 6 1 0 0 0 1 0"}));
}

// A second Initialize answers true and takes the new path, cut from 100 characters to 64, but
// sends no Start to the running back-end.
TEST_F(SoundSystemTest, TheMediaPathKeepsSixtyFourCharactersAndASecondStartKeepsTheSystem)
{
    const std::string longPath(100, 'm');
    EXPECT_TRUE(mSound->Initialize(longPath.c_str()));
    EXPECT_EQ(mSound->GetMediaPath(), std::string(64, 'm'));
    EXPECT_EQ(Calls(mBackend->GetCallLog(), {"Start"}), Log{});
}

TEST_F(SoundSystemTest, SoundPackagesAreSharedByNameAndReleasedWithTheLastHolder)
{
    mData.Write("sound/pkg.fev", "wildlorn-sound 1\nevent p/one length=1\n");
    {
        SoundPackageManager packages(*mSound);
        const ResourceHandle first = packages.Load("sound/pkg.fev");
        // The handle is the same, yet this load counts as a second holder and needs its own
        // Unload.
        const ResourceHandle second = packages.Load("sound/pkg.fev");
        ASSERT_NE(first, INVALID_RESOURCE_HANDLE);
        EXPECT_EQ(first, second);
        SoundEventId event = 0;
        EXPECT_EQ(mSound->GetEventSystem().GetEvent("p/one", event), SOUND_OK);
        packages.Unload(first);
        EXPECT_EQ(Calls(mBackend->GetCallLog(), {"LoadProject ->", "ReleaseProject"}),
                  Log{"LoadProject -> 2/1 events=1"});
        packages.Unload(second);
        EXPECT_EQ(mSound->GetEventSystem().GetEvent("p/one", event), SOUND_ERR_EVENT_NOT_FOUND);
        // A package that does not load leaves no project behind.
        EXPECT_EQ(packages.GetResource(packages.Load("sound/none.fev"))->GetProject(), nullptr);
    }
    // Read after the manager is gone: the package that failed to load was not unloaded by hand,
    // and its end releases no project either.
    EXPECT_EQ(Calls(mBackend->GetCallLog(), {"ReleaseProject"}), Log{"ReleaseProject 2/1"});
}

TEST(SoundSystemStartTest, TheFirstBackEndThatStartsIsKeptAndWithoutAnyEveryCallDoesNothing)
{
    soundtest::SoundFixture data;
    data.Write("sound/test.fev", kProject);
    // SDL takes its audio driver from this variable, so an unknown name makes the SDL back-end
    // fail whether or not the machine has a sound device. It holds for the whole process, hence
    // the unsetenv further down.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    {
        std::vector<std::unique_ptr<SoundBackend>> candidates;
        candidates.push_back(std::make_unique<SdlSoundBackend>());
        candidates.push_back(std::make_unique<RecordingSoundBackend>());
        EventSoundSystem sound(std::move(candidates));
        ASSERT_TRUE(sound.Initialize("sound/"));
        EXPECT_STREQ(sound.GetEventSystem().GetName(), "recording");
    }
    EXPECT_NE(data.Log().find("Sound Error: The sound output could not be started."), std::string::npos);
    EXPECT_NE(data.Log().find("Sound back-end: recording"), std::string::npos);

    std::vector<std::unique_ptr<SoundBackend>> failing;
    failing.push_back(std::make_unique<SdlSoundBackend>());
    EventSoundSystem sound(std::move(failing));
    EXPECT_FALSE(sound.Initialize("sound/"));
    EXPECT_FALSE(sound.HasEventSystem());
    EXPECT_FALSE(sound.Initialize("sound/")); // nothing left to try
    EXPECT_EQ(sound.LoadProject("sound/test.fev"), nullptr);
    sound.Update();
    sound.StopAllEvents();
    sound.SetLowPassFilter("set_music", 100);
    sound.SetHighPassFilter("set_music", 100);
    sound.ClearDSP("set_music");
    sound.ClearAllDSP();
    sound.SetReverbPreset("cave");
    sound.TurnOffReverb();
    sound.SetListener(0, 0, 0, 0, 0, 1, 0, 1, 0);
    // A failed volume read leaves this 3 alone. The two id calls below behave differently: they
    // set their output to 0 on failure, so the 7 put there first must be gone.
    float volume = 3.0f;
    EXPECT_FALSE(sound.SetCategoryVolume("master", 1.0f));
    EXPECT_FALSE(sound.GetCategoryVolume("master", volume));
    EXPECT_EQ(volume, 3.0f);
    SoundEventId event = 7;
    // Even without an event system there is an object to call, and it answers with an error, so
    // callers need no check first.
    EXPECT_EQ(sound.GetEventSystem().GetEvent("e/once", event), SOUND_ERR_UNINITIALIZED);
    EXPECT_EQ(event, 0u);
    SoundStreamId stream = 7;
    EXPECT_EQ(sound.GetEventSystem().CreateStream(SoundStreamDesc(), stream), SOUND_ERR_UNINITIALIZED);
    EXPECT_EQ(stream, 0u);
    unsetenv("SDL_AUDIODRIVER");

    NullSoundSystem none;
    // This answers true although there is no event system, so the result of Initialize alone does
    // not tell whether sound can be heard.
    EXPECT_TRUE(none.Initialize("sound/"));
    EXPECT_FALSE(none.HasEventSystem());
    EXPECT_EQ(none.GetEventSystem().GetEvent("e/once", event), SOUND_ERR_UNINITIALIZED);
}

TEST(SoundFileCallbacksTest, ReadThroughTheFileLayerAndRefuseNullHandles)
{
    soundtest::SoundFixture data;
    data.Write("sound/file.bin", "0123456789");
    const SoundFileCallbacks& files = EventSoundSystem::GetFileCallbacks();
    const size_t handles = GetOpenHandleCount();
    uint32_t size = 0;
    void* handle = nullptr;
    void* user = nullptr;
    // A null name is no error: the answer is SOUND_OK with a null handle, which read, seek and
    // close refuse further down. Callers must look at the handle as well as the result.
    EXPECT_EQ(files.mOpen(nullptr, &size, &handle, &user), SOUND_OK);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(files.mOpen("sound/missing.bin", &size, &handle, &user), SOUND_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(GetOpenHandleCount(), handles); // the failed open left no handle open
    ASSERT_EQ(files.mOpen("sound/file.bin", &size, &handle, &user), SOUND_OK);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(user), 0xDEADBEEFu);
    char buffer[8] = {};
    uint32_t got = 99;
    EXPECT_EQ(files.mRead(handle, buffer, 4, nullptr, user), SOUND_OK);
    // The offset counts from the start of the file. After the four bytes just read, a relative 6
    // would land at 10, the end, and the next read would get nothing.
    EXPECT_EQ(files.mSeek(handle, 6, user), SOUND_OK);
    // Asks for 8 bytes where 4 are left. A short read still answers SOUND_OK, so the count in got
    // tells how much of the buffer is valid.
    EXPECT_EQ(files.mRead(handle, buffer, 8, &got, user), SOUND_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, got), "6789");
    EXPECT_EQ(files.mRead(nullptr, buffer, 4, &got, user), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(files.mSeek(nullptr, 0, user), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(files.mClose(nullptr, user), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(files.mClose(handle, user), SOUND_OK);
    EXPECT_EQ(GetOpenHandleCount(), handles);
}
} // namespace
