// The sound emitter and its script class over the recording back-end's call
// log: named and fire-and-forget events, duplicate names, finished events
// released in the post-update, mute and unmute, the volume multiplier,
// parameters, positions following the entity, unknown events; and every
// method harmless without a sound system.

#include "gamefixture.h"

#include "game/components/audio/soundemitter.h"
#include "soundlib/eventsoundsystem.h"
#include "soundlib/recording/recordingsoundbackend.h"

#include <algorithm>
#include <vector>

namespace
{
using Log = std::vector<std::string>;

// Durations are in seconds. fx/knob declares heat before age, so the declared order differs from
// the name order in which the emitter sets parameters.
const char* const kProject = "wildlorn-sound 1\n"
                             "category set_sfx\n"
                             "event fx/loop category=set_sfx length=1 loop=true\n"
                             "event fx/short category=set_sfx length=0.5\n"
                             "event fx/knob category=set_sfx length=0.5 param=heat:0:10 param=age:0:5\n";

// The script variables are globals so that later Run chunks can reach them. The position (1, 2, 3)
// is the one that shows up in the expected SetEventPosition lines.
const char* const kScript = R"LUA(
    function Update() end
    function PushEntityEvent() end
    emitterEntity = TheSim:CreateEntity()
    place = emitterEntity:AddTransform()
    place:SetPosition(1, 2, 3)
    emitter = emitterEntity:AddSoundEmitter()
)LUA";

// The back-end's time in seconds. It moves when a test sets it, so an event ends exactly when the
// test wants and not by real time.
double sClock = 0.0;
double TestClock(void*)
{
    return sClock;
}

// Puts a real EventSoundSystem over a recording back-end into the game's services. The sound
// system owns the back-end; mBackend is a plain pointer for reading its log and is good for as
// long as mSound lives.
class SoundEmitterTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        mData.Write("sound/test.fev", kProject);
        auto backend = std::make_unique<RecordingSoundBackend>();
        // Taken before the unique_ptr is moved into the sound system.
        mBackend = backend.get();
        // The clock is a global, so the time set by the test before has to be undone.
        sClock = 0.0;
        mBackend->SetClock(&TestClock, nullptr);
        std::vector<std::unique_ptr<SoundBackend>> one;
        one.push_back(std::move(backend));
        mSound = std::make_unique<EventSoundSystem>(std::move(one));
        ASSERT_TRUE(mSound->Initialize("sound/"));
        ASSERT_NE(mSound->LoadProject("sound/test.fev"), nullptr);
        // The slot is filled before Start runs the script, so the emitter is created with the
        // sound system already there.
        mServices.Slots().sound = mSound.get();
        Start(kScript);
        // Drops what loading and starting logged, so a test's first Calls() holds its own calls
        // alone.
        mBackend->ClearCallLog();
    }
    void TearDown() override
    {
        // The game is taken down while the sound system still exists, because the service slot
        // points to it and live emitters may hold events.
        GameFixture::TearDown();
        mSound.reset();
    }
    // The event calls since the last look, without updates and ended events.
    Log Calls()
    {
        // Empties the log as it reads it, so two calls in a row never report the same line.
        // rfind(text, 0) == 0 is a test for a prefix.
        Log out;
        for (const std::string& line : mBackend->GetCallLog())
            if (line.rfind("Update", 0) != 0 && line.rfind("EventEnded", 0) != 0 && line.rfind("Find", 0) != 0)
                out.push_back(line);
        mBackend->ClearCallLog();
        return out;
    }
    // Looks the component up afresh at each call and gives null when the entity is not found.
    cSoundEmitterComponent* Emitter()
    {
        Entity* entity = EntityOfGlobal("emitterEntity");
        return entity ? entity->GetComponent<cSoundEmitterComponent>() : nullptr;
    }

    RecordingSoundBackend* mBackend = nullptr;
    std::unique_ptr<EventSoundSystem> mSound;
};

