#include "worldgenlib/worldsim.h"

#include "scriptlib/savedatabuffer.h"
#include "scriptlib/scriptfiles.h"
#include "scriptlib/scripthost.h"
#include "scriptlib/scriptnatives.h"
#include "systemlib/buildinfo.h"
#include "systemlib/logger.h"
#include "systemlib/memorymanager.h"
#include "systemlib/random.h"
#include "worldgenlib/errorchunk.h"
#include "worldgenlib/worldsimactual_lua.h"

#include "lua.hpp"
// after lua.hpp, which gives lua.h its C linkage
#include "lengine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace
{
// Script instructions between two looks at the job's stop reasons.
constexpr int kHookInstructions = 1000;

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

GenerationControl* ControlOf(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "WorldSim.control");
    auto* control = static_cast<GenerationControl*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return control;
}

// The count hook of the generation state: a cancelled job or one past its
// time stops here. From then on it looks at every instruction, so a script
// that catches the error meets it again at once, outside its protected call.
void StopHook(lua_State* L, lua_Debug*)
{
    if (GenerationControl* control = ControlOf(L))
        if (const char* reason = control->StopReason())
        {
            lua_sethook(L, &StopHook, LUA_MASKCOUNT, 1);
            luaL_error(L, "%s", reason);
        }
}

// Lua 5.1's math.random and math.randomseed over the engine's generator of
// this thread, so the generation's draws are the script's own sequence.
int MathRandom(lua_State* L)
{
    const lua_Number r = static_cast<lua_Number>(VornRand() % VORN_RAND_MAX) / static_cast<lua_Number>(VORN_RAND_MAX);
    switch (lua_gettop(L))
    {
    case 0:
        lua_pushnumber(L, r);
        break;
    case 1:
    {
        const int u = luaL_checkint(L, 1);
        luaL_argcheck(L, 1 <= u, 1, "interval is empty");
        lua_pushnumber(L, std::floor(r * u) + 1);
        break;
    }
    case 2:
    {
        const int l = luaL_checkint(L, 1);
        const int u = luaL_checkint(L, 2);
        luaL_argcheck(L, l <= u, 2, "interval is empty");
        lua_pushnumber(L, std::floor(r * (static_cast<lua_Number>(u) - l + 1)) + l);
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int MathRandomSeed(lua_State* L)
{
    VornSrand(static_cast<uint32_t>(luaL_checkint(L, 1)));
    return 0;
}

void InstallWorkerLibraries(lua_State* L)
{
    lua_getglobal(L, "math");
    if (lua_istable(L, -1))
    {
        lua_pushcfunction(L, &MathRandom);
        lua_setfield(L, -2, "random");
        lua_pushcfunction(L, &MathRandomSeed);
        lua_setfield(L, -2, "randomseed");
    }
    lua_pop(L, 1);
    // The stop hook is the job's: a script may not replace it.
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        lua_setfield(L, -2, "sethook");
    }
    lua_pop(L, 1);
}

// Runs a script file of the generation state under the handler held at
// tracebackRef: the engine's script loader, without the main thread's quit
// interruption (this state stops through its own hook). True with the
// chunk's results on the stack; false with the message on the stack.
bool RunGenerationFile(lua_State* L, const char* path, int tracebackRef)
{
    LogMessage(LOG_ERROR, LOG_GENERAL, "DoLuaFile %s", path);
    std::string bytes;
    if (!ReadWholeScriptFile(path, bytes))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "DoLuaFile Could not load lua file %s", path);
        lua_pushfstring(L, "cannot read %s", path);
        return false;
    }
    const std::string chunkName = std::string("@") + path;
    if (luaL_loadbuffer(L, bytes.data(), bytes.size(), chunkName.c_str()) != 0)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "DoLuaFile Error running lua file %s:\n%s", path, lua_tostring(L, -1));
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackRef);
    const int handler = lua_gettop(L) - 1;
    lua_insert(L, handler);
    const bool haveHandler = lua_isfunction(L, handler);
    const int status = lua_pcall(L, 0, LUA_MULTRET, haveHandler ? handler : 0);
    lua_remove(L, handler);
    if (status != 0)
    {
        const char* text = lua_tostring(L, -1);
        LogMessage(LOG_ERROR, LOG_GENERAL, "DoLuaFile Error: %s", text ? text : "(error object is not a string)");
        return false;
    }
    return true;
}

