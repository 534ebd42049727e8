/*
 * Drives a Sim through real Lua scripts and checks how frame time becomes ticks, how a reset
 * orders its script calls, and how script failures are contained. A test writes scripts/main.lua
 * where it needs its own, builds a Sim on the shared owner and calls Reset, which loads the
 * script; it then calls Update with chosen frame times and reads back script globals or the Sim's
 * counters. The script therefore has to be written before Reset. Many tests also check that the
 * Lua stack is empty afterwards, since a value left behind in one frame would pile up over a
 * session.
 */
#include "support/gametestutil.h"

#include "simlib/camera.h"
#include "simlib/entitymanager.h"

#include "lengine.h"

#include <gtest/gtest.h>

namespace
{
// Counts the calls of the three per-frame callbacks and keeps the last arguments. The arguments
// start at -1, so a callback that never ran can be told from one that was passed 0.
const char* const kCounter = R"(
walls, ticks, posts = 0, 0, 0
lastTickDt, lastPostArg = -1, -1
function WallUpdate(dt) walls = walls + 1 end
function Update(dt) ticks = ticks + 1; lastTickDt = dt end
function PostUpdate(x) posts = posts + 1; lastPostArg = x end
)";

// Puts the counting script in place for each test; a test that needs another script overwrites the
// file before its Reset.
class SimTest : public ::testing::Test
{
protected:
    void SetUp() override { mData.Write("scripts/main.lua", kCounter); }
    ScriptDataFolder mData;
    TestOwner mOwner;
};

// One run of equal frames: dt is the frame time before scaling, and expectedTicks is the total
// over all the frames. For example, 0.1 s at scale 4 is 0.4 s, or twelve ticks' worth, cut to four
// per frame, so three frames give 12.
struct TickCase
{
    const char* name;
    float dt;
    int frames;
    float timeScale;
    bool netbook;
    int expectedTicks;
};

// Expected counts worked out separately by emulating the single-precision
// accumulator on the tick 0.033333335.
const TickCase kTickCases[] = {
    {"sixty frames at 60 Hz", 1.0f / 60.0f, 60, 1.0f, false, 30},
    {"thirty frames at 30 Hz", 1.0f / 30.0f, 30, 1.0f, false, 30},
    {"a stalled frame is clamped to four ticks", 0.5f, 1, 1.0f, false, 4},
    {"a stalled frame in netbook mode gives two", 0.5f, 1, 1.0f, true, 2},
    {"time scale 0 runs no tick", 0.1f, 10, 0.0f, false, 0},
    {"time scale 4 runs two ticks per 60 Hz frame", 1.0f / 60.0f, 10, 4.0f, false, 20},
    {"time scale 4 is clamped too", 0.1f, 3, 4.0f, false, 12},
    {"a short frame carries its time", 0.02f, 2, 1.0f, false, 1},
};

TEST_F(SimTest, TicksFollowTheScaledFrameTimeWithinTheClamp)
{
    for (const TickCase& c : kTickCases)
    {
        SCOPED_TRACE(c.name);
        mOwner.mNetbook = c.netbook;
        // A new Sim for each case, so no time left in the accumulator carries over from the case
        // before.
        Sim sim(&mOwner, mOwner.Services());
        ASSERT_TRUE(sim.Reset());
        sim.SetTimeScale(c.timeScale);
        for (int i = 0; i < c.frames; ++i)
            EXPECT_TRUE(sim.Update(c.dt));
        // WallUpdate runs once per frame, however many ticks the frame holds, even at time scale
        // 0.
        EXPECT_EQ(ScriptNumber(sim, "walls"), c.frames);
        EXPECT_EQ(ScriptNumber(sim, "ticks"), c.expectedTicks);
        EXPECT_EQ(sim.GetSimTime().GetTicks(), static_cast<uint32_t>(c.expectedTicks));
        // Every running frame steps at least once: a frame without a tick
        // still runs PostUpdate.
        EXPECT_GE(ScriptNumber(sim, "posts"), c.frames);
        EXPECT_GE(sim.GetStepNumber(), static_cast<uint32_t>(c.frames));
        // Without a tick lastTickDt is still -1. Where ticks ran, the script gets the fixed tick
        // length and not the frame's own dt.
        if (c.expectedTicks > 0)
        {
            EXPECT_FLOAT_EQ(static_cast<float>(ScriptNumber(sim, "lastTickDt")), Sim::kTickLength);
        }
        EXPECT_EQ(ScriptNumber(sim, "lastPostArg"), 0.0);
        EXPECT_EQ(lua_gettop(sim.GetLuaState()), 0);
    }
}