TEST_F(SoundEmitterTest, ANamedEventPlaysOnceUntilItEndsThenItsNameIsFree)
{
    ASSERT_EQ(Run(R"LUA(
        emitter:PlaySound("fx/short", "knock", 0.8)
        emitter:PlaySound("fx/loop", "knock")
        assert(emitter:PlayingSound("knock") == true and emitter:PlayingSound("other") == false)
    )LUA"),
              "");
    // In "1/1" the first number is the event's slot and the second goes up each time that slot is
    // reused. Position and volume are set before the start, so the event is never heard at the
    // wrong place or level. The second play under the same name reaches the log but not the
    // back-end.
    EXPECT_EQ(Calls(), (Log{"GetEvent fx/short -> 1/1", "SetEventPosition 1/1 1 2 3", "SetEventVolume 1/1 0.8",
                            "StartEvent 1/1"}));
    EXPECT_EQ(LogCount("cSoundEmitterComponent::PlaySound() already playing sound named [knock]"), 1u);
    Frames(1);
    // The position is sent again each frame, even though the entity has not moved.
    EXPECT_EQ(Calls(), (Log{"SetEventPosition 1/1 1 2 3"}));
    sClock = 0.6; // the event's half second is over
    Frames(2);
    ASSERT_EQ(Run(R"LUA(assert(emitter:PlayingSound("knock") == false))LUA"), "");
    const Log calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ReleaseEvent 1/1"), calls.end());
    EXPECT_EQ(mBackend->GetLiveEventCount(), 0u);
    ASSERT_EQ(Run(R"LUA(emitter:PlaySound("fx/loop", "knock"))LUA"), "");
    EXPECT_EQ(Calls().front(), "GetEvent fx/loop -> 1/2"); // the released slot again
}

TEST_F(SoundEmitterTest, FireAndForgetEventsFollowTheEntityUntilTheirChannelsStop)
{
    ASSERT_EQ(Run(R"LUA(emitter:PlaySound("fx/short") emitter:PlaySound("fx/short", nil, 2))LUA"), "");
    // The second event asked for volume 2 and got 1, the upper limit. Without a name, both play
    // side by side instead of the second being refused.
    EXPECT_EQ(Calls(), (Log{"GetEvent fx/short -> 1/1", "SetEventPosition 1/1 1 2 3", "SetEventVolume 1/1 1",
                            "StartEvent 1/1", "GetEvent fx/short -> 2/1", "SetEventPosition 2/1 1 2 3",
                            "SetEventVolume 2/1 1", "StartEvent 2/1"}));
    // Moving the entity makes no sound call by itself; the next frame carries the new position to
    // both events.
    ASSERT_EQ(Run("place:SetPosition(-4, 0, 9)"), "");
    Frames(1);
    EXPECT_EQ(Calls(), (Log{"SetEventPosition 1/1 -4 0 9", "SetEventPosition 2/1 -4 0 9"}));
    EXPECT_EQ(Emitter()->GetFireAndForgetCount(), 2u);
    sClock = 1.0;
    Frames(2);
    EXPECT_EQ(Emitter()->GetFireAndForgetCount(), 0u);
    EXPECT_EQ(mBackend->GetLiveEventCount(), 0u);
}

TEST_F(SoundEmitterTest, MuteStopsNamedEventsAndRefusesNewOnesUntilUnmuted)
{
    ASSERT_EQ(Run(R"LUA(
        emitter:PlaySound("fx/loop", "hum")
        emitter:PlaySound("fx/short")
    )LUA"),
              "");
    Calls();
    ASSERT_EQ(Run(R"LUA(
        emitter:SetMute(true)
        assert(emitter:PlayingSound("hum") == false)
        emitter:PlaySound("fx/loop", "hum")
        emitter:PlaySoundWithParams("fx/knob", {heat = 3})
    )LUA"),
              "");
    // Mute stops and releases the named event. Neither play made while muted reaches the back-end,
    // so these two lines are the whole log.
    EXPECT_EQ(Calls(), (Log{"StopEvent 1/1", "ReleaseEvent 1/1"}));
    EXPECT_EQ(Emitter()->GetFireAndForgetCount(), 1u); // keeps playing
    ASSERT_EQ(Run(R"LUA(emitter:SetMute(false) emitter:PlaySound("fx/loop", "hum"))LUA"), "");
    // The first call after unmuting is the new play, so unmuting does not restart the old event by
    // itself.
    EXPECT_EQ(Calls().front(), "GetEvent fx/loop -> 1/2");
}

