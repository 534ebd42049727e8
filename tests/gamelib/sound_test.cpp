// The Sim's sound methods and the game's sound steps, over the recording
// back-end's call log.

#include "support/gametestutil.h"

#include "game/wildlorngame.h"
#include "gamelib/prefab.h"
#include "soundlib/eventsoundsystem.h"
#include "soundlib/recording/recordingsoundbackend.h"

#include <gtest/gtest.h>

namespace
{
using Log = std::vector<std::string>;

// Runs real game code over a sound back-end that writes its calls to a text log, then compares
// that log with the expected lines. SetUp loads this project into an EventSoundSystem and places
// the system in the owner's sound slot, through which the game finds it. The tests then drive it
// from a Lua script or a prefab. Since the log is compared as a whole, the order of calls and the
// absence of extra ones are checked too.
const char* const kProject = "wildlorn-sound 1\n"
                             "category set_music\n"
                             "category set_sfx\n"
                             "event e/loop category=set_sfx length=1 loop=true\n"
                             "reverb cave room=-1000 decay=2.9 diffusion=100\n";

Log Without(const Log& log, std::initializer_list<const char*> prefixes)
{
    Log out;
    for (const std::string& line : log)
    {
        bool drop = false;
        // rfind with start position 0 can match only at the beginning of the line, which makes it
        // a prefix test. The lines that stay keep their order.
        for (const char* prefix : prefixes)
            drop = drop || line.rfind(prefix, 0) == 0;
        if (!drop)
            out.push_back(line);
    }
    return out;
}

class SimSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mData.Write("sound/test.fev", kProject);
        mData.Write("sound/pkg.fev", "wildlorn-sound 1\nevent p/one length=1\n");
        auto backend = std::make_unique<RecordingSoundBackend>();
        // The pointer is taken before the move because the sound system owns the back-end
        // afterwards; mBackend is borrowed and lives as long as mSound.
        mBackend = backend.get();
        std::vector<std::unique_ptr<SoundBackend>> one;
        one.push_back(std::move(backend));
        mSound = std::make_unique<EventSoundSystem>(std::move(one));
        ASSERT_TRUE(mSound->Initialize("sound/"));
        ASSERT_NE(mSound->LoadProject("sound/test.fev"), nullptr);
        mOwner.mNull.Slots().sound = mSound.get();
        // Loading the project was logged too; clearing here lets a test's log begin with what the
        // game does.
        mBackend->ClearCallLog();
    }
    // The calls the scripts caused, without the queries and updates around them.
    Log Calls() const
    {
        return Without(mBackend->GetCallLog(), {"Update", "FindCategory", "FindReverbPreset", "ProjectBytes"});
    }

    ScriptDataFolder mData;
    TestOwner mOwner;
    RecordingSoundBackend* mBackend = nullptr;
    std::unique_ptr<EventSoundSystem> mSound;
};

