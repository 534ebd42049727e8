// The main script state: allocator, panic handler, library set, collector
// mode and the engine's globals, and the loader of script files.

#include "scriptlib/scripthost.h"

#include "scriptlib/allocationtracker.h"
#include "scriptlib/scriptfiles.h"
#include "scriptlib/scriptinterrupt.h"
#include "scriptlib/scriptnatives.h"

#include "systemlib/buildinfo.h"
#include "systemlib/logger.h"
#include "systemlib/memorymanager.h"

#include "lua.hpp"
// after lua.hpp, which gives lua.h its C linkage
#include "lengine.h"

#include <algorithm>
#include <cstring>

namespace
{

void SetGlobalBool(lua_State* L, const char* name, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    lua_setglobal(L, name);
}

// The interpreter copies the text when it is pushed, so a temporary string's c_str() may be
// passed; a null value sets the global to nil.
void SetGlobalText(lua_State* L, const char* name, const char* value)
{
    lua_pushstring(L, value);
    lua_setglobal(L, name);
}

void SetGlobalFunction(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushcfunction(L, function);
    lua_setglobal(L, name);
}

} // namespace

ScriptHost::ScriptHost() = default;

ScriptHost* ScriptHost::FromState(lua_State* L)
{
    void* ud = nullptr;
    // The allocator doubles as a type tag: the user data is cast to a host after the function
    // pointer matches, since another allocator's user data could be anything.
    return lua_getallocf(L, &ud) == &ScriptHost::LuaAlloc ? static_cast<ScriptHost*>(ud) : nullptr;
}

ScriptHost::~ScriptHost()
{
    Close();
}

void ScriptHost::Close()
{
    if (!mL)
        return;
    // Runs while mL is still set, because the collection goes through it and finalisers may call
    // natives that need the host.
    FullGarbageCollection();
    // The tracker must not walk the call levels of a state being torn down.
    mTrackedL = nullptr;
    lua_close(mL);
    // Must follow lua_close, which runs the remaining finalisers. Ending the last state closes and
    // deletes the streams still listed, and a finaliser running later would touch a freed one.
    EndScriptState();
    mL = nullptr;
    // References are indexes into the closed state's registry; kept, the number could name an
    // unrelated value in the next state.
    mErrorHandlerRef = LUA_NOREF;
    mCallName = "None";
    mRunningCallName = "None";
}

void ScriptHost::StartLua(const ScriptHostSettings& settings)
{
    Close();
    InstallScriptFileLayer();
    mL = lua_newstate(&ScriptHost::LuaAlloc, this);
    if (!mL)
        return;
    BeginScriptState();
    // Set once lua_newstate has returned, so allocations made while the state is being built find
    // no tracked state.
    mTrackedL = mL;
    lua_State* L = mL;
    lua_setgcerrorhandler(L, &ScriptHost::OnCollectorError, this);
    if (settings.alternateGc)
        lua_gc(L, LUA_GCAUTOSTEP, 1);
    lua_atpanic(L, &LuaPanic);
    luaL_openlibs(L);
    // Stopped after the libraries are open; from here garbage waits for StepGarbageCollection or
    // FullGarbageCollection unless a script collects it.
    if (!settings.alternateGc)
        lua_gc(L, LUA_GCSTOP, 0);

    lua_getglobal(L, "debug");
    if (lua_istable(L, -1))
    {
        lua_pushcfunction(L, &LuaGetSize);
        lua_setfield(L, -2, "getsize");
    }
    // Pops whatever the lookup pushed, the table or a value that is not one.
    lua_pop(L, 1);

    static const char kTraceback[] = "_TRACEBACK = debug.traceback";
    if (luaL_loadstring(L, kTraceback) == 0)
    {
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
            lua_pop(L, 1);
    }
    else
    {
        lua_pop(L, 1); // a chunk that does not compile is skipped silently
    }
    lua_settop(L, 0);

    SetGlobalBool(L, "RUN_GLOBAL_INIT", settings.runGlobalInit);
    // Room for 200 keyed entries up front spares the table repeated rehashing as it fills.
    lua_createtable(L, 0, 200);
    lua_setglobal(L, "Ents");
    SetGlobalFunction(L, "createTable", &LuaCreateTable);
    SetGlobalFunction(L, "VisitURL", &LuaVisitURL);
    SetGlobalFunction(L, "anglediff", &LuaAngleDiff);
    SetGlobalFunction(L, "hash", &LuaHash);
    SetGlobalFunction(L, "walltime", &LuaWallTime);
    SetGlobalFunction(L, "vornloadlua", &LuaVornLoadLua);
    SetGlobalFunction(L, "vornfileexists", &LuaVornFileExists);
    SetGlobalFunction(L, "perlin", &LuaPerlin);
    SetGlobalText(L, "PLATFORM", GetPlatformName());
    SetGlobalBool(L, "ENABLE_BUG_REPORTER", true);
    SetGlobalText(L, "CONFIGURATION", GetBuildConfiguration());
    SetGlobalText(L, "APP_REGION", GetAppRegion());
    SetGlobalText(L, "BRANCH", GetBranchName().c_str());
    SetGlobalText(L, "APP_VERSION", GetAppVersion());
    SetGlobalText(L, "APP_BUILD_DATE", GetAppBuildDate());
    SetGlobalText(L, "APP_BUILD_TIME", "18:30:54");
    SetGlobalBool(L, "PRINT_TEXTURE_INFO", settings.printTextureInfo);
    SetGlobalText(L, "CWD", GetScriptWorkingFolder().c_str());
}