std::string TopText(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return text ? std::string(text, length) : std::string("(error object is not a string)");
}
} // namespace

int LuaGetRealTime(lua_State* L)
{
    const double ms = static_cast<double>(clock()) * 1000.0 / CLOCKS_PER_SEC;
    lua_pushnumber(L, std::trunc(ms / 1000.0) * 1000.0);
    return 1;
}

WorldSim::SimThread::SimThread(const char* parameters, const char* modData, const WorldGenLimits& limits,
                               bool alternateGc)
    : Thread("WorldSim", 0, 1), mCeiling(limits.memoryCeilingBytes)
{
    LogMessage(LOG_ERROR, LOG_GENERAL, "WorldSim::SimThread::SimThread()");
    // The time limit counts from the request: the state's own start-up runs
    // scripts too.
    mControl.Arm(limits.timeLimitSeconds);
    InstallScriptFileLayer();
    mL = lua_newstate(&SimThread::LuaAlloc, this);
    if (!mL)
    {
        mResult = MakeErrorChunk("not enough memory");
        return;
    }
    BeginScriptState();
    lua_State* L = mL;
    if (alternateGc)
        lua_gc(L, LUA_GCAUTOSTEP, 1);
    else
        lua_gc(L, LUA_GCSTOP, 0);
    luaL_openlibs(L);
    lua_atpanic(L, &LuaPanic);
    lua_pushlightuserdata(L, &mControl);
    lua_setfield(L, LUA_REGISTRYINDEX, "WorldSim.control");
    lua_sethook(L, &StopHook, LUA_MASKCOUNT, kHookInstructions);
    InstallWorkerLibraries(L);

    if (luaL_loadstring(L, "_TRACEBACK = debug.traceback") == 0)
    {
        if (lua_pcall(L, 0, 0, 0) != 0)
            lua_pop(L, 1);
    }
    else
    {
        lua_pop(L, 1);
    }
    SetGlobalFunction(L, "perlin", &LuaPerlin);
    SetGlobalFunction(L, "getminimumradius", &LuaGetMinimumRadius);
    SetGlobalFunction(L, "walltime", &LuaWallTime);
    SetGlobalFunction(L, "getrealtime", &LuaGetRealTime);
    SetGlobalFunction(L, "vornloadlua", &LuaVornLoadLua);
    SetGlobalFunction(L, "vornfileexists", &LuaVornFileExists);
    SetGlobalText(L, "GEN_PARAMETERS", parameters ? parameters : "");
    SetGlobalText(L, "GEN_MODDATA", modData ? modData : "");
    SetGlobalText(L, "PLATFORM", "WIN32");
    SetGlobalText(L, "CONFIGURATION", GetBuildConfiguration());

    lua_getglobal(L, "_TRACEBACK");
    const int firstRef = luaL_ref(L, LUA_REGISTRYINDEX);
    LogMessage(LOG_INFO, LOG_GENERAL, "ABOUT TO INSTALL STACKTRACE");
    const int top = lua_gettop(L);
    if (!RunGenerationFile(L, "scripts/stacktrace.lua", firstRef))
        lua_settop(L, top); // a missing or failing handler script leaves debug.traceback
    luaL_unref(L, LUA_REGISTRYINDEX, firstRef);
    lua_getglobal(L, "_TRACEBACK");
    mTracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
    LogMessage(LOG_INFO, LOG_GENERAL, "INSTALLED STACKTRACE");

    lua_pushnumber(L, static_cast<lua_Number>(time(nullptr)));
    lua_setglobal(L, "SEED");
    SetGlobalText(L, "APP_REGION", GetAppRegion());
    SetGlobalText(L, "APP_VERSION", GetAppVersion());
    SetGlobalText(L, "APP_BUILD_DATE", GetAppBuildDate());
    SetGlobalText(L, "APP_BUILD_TIME", "18:30:58");
    LogMessage(LOG_ERROR, LOG_GENERAL, "WorldSim::SimThread::SimThread() complete");

    RegisterWorldSimActual(L, &mControl);
    RegisterSaveStringFunctions(L);
}

