// Sim script class: diagnostics and script support. Nothing here stops the
// game: a failed check is logged and the method returns.

#include "gamelib/game.h"
#include "gamelib/sim_lua.h"
#include "scriptlib/allocationtracker.h"
#include "scriptlib/scripthost.h"
#include "systemlib/assert.h"
#include "systemlib/buildinfo.h"
#include "systemlib/logger.h"
#include "systemlib/memorymanager.h"
#include "systemlib/profiler.h"

#include "lua.hpp"

// Carries script calls for logging, profiling, heap checks and memory reports to the game, the
// Sim, the profiler or the memory manager. Arguments are read from the Lua stack first, and a
// failed luaL check leaves the method through a Lua error before the work is done. Every method
// here returns 0, which tells Lua that there are no results, so scripts see an effect only in the
// log or the tools.
int SimLuaProxy::LuaPrint(lua_State* L)
{
    mGame.LogScriptMessage(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::DumpLuaStack(lua_State* L)
{
    ::DumpLuaStack(L);
    return 0;
}

int SimLuaProxy::Profile(lua_State* L)
{
    // Without an argument, or with nil, StartProfiling gets 3.
    mSim->StartProfiling(static_cast<int>(luaL_optinteger(L, 1, 3)));
    return 0;
}

int SimLuaProxy::ToggleFrameProfiler(lua_State* L)
{
    // A lone argument is checked for its type only. Toggle takes no value, so true and false lead
    // to the same call.
    if (lua_gettop(L) == 1)
        luaL_checkboolean(L, 1);
    if (sProfiler)
        sProfiler->Toggle();
    return 0;
}

int SimLuaProxy::ProfilerPush(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    // The name is checked before this test, so a wrong argument raises an error even when no
    // profiler exists. The event opened here is the one a later ProfilerPop closes.
    if (sProfiler)
        sProfiler->BeginEvent(name, "simluaproxy", 128);
    return 0;
}

int SimLuaProxy::ProfilerPop(lua_State* L)
{
    if (sProfiler)
        sProfiler->EndEvent();
    return 0;
}

int SimLuaProxy::Hook(lua_State* L)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "HOOK!");
    return 0;
}

int SimLuaProxy::ValidateHeap(lua_State* L)
{
    if (MemoryManager::ValidateHeap(0))
        return 0;
    // A script diagnostic reports and returns: it never breaks into a
    // debugger or ends the process, whatever the heap check answers.
    LogMessage(LOG_INFO, LOG_GENERAL, "%s", GetLuaStackLines(L).c_str());
    BreakLogged(__FILE__, __LINE__, "ValidateHeap failed");
    return 0;
}

int SimLuaProxy::DumpMemoryStats(lua_State* L)
{
    DumpAllocationHotspots();
    return 0;
}

int SimLuaProxy::SetMemoryTracking(lua_State* L)
{
    mSim->SetMemoryTracking(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int SimLuaProxy::DumpMemInfo(lua_State* L)
{
    LogMemoryStatus(true);
    return 0;
}

int SimLuaProxy::SetMemInfoTrackingInterval(lua_State* L)
{
    SetMemoryReportInterval(static_cast<int32_t>(luaL_checkinteger(L, 1)));
    return 0;
}

int SimLuaProxy::HideStaleComponentInfo(lua_State* L)
{
    return 0;
}

int SimLuaProxy::ResetErrorShown(lua_State* L)
{
    SetLuaErrorShown(false);
    return 0;
}

int SimLuaProxy::DebugPushJsonMessage(lua_State* L)
{
    mSim->ProcessJsonMessage(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::SetInstanceParameters(lua_State* L)
{
    // A missing argument or nil hands on an empty text instead of raising an error.
    mGame.SetInstanceParameters(luaL_optstring(L, 1, ""));
    return 0;
}

int SimLuaProxy::DoNothing(lua_State* L)
{
    return 0;
}
