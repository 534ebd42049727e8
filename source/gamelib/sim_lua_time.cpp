// Sim script class: time, frame and simulation control.

#include "gamelib/game.h"
#include "gamelib/sim_lua.h"
#include "systemlib/buildinfo.h"
#include "systemlib/logger.h"

#include "lua.hpp"

#include <chrono>
#include <cstdlib>

namespace
{
// The process clock: a monotonic clock from program start. The C runtime's
// clock() measures processor time on this system, not elapsed time.
const std::chrono::steady_clock::time_point sProcessStart = std::chrono::steady_clock::now();
// Shared by every proxy object, since it lives at file level. It starts as the process start, so
// StopTimer without an earlier StartTimer gives the seconds since the program began. It must stay
// below sProcessStart, because initialisation within a file follows the order of definition.
std::chrono::steady_clock::time_point sScriptTimerStart = sProcessStart;

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int SimLuaProxy::GetRealTime(lua_State* L)
{
    // The cast drops the fraction before the scaling, so the result is in milliseconds but moves
    // in steps of a whole second: 12.7 seconds gives 12 and then 12000.
    const long long seconds = static_cast<long long>(SecondsSince(sProcessStart));
    lua_pushnumber(L, static_cast<lua_Number>(seconds * 1000));
    return 1;
}

int SimLuaProxy::GetTick(lua_State* L)
{
    lua_pushnumber(L, mSim->GetSimTime().GetTicks());
    return 1;
}

int SimLuaProxy::GetStep(lua_State* L)
{
    lua_pushnumber(L, mSim->GetStepNumber());
    return 1;
}

int SimLuaProxy::GetTickTime(lua_State* L)
{
    lua_pushnumber(L, Sim::kTickLength);
    return 1;
}

int SimLuaProxy::GetTimeScale(lua_State* L)
{
    lua_pushnumber(L, mSim->GetTimeScale());
    return 1;
}

int SimLuaProxy::SetTimeScale(lua_State* L)
{
    // Sim::SetTimeScale clamps; a NaN gives 4.
    mSim->SetTimeScale(CheckFloat(L, 1));
    return 0;
}

int SimLuaProxy::StartTimer(lua_State* L)
{
    sScriptTimerStart = std::chrono::steady_clock::now();
    return 0;
}

int SimLuaProxy::StopTimer(lua_State* L)
{
    // Nothing is stopped or cleared: this only reads the time since the last StartTimer, in
    // seconds with a fraction. A second call measures from the same start and so gives no smaller
    // value.
    lua_pushnumber(L, SecondsSince(sScriptTimerStart));
    return 1;
}

int SimLuaProxy::GetBuildDate(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(GetBuildTimestamp()));
    return 1;
}

int SimLuaProxy::Reset(lua_State* L)
{
    mGame.RequestReset();
    return 0;
}

int SimLuaProxy::DebugPause(lua_State* L)
{
    mGame.SetPaused(true);
    return 0;
}

int SimLuaProxy::ToggleDebugPause(lua_State* L)
{
    // Any state other than STATE_PAUSED counts as not paused, so the call then asks for a pause.
    mGame.SetPaused(mGame.GetState() != cGame::STATE_PAUSED);
    return 0;
}

int SimLuaProxy::IsDebugPaused(lua_State* L)
{
    lua_pushboolean(L, mSim->GetGameState() == cGame::STATE_PAUSED);
    return 1;
}

int SimLuaProxy::IsPlaying(lua_State* L)
{
    // Tests for the running state instead of negating IsDebugPaused, so a state that is neither
    // running nor paused answers false to both.
    lua_pushboolean(L, mSim->GetGameState() == cGame::STATE_RUNNING);
    return 1;
}

int SimLuaProxy::Step(lua_State* L)
{
    mGame.StepOnce();
    return 0;
}

int SimLuaProxy::RenderOneFrame(lua_State* L)
{
    mGame.RenderOneFrame();
    return 0;
}

int SimLuaProxy::Quit(lua_State* L)
{
    mSim->RequestQuit();
    return 0;
}

int SimLuaProxy::ForceAbort(lua_State* L)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "Force aborting...");
    // Ends the process at once, without destructors or exit handlers, which is why the message is
    // logged first and no return follows.
    std::abort();
}

int SimLuaProxy::GetFPS(lua_State* L)
{
    // The script receives two values in this order, the last update time and then the average;
    // both are durations, not a frame rate.
    lua_pushnumber(L, mSim->GetLastUpdateTime());
    lua_pushnumber(L, mSim->GetAverageUpdateTimeMs());
    return 2;
}

int SimLuaProxy::HasWindowFocus(lua_State* L)
{
    lua_pushboolean(L, mGame.HasWindowFocus());
    return 1;
}

int SimLuaProxy::IsNetbookMode(lua_State* L)
{
    lua_pushboolean(L, mGame.IsNetbookMode());
    return 1;
}

int SimLuaProxy::SetNetbookMode(lua_State* L)
{
    // The argument is checked before anything changes, and the mode is set before it is saved.
    const bool on = luaL_checkboolean(L, 1) != 0;
    mGame.SetNetbookMode(on);
    mGame.SaveNetbookMode();
    return 0;
}