WorldSim::SimThread::~SimThread()
{
    mControl.Cancel();
    StopAndJoin();
    // A thread that never ran leaves its state to its owner.
    CloseState();
}

void WorldSim::SimThread::CloseState()
{
    if (!mL)
        return;
    lua_gc(mL, LUA_GCCOLLECT, 0);
    lua_close(mL);
    EndScriptState();
    mL = nullptr;
}

void WorldSim::SimThread::Main()
{
    LogMessage(LOG_ERROR, LOG_GENERAL, "WorldSim::SimThread::Main()");
    // The game keeps drawing while the world is made: on a busy machine the
    // frames come first.
    LowerCurrentThreadPriority();
    if (lua_State* L = mL)
    {
        if (RunGenerationFile(L, "scripts/worldgen_main.lua", mTracebackRef))
        {
            // A chunk that returns nothing leaves no value to read.
            const int type = lua_gettop(L) > 0 ? lua_type(L, -1) : LUA_TNONE;
            size_t length = 0;
            const char* text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tolstring(L, -1, &length) : nullptr;
            mResult = text ? std::string(text, length) : std::string();
        }
        else
        {
            // A stopped job names why it stopped: the error handler itself
            // may have been stopped on the way out, which leaves no message.
            const char* reason = mControl.StopReason();
            mResult = MakeErrorChunk(reason ? std::string(reason) : TopText(L));
            LogMessage(LOG_ERROR, LOG_GENERAL, "Error loading worldgen_main.lua");
            LogMessage(LOG_ERROR, LOG_GENERAL, "WorldSim::SimThread::Main() ERROR");
        }
        // The close runs the finalisers (the WorldSim object goes here), and
        // those are scripts: they must not be stopped halfway by the hook.
        lua_sethook(L, nullptr, 0, 0);
        CloseState();
    }
    Stop();
    LogMessage(LOG_ERROR, LOG_GENERAL, "WorldSim::SimThread::Main() complete");
}

void* WorldSim::SimThread::LuaAlloc(void* ud, void* block, size_t oldSize, size_t newSize)
{
    SimThread* thread = static_cast<SimThread*>(ud);
    const size_t held = block ? oldSize : 0;
    if (newSize == 0)
    {
        if (block)
            MemoryManager::Free(0, block);
        thread->mBytes -= held;
        return nullptr;
    }
    // Only growth may fail: the interpreter relies on shrinking succeeding.
    if (newSize > held && thread->mBytes - held + newSize > thread->mCeiling)
        return nullptr;
    void* fresh = MemoryManager::Allocate(0, newSize, 16);
    if (block)
    {
        std::memcpy(fresh, block, std::min(oldSize, newSize));
        MemoryManager::Free(0, block);
    }
    thread->mBytes = thread->mBytes - held + newSize;
    return fresh;
}

WorldSim::WorldSim(const char* parameters, const char* modData, const WorldGenLimits& limits, bool alternateGc,
                   void* context, WorldGenCallback callback)
    : mContext(context), mCallback(callback), mThread(new SimThread(parameters, modData, limits, alternateGc))
{
}

WorldSim::~WorldSim()
{
    delete mThread;
}

void WorldSim::Start()
{
    mThread->Start();
}

bool WorldSim::IsDone() const
{
    return !mThread->IsRunning();
}

void WorldSim::ExecCallback()
{
    if (mCancelled || !mCallback)
        return;
    const std::string text = mThread->GetResult();
    mCallback(mContext, text.data(), static_cast<uint32_t>(text.size()));
}

void WorldSim::Cancel()
{
    mCancelled = true;
    mThread->GetControl().Cancel();
}

std::unique_ptr<WorldGenJob> WorldSimGenerator::StartJob(const char* parameters, const char* modData, void* context,
                                                         WorldGenCallback callback)
{
    auto job = std::make_unique<WorldSim>(parameters, modData, mLimits, mAlternateGc, context, callback);
    job->Start();
    return job;
}