// The scale is clamped, not refused: 9 becomes 4 and -1 becomes 0. It can be set before any Reset.
TEST_F(SimTest, TimeScaleStaysWithinZeroAndFour)
{
    Sim sim(&mOwner, mOwner.Services());
    sim.SetTimeScale(9.0f);
    EXPECT_EQ(sim.GetTimeScale(), 4.0f);
    sim.SetTimeScale(-1.0f);
    EXPECT_EQ(sim.GetTimeScale(), 0.0f);
}

TEST_F(SimTest, APausedFrameStepsWithoutTicking)
{
    Sim sim(&mOwner, mOwner.Services());
    ASSERT_TRUE(sim.Reset());
    // Set after the Reset, so the script is loaded as usual and just the frames that follow are
    // paused.
    mOwner.mState = 1;
    for (int i = 0; i < 5; ++i)
        sim.Update(0.5f);
    EXPECT_EQ(ScriptNumber(sim, "walls"), 5);
    EXPECT_EQ(ScriptNumber(sim, "ticks"), 0);
    // Unlike a running frame without a tick, a paused frame does not call PostUpdate.
    EXPECT_EQ(ScriptNumber(sim, "posts"), 0);
    EXPECT_EQ(sim.GetStepNumber(), 5u);
    // The 2.5 seconds spent paused are not saved up, so there is no burst of ticks waiting when
    // the game resumes.
    EXPECT_EQ(sim.GetTickAccumulator(), 0.0f);
}

TEST_F(SimTest, QuitRequestEndsTheUpdate)
{
    Sim sim(&mOwner, mOwner.Services());
    ASSERT_TRUE(sim.Reset());
    EXPECT_TRUE(sim.Update(0.01f));
    sim.RequestQuit();
    EXPECT_FALSE(sim.Update(0.01f));
}

TEST_F(SimTest, ResetOrderAndRestart)
{
    mData.Write("scripts/main.lua", R"LUA(
order = ""
loadTimeOrder = order
function SetInstanceParameters(p) order = order .. "params(" .. p .. ")" end
function Start() order = order .. "start" end
)LUA");
    Sim sim(&mOwner, mOwner.Services());
    // Given before the Reset, which hands the string to the script ahead of Start; the order
    // string records both calls.
    sim.SetInstanceParameters("abc");
    ASSERT_TRUE(sim.Reset());
    // This pointer belongs to the first reset. The second one builds a new state, so the state is
    // fetched afresh after it.
    lua_State* L = sim.GetLuaState();
    lua_getglobal(L, "order");
    EXPECT_STREQ(lua_tostring(L, -1), "params(abc)start");
    lua_pop(L, 1);
    EXPECT_EQ(sim.GetCamera(), nullptr); // the base Sim's reset hook makes no camera
    // Moves the step counter off zero, so that the check after the second reset can fail.
    sim.Update(0.1f);
    EXPECT_GT(sim.GetStepNumber(), 0u);
    // A second reset builds a new state and restarts the counters.
    ASSERT_TRUE(sim.Reset());
    EXPECT_NE(sim.GetLuaState(), nullptr);
    EXPECT_EQ(sim.GetStepNumber(), 0u);
    EXPECT_EQ(sim.GetSimTime().GetTicks(), 0u);
}