void* ScriptHost::LuaAlloc(void* ud, void* block, size_t oldSize, size_t newSize)
{
    ScriptHost* host = static_cast<ScriptHost*>(ud);
    // Recorded before the block changes. Growing 32 bytes to 64 records 32 and 64; a new block
    // records 0 as its old size.
    if (host->mMemoryTracking)
        RecordLuaAllocation(*host, block ? oldSize : 0, newSize);
    if (newSize == 0)
    {
        if (block)
            MemoryManager::Free(0, block);
        return nullptr;
    }
    // Always a fresh block: a shrinking reallocation never stays in place.
    void* fresh = MemoryManager::Allocate(0, newSize, 16);
    if (block)
    {
        // Copies what both blocks can hold: 40 bytes whether 40 grows to 64 or 64 shrinks to 40.
        std::memcpy(fresh, block, std::min(oldSize, newSize));
        MemoryManager::Free(0, block);
    }
    return fresh;
}

int ScriptHost::TakeGlobalRef(const char* name)
{
    lua_getglobal(mL, name);
    // luaL_ref pops the value, so the stack height is unchanged. The state must be open.
    return luaL_ref(mL, LUA_REGISTRYINDEX);
}

// Finalisers are scripts too: a quit signal interrupts them as any other.
int ScriptHost::StepGarbageCollection(float budgetSeconds)
{
    // Without a state the answer is 0, the same as for a cycle that goes on.
    if (!mL)
        return 0;
    ScriptInterruptScope interruptible(mL);
    return lua_gcbudgetstep(mL, budgetSeconds);
}

int ScriptHost::FullGarbageCollection()
{
    if (!mL)
        return 0;
    ScriptInterruptScope interruptible(mL);
    return lua_gcfullcollect(mL);
}

void ScriptHost::OnCollectorError(void* ud, const char* message)
{
    LogMessage(LOG_ERROR, LOG_SIM, "%s", message ? message : "(error in a finaliser)");
}

int LuaPanic(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    // Logged before the pop, since the text belongs to the state and may be collected once off the
    // stack.
    LogMessage(LOG_ERROR, LOG_SIM, "LUA: RUN-TIME ERROR %s", text ? text : "(error object is not a string)");
    lua_pop(L, 1);
    return 0;
}

bool DoLuaFile(lua_State* L, const char* path, int tracebackRef)
{
    LogMessage(LOG_ERROR, LOG_GENERAL, "DoLuaFile %s", path);
    // The leading '@' marks the chunk name as a file name, so messages begin with the path and
    // line, as in "main.lua:12:".
    std::string chunkName = std::string("@") + path;
    std::string bytes;
    if (!ReadWholeScriptFile(path, bytes))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "DoLuaFile Could not load lua file %s", path);
        return false;
    }
    LogMessage(LOG_ERROR, LOG_GENERAL, "DoLuaFile loading buffer %s", path);
    if (luaL_loadbuffer(L, bytes.data(), bytes.size(), chunkName.c_str()) != 0)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "DoLuaFile Error running lua file %s:\n%s", path, lua_tostring(L, -1));
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackRef);
    // The chunk's own index, where the handler is slid in beneath it. On an empty stack the chunk
    // is at 1 and the handler at 2; afterwards the handler is at 1 and the chunk at 2, on top as
    // lua_pcall needs.
    int handler = lua_gettop(L) - 1;
    lua_insert(L, handler);
    // A handler that is not a function would turn every error into an error
    // in the handler; run without one instead.
    bool haveHandler = lua_isfunction(L, handler);
    int status;
    {
        ScriptInterruptScope interruptible(L);
        status = lua_pcall(L, 0, LUA_MULTRET, haveHandler ? handler : 0);
    }
    // Taken out after success and failure alike, even when it is not a function, so the results or
    // the message start where the chunk lay.
    lua_remove(L, handler);
    if (status != 0)
    {
        // Null when the error object is neither a string nor a number, such as a table. The value
        // stays on the stack, which keeps the text valid for both uses below.
        const char* text = lua_tostring(L, -1);
        LogMessage(LOG_ERROR, LOG_GENERAL, "DoLuaFile Error: %s", text ? text : "(error object is not a string)");
        ForwardLuaError(text ? text : "(error object is not a string)");
        return false;
    }
    return true;
}