TEST_F(SoundEmitterTest, TheVolumeMultiplierScalesNamedEventsAtOnceAndEveryLaterEvent)
{
    ASSERT_EQ(Run(R"LUA(
        emitter:PlaySound("fx/loop", "a", 0.8)
        emitter:PlaySound("fx/loop", "b", 0.4)
    )LUA"),
              "");
    Calls();
    ASSERT_EQ(Run(R"LUA(
        emitter:OverrideVolumeMultiplier(0.5)
        emitter:PlaySound("fx/short", "", 0.6)
        emitter:SetVolume("b", 1)
        emitter:SetVolume("missing", 1)
    )LUA"),
              "");
    // The named events in the order of their names' hashes, then the new event, then b again.
    Log calls = Calls();
    // Two volume changes for the named events, four calls to get, place, set and start the new
    // one, and one for b. The missing name adds an error to the log but no call.
    ASSERT_EQ(calls.size(), 7u);
    Log multiplied(calls.begin(), calls.begin() + 2);
    // Sorted because the order of the first two depends on the hashes of the names.
    std::sort(multiplied.begin(), multiplied.end());
    // 0.8 * 0.5 = 0.4 and 0.4 * 0.5 = 0.2.
    EXPECT_EQ(multiplied, (Log{"SetEventVolume 1/1 0.4", "SetEventVolume 2/1 0.2"}));
    EXPECT_EQ(calls[4], "SetEventVolume 3/1 0.3");
    // SetVolume replaces b's own volume of 0.4 with 1, and the multiplier still applies: 1 * 0.5.
    EXPECT_EQ(calls[6], "SetEventVolume 2/1 0.5");
    EXPECT_EQ(LogCount("Sound Error: Can't find named sound missing"), 1u);
}

TEST_F(SoundEmitterTest, ParametersAreSetInNameOrderAndUnknownEventsPlayNothing)
{
    ASSERT_EQ(Run(R"LUA(
        emitter:PlaySoundWithParams("fx/knob", {heat = 3, age = 2, nothere = 1}, 0.5)
        emitter:PlaySoundWithParams("fx/knob", "not a table")
        emitter:PlaySound("fx/knob", "k")
        emitter:SetParameter("k", "heat", 7)
        emitter:SetParameter("k", "nothere", 7)
        emitter:SetParameter("nobody", "heat", 7)
        emitter:PlaySound("fx/nope", "n")
        emitter:PlaySoundWithParams("fx/nope")
        assert(emitter:PlayingSound("n") == false)
    )LUA"),
              "");
    // The order in which Lua walks a table is not fixed, so age comes before heat by sorting.
    // Parameters the event does not have are skipped, an argument that is not a table plays the
    // event without parameters, and an unknown event makes no call after its failed lookup.
    EXPECT_EQ(Calls(),
              (Log{"GetEvent fx/knob -> 1/1", "SetEventPosition 1/1 1 2 3", "SetEventVolume 1/1 0.5",
                   "SetEventParameter 1/1 age 2", "SetEventParameter 1/1 heat 3", "StartEvent 1/1",
                   "GetEvent fx/knob -> 2/1", "SetEventPosition 2/1 1 2 3", "SetEventVolume 2/1 1", "StartEvent 2/1",
                   "GetEvent fx/knob -> 3/1", "SetEventPosition 3/1 1 2 3", "SetEventVolume 3/1 1", "StartEvent 3/1",
                   "SetEventParameter 3/1 heat 7", "GetEvent fx/nope -> not found", "GetEvent fx/nope -> not found"}));
    EXPECT_EQ(LogCount("Sound Error: Can't play event fx/nope: "), 2u);
    // Run returns the error text, or an empty string when the chunk succeeds. Wrong argument types
    // raise a script error, unlike unknown names, which are tolerated.
    EXPECT_NE(Run("emitter:PlaySound(5 == 5)").find("string expected, got boolean"), std::string::npos);
    EXPECT_NE(Run("emitter:PlaySoundWithParams('fx/knob', {heat = 'hot'})").find("number expected"), std::string::npos);
}