TEST_F(SimSoundTest, EverySoundMethodReachesTheSoundSystemAndAResetSilencesThenClearsFilters)
{
    // Several calls are here for leaving no line in the log: the volume 0/0 (not a number), the
    // listener at 1/0 (infinity) and both remaps. The last line of Start leaves out the volume, so
    // pcall returns false and refused becomes "yes".
    mData.Write("scripts/main.lua", R"LUA(
function Start()
    TheSim:SetSoundVolume("set_music", 0.5)
    got = TheSim:GetSoundVolume("set_music")
    missing = TheSim:GetSoundVolume("nope")
    TheSim:SetSoundVolume("set_music", 0/0)
    TheSim:SetLowPassFilter("set_music", 500)
    TheSim:SetHighPassFilter("set_music", 50)
    TheSim:ClearDSP("set_music")
    TheSim:SetReverbPreset("cave")
    TheSim:TurnOffReverb()
    TheSim:RemapSoundEvent("e/old", "e/loop")
    TheSim:RemapSoundEvent("e/same", "e/same")
    TheSim:SetListener(1, 2, 3, 0, 0, 1, 0, 1, 0)
    TheSim:SetListener(1/0, 2, 3, 0, 0, 1, 0, 1, 0)
    refused = pcall(TheSim.SetSoundVolume, TheSim, "set_music") and "no" or "yes"
end
function Later()
    TheSim:SetLowPassFilter("set_sfx", 700)
    TheSim:ClearAllDSP()
    TheSim:SetLowPassFilter("set_sfx", 900)
end
)LUA");
    cWildlornGame game(mOwner.mNull.Get());
    ASSERT_TRUE(game.StartPlaying());
    Sim& sim = *game.GetSimulation();
    EXPECT_EQ(ScriptNumber(sim, "got"), 0.5);
    EXPECT_EQ(ScriptNumber(sim, "missing"), 0.0);
    lua_State* L = sim.GetLuaState();
    lua_getglobal(L, "refused");
    EXPECT_STREQ(lua_tostring(L, -1), "yes");
    lua_pop(L, 1);
    EXPECT_EQ(mSound->GetSoundAlias("e/old"), "e/loop");
    // Setting a filter takes three calls: create, attach, set the cutoff. ClearDSP takes filters
    // out in reverse order, the high-pass 2/1 before the low-pass 1/1. Turning reverb off is one
    // more SetReverb, with room at -10000.
    EXPECT_EQ(Calls(),
              (Log{"StopProjectEvents 1/1 immediate", "SetCategoryVolume set_music 0.5", "CreateFilter lowpass -> 1/1",
                   "AttachFilter 1/1 set_music", "SetFilterCutoff 1/1 500", "CreateFilter highpass -> 2/1",
                   "AttachFilter 2/1 set_music", "SetFilterCutoff 2/1 50", "DetachFilter 2/1", "ReleaseFilter 2/1",
                   "DetachFilter 1/1", "ReleaseFilter 1/1", "SetReverb room=-1000 decay=2.9 diffusion=100",
                   "SetReverb room=-10000 decay=1 diffusion=100", "SetListener 1 2 3 0 0 1 0 1 0"}));

    lua_getglobal(L, "Later");
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    // The event loops, so it can't end by itself during the short update below; if it has stopped
    // afterwards, the reset stopped it.
    SoundEventId event = 0;
    ASSERT_EQ(mSound->GetEventSystem().GetEvent("e/loop", event), SOUND_OK);
    mSound->GetEventSystem().StartEvent(event);
    mBackend->ClearCallLog();
    game.RequestReset();
    // This log holds the end of the old run and a second run of Start. The number after the slash
    // rises when a filter slot is used again: Start made 1/1, Later made 1/2, cleared it and made
    // 1/3, which the reset removes, so the new Start gets 1/4.
    game.Update(1.0f / 60.0f);
    // The reset silences every event first, then takes the filters out.
    EXPECT_EQ(Calls(),
              (Log{"StopProjectEvents 1/1 immediate", "DetachFilter 1/3", "ReleaseFilter 1/3",
                   "SetCategoryVolume set_music 0.5", "CreateFilter lowpass -> 1/4", "AttachFilter 1/4 set_music",
                   "SetFilterCutoff 1/4 500", "CreateFilter highpass -> 2/2", "AttachFilter 2/2 set_music",
                   "SetFilterCutoff 2/2 50", "DetachFilter 2/2", "ReleaseFilter 2/2", "DetachFilter 1/4",
                   "ReleaseFilter 1/4", "SetReverb room=-1000 decay=2.9 diffusion=100",
                   "SetReverb room=-10000 decay=1 diffusion=100", "SetListener 1 2 3 0 0 1 0 1 0"}));
    uint32_t state = 0;
    ASSERT_EQ(mSound->GetEventSystem().GetEventState(event, state), SOUND_OK);
    EXPECT_EQ(state & SOUND_EVENT_PLAYING, 0u);
}

TEST_F(SimSoundTest, APrefabsSoundPackageLoadsAndUnloadsItsProjectThroughTheSoundSystem)
{
    mData.Write("scripts/main.lua", "");
    {
        // The inner block destroys the game before the log is compared, so the release of the
        // prefab left loaded is in it.
        cWildlornGame game(mOwner.mNull.Get());
        Prefab* prefab = game.RegisterPrefab("p");
        prefab->AddAsset("SOUNDPACKAGE", "sound/pkg.fev", 0);
        ASSERT_TRUE(prefab->Load());
        SoundEventId event = 0;
        EXPECT_EQ(mSound->GetEventSystem().GetEvent("p/one", event), SOUND_OK);
        EXPECT_TRUE(prefab->Unload(false));
        EXPECT_EQ(mSound->GetEventSystem().GetEvent("p/one", event), SOUND_ERR_EVENT_NOT_FOUND);
        prefab->Load(); // left loaded: the game releases it when it goes
    }
    // pkg.fev is 38 bytes long: 17 for the first line and 21 for the second, newlines included.
    // Its project is 2/1 because the fixture's holds 1/1, and 2/2 when it is loaded again.
    EXPECT_EQ(Calls(), (Log{"LoadProject bytes=38", "LoadProject -> 2/1 events=1", "GetEvent p/one -> 1/1",
                            "ReleaseProject 2/1", "GetEvent p/one -> not found", "LoadProject bytes=38",
                            "LoadProject -> 2/2 events=1", "ReleaseProject 2/2"}));
}
} // namespace