TEST_F(SimTest, AMissingOrBrokenMainScriptFailsTheReset)
{
    for (const char* script : {"", "this is not lua", "error('boom')"})
    {
        SCOPED_TRACE(script);
        // The empty string stands for a missing file: SetUp has already written the counting
        // script, so it has to be removed. The other two fail at compile time and at run time.
        if (*script)
            mData.Write("scripts/main.lua", script);
        else
            std::filesystem::remove(mData.Folder() / "scripts/main.lua");
        Sim sim(&mOwner, mOwner.Services());
        EXPECT_FALSE(sim.Reset());
        // A failed reset still leaves a Lua state that can be queried, with nothing on its stack.
        EXPECT_EQ(lua_gettop(sim.GetLuaState()), 0);
    }
}

// Whatever callbacks the script lacks, or however they fail, every frame
// leaves the script stack as it found it.
TEST_F(SimTest, TheStackStaysBalancedWhateverTheCallbacksDo)
{
    // No callbacks, globals that are not functions, errors carrying a string, a table or nil,
    // unused return values, an error handler that fails or cannot be called, and an error inside a
    // coroutine.
    const char* const scripts[] = {
        "",
        "Update = 5; PostUpdate = 'x'; WallUpdate = {}",
        "function Update() error('u') end function PostUpdate() error({}) end function WallUpdate() error() end",
        "function Update() return 1, 2, 3 end function PostUpdate() return {} end function WallUpdate() return 'w' end",
        "_TRACEBACK = function() error('handler fails too') end function Update() error('u') end",
        "_TRACEBACK = 7 function Update() error('u') end",
        "function Update() coroutine.wrap(function() error('inner') end)() end",
    };
    for (const char* script : scripts)
    {
        SCOPED_TRACE(script);
        mData.Write("scripts/main.lua", script);
        Sim sim(&mOwner, mOwner.Services());
        ASSERT_TRUE(sim.Reset());
        lua_State* L = sim.GetLuaState();
        for (int frame = 0; frame < 300; ++frame)
        {
            // Mixes long frames, 0.2 s being about six ticks' worth, with frames of less than half
            // a tick, so both several ticks in a frame and frames without one are covered.
            sim.Update(frame % 3 == 0 ? 0.2f : 0.016f);
            ASSERT_EQ(lua_gettop(L), 0) << "frame " << frame;
        }
        // No entity has been created, so the id 100000 matches nothing, and the global named below
        // is not defined by these scripts. These calls must leave the stack level too.
        sim.OnRemoveEntity(100000);
        sim.PushEntityEvent("hit", 100000);
        sim.CallEntitySleepCallback(100000, true);
        sim.CallGlobal("RequestShutdown", "requestShutdown");
        EXPECT_EQ(sim.SpawnPrefab("nothing"), nullptr);
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(SimTest, InputEventsReachTheScriptsOnlyAfterTheFirstStep)
{
    mData.Write("scripts/main.lua", "texts = '' function OnInputText(t) texts = texts .. t end");
    Sim sim(&mOwner, mOwner.Services());
    ASSERT_TRUE(sim.Reset());
    // Dropped, not queued: the text is missing from the result even after the first step has run.
    mOwner.mEvents.Dispatch(TextGameEvent(GAME_EVENT_TEXT, "early"));
    sim.Update(0.016f);
    mOwner.mEvents.Dispatch(TextGameEvent(GAME_EVENT_TEXT, "é"));
    lua_State* L = sim.GetLuaState();
    lua_getglobal(L, "texts");
    EXPECT_STREQ(lua_tostring(L, -1), "é");
    lua_pop(L, 1);
}

TEST_F(SimTest, TheCollectorStepsEveryFrame)
{
    mData.Write("scripts/main.lua", "function Update() for i = 1, 200 do local t = {i} end end");
    Sim sim(&mOwner, mOwner.Services());
    ASSERT_TRUE(sim.Reset());
    lua_State* L = sim.GetLuaState();
    const unsigned long before = lua_gcstepcount(L);
    // 0.034 s is just over one tick, so each frame runs Update and leaves 200 dead tables for the
    // collector.
    for (int i = 0; i < 20; ++i)
        sim.Update(0.034f);
    EXPECT_GE(lua_gcstepcount(L) - before, 20u);
}
} // namespace