TEST_F(SoundEmitterTest, AnAliasRedirectsNamedPlaysAndKillingReleasesTheEvents)
{
    ASSERT_EQ(Run(R"LUA(
        TheSim:RemapSoundEvent("fx/old", "fx/loop")
        emitter:PlaySound("fx/old", "x")
        emitter:PlaySound("fx/loop", "y")
        emitter:KillSound("x")
        emitter:KillSound("x")
        assert(emitter:PlayingSound("x") == false and emitter:PlayingSound("y") == true)
        emitter:KillAllSounds()
        assert(emitter:PlayingSound("y") == false)
        assert(emitter:GetEntity() == Ents[emitterEntity:GetGUID()])
    )LUA"),
              "");
    const Log calls = Calls();
    EXPECT_EQ(calls.front(), "GetEvent fx/loop -> 1/1");
    // Killed twice but released once: the second KillSound finds no such name and does nothing.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReleaseEvent 1/1"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReleaseEvent 2/1"), 1);
    EXPECT_EQ(mBackend->GetLiveEventCount(), 0u);
}

TEST_F(SoundEmitterTest, RetiringTheEntityReleasesEveryEvent)
{
    // One named and one fire-and-forget event, since retiring has to release both kinds.
    ASSERT_EQ(Run(R"LUA(emitter:PlaySound("fx/loop", "x") emitter:PlaySound("fx/loop"))LUA"), "");
    EXPECT_EQ(mBackend->GetLiveEventCount(), 2u);
    ASSERT_EQ(Run("emitterEntity:Retire()"), "");
    Frames(2);
    EXPECT_EQ(mBackend->GetLiveEventCount(), 0u);
    // The script still holds the emitter after its entity is gone. Using it logs a stale reference
    // and raises no error, so the chunk succeeds.
    ASSERT_EQ(Run("emitter:PlaySound('fx/loop')"), "");
    EXPECT_GE(LogCount("Stale Component Reference"), 1u);
}

// Without a sound system (the game's "-nosound"): the null one.
class SilentSoundEmitterTest : public GameFixture
{
};

TEST_F(SilentSoundEmitterTest, EveryMethodIsHarmless)
{
    // The sound slot is left as the base fixture sets it up, and the same script runs on it
    // unchanged.
    Start(kScript);
    ASSERT_EQ(Run(R"LUA(
        emitter:PlaySound("fx/loop", "x")
        emitter:PlaySound("fx/loop")
        emitter:PlaySoundWithParams("fx/knob", {heat = 1})
        emitter:SetVolume("x", 1)
        emitter:SetParameter("x", "heat", 1)
        emitter:OverrideVolumeMultiplier(0.5)
        emitter:SetMute(true)
        emitter:SetMute(false)
        emitter:KillSound("x")
        emitter:KillAllSounds()
        assert(emitter:PlayingSound("x") == false)
        assert(emitter:GetEntity() == Ents[emitterEntity:GetGUID()])
    )LUA"),
              "");
    // The emitter's per-frame work has to cope without a sound system too, not just the script
    // methods.
    Frames(2);
    EXPECT_EQ(LogCount("Sound Error"), 0u);
    // The component's ID is pinned to a fixed hash, so a change to it shows up here.
    EXPECT_EQ(cSoundEmitterComponent::ComponentID().GetHash(), 0xEEA70EFFu);
}
} // namespace
