// The Sim's side of the script boundary: building the script state at a
// reset, and every call the simulation makes into the scripts.

#include "simlib/camera.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"
#include "simlib/simphysics.h"
#include "renderlib/passes/debugrenderer.h"
#include "renderlib/renderservices.h"
#include "systemlib/buildinfo.h"
#include "soundlib/soundsystem.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"
#include "systemlib/timer.h"
#include "systemlib/userfolders.h"
#include "worldgenlib/worldsimactual_lua.h"

#include "lua.hpp"

namespace
{
// Reset copies these references into mRefs by position, so a change of order or length here must
// be matched by the indices and the count there.
const char* const kResetRefsBeforeInstance[] = {"Update", "PostUpdate", "OnPhysicsCollision", "WallUpdate",
                                                "PushEntityEvent"};
// Tied by position to the after array in Reset, in the same way.
const char* const kResetRefsAfterInstance[] = {"OnInputText", "OnGesture", "OnFocusLost", "OnFocusGained"};
} // namespace

void Sim::StartLua()
{
    const ScriptHostSettings settings = mOwner ? mOwner->GetScriptHostSettings() : ScriptHostSettings();
    // The host must have its new state before the registrations below, which write into it.
    mHost.StartLua(settings);
    if (lua_State* L = GetLuaState())
        RegisterWorldSimActual(L, nullptr);
    // The product simulation registers the Sim and Entity classes, then its own.
    RegisterScriptClasses();
}

// Fills refs[i] from names[i], so both arrays must hold at least count elements.
void Sim::TakeCallbackRefs(const char* const* names, int* refs, int count)
{
    for (int i = 0; i < count; ++i)
        refs[i] = mHost.TakeGlobalRef(names[i]);
}

// Replaces the script state first, then clears the clock, entities and cameras, loads main.lua,
// caches the callbacks and lets the product and the scripts start. Two steps can end it early with
// false: loading main.lua and OnReset. The step number stays 0 until the first step of an update,
// and OnEvent ignores events for that long.
bool Sim::Reset()
{
    CancelWorldGeneration();
    mServices.sound->StopAllEvents();
    mServices.sound->ClearAllDSP();
    StartLua();
    lua_State* L = GetLuaState();
    mStepNumber = 0;
    mTimeScale = 1.0f;
    mSimTime.Reset();
    mEntityManager->Reset();
    SetDebugCamera(nullptr);
    SetCamera(nullptr);
    for (int& ref : mRefs)
        ref = -2; // the references of the closed state mean nothing in the new one

    // This early reference serves as error handler for loading main.lua. The global is looked up
    // again afterwards, since the file may define or replace it.
    const int loadTraceback = mHost.TakeGlobalRef("_TRACEBACK");
    LogMessage(LOG_ERROR, LOG_GENERAL, "LOADING LUA");
    const int top = lua_gettop(L);
    const bool loaded = DoLuaFile(L, "scripts/main.lua", loadTraceback);
    // The chunk's results, or its error text, are of no further use.
    lua_settop(L, top);
    if (!loaded)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Error loading main.lua");
        return false;
    }
    LogMessage(LOG_ERROR, LOG_GENERAL, "LOADING LUA SUCCESS");

    mRefs[REF_TRACEBACK] = mHost.TakeGlobalRef("_TRACEBACK");
    mHost.SetErrorHandlerRef(mRefs[REF_TRACEBACK]);
    int before[5];
    TakeCallbackRefs(kResetRefsBeforeInstance, before, 5);
    mRefs[REF_UPDATE] = before[0];
    mRefs[REF_POST_UPDATE] = before[1];
    mRefs[REF_ON_PHYSICS_COLLISION] = before[2];
    mRefs[REF_WALL_UPDATE] = before[3];
    mRefs[REF_PUSH_ENTITY_EVENT] = before[4];

    // This call sits between the two groups of lookups, so the callbacks of the second group are
    // found as they stand after it has run. The text goes over with its length, which keeps zero
    // bytes inside it.
    lua_getglobal(L, "SetInstanceParameters");
    lua_pushlstring(L, mInstanceParameters.data(), mInstanceParameters.size());
    SetLuaCallName("SetInstanceParameters");
    CallLua(1, 0); // a failure is reported there; the reset goes on

    int after[4];
    TakeCallbackRefs(kResetRefsAfterInstance, after, 4);
    mRefs[REF_ON_INPUT_TEXT] = after[0];
    mRefs[REF_ON_GESTURE] = after[1];
    mRefs[REF_ON_FOCUS_LOST] = after[2];
    mRefs[REF_ON_FOCUS_GAINED] = after[3];

    if (!OnReset())
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed to reset subclass");
        return false;
    }
    // The entity manager's end-of-step work runs once for what loading and OnReset did, and again
    // after Start, so neither has to wait for the first step.
    mEntityManager->PostUpdate();
    CallGlobal("Start", "Start");
    mEntityManager->PostUpdate();

    // Done last, after the loading. With Lua's automatic collector stopped, the garbage is left to
    // ManageGarbage, which Update calls once a frame.
    if (mOwner && mOwner->GetScriptHostSettings().alternateGc)
    {
        lua_gc(L, LUA_GCAUTOSTEP, 0);
        lua_gc(L, LUA_GCSTOP, 0);
    }
    LogMessage(LOG_ERROR, LOG_GENERAL, "Reset() returning");
    return true;
}

// The function goes on the stack before its argument, as Lua's calls require. A reference still at
// -2 pushes nil, and the call then fails inside CallLua.
void Sim::CallCached(int ref, float argument, const char* callName)
{
    lua_State* L = GetLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, argument);
    SetLuaCallName(callName);
    CallLua(1, 0);
}

// The global is looked up by name at each call, so a redefined function takes effect at once. A
// failure is not passed back to the caller.
void Sim::CallGlobal(const char* name, const char* callName)
{
    lua_State* L = GetLuaState();
    lua_getglobal(L, name);
    SetLuaCallName(callName);
    CallLua(0, 0);
}

// One fixed step: the scripts update first, then the product, then the entities, and the
// post-updates follow in the same order. The script's PostUpdate gets 0 as its time.
void Sim::RunTick()
{
    CallCached(mRefs[REF_UPDATE], kTickLength, "luaUpdate");
    OnUpdate(kTickLength);
    mEntityManager->Update(kTickLength);
    CallCached(mRefs[REF_POST_UPDATE], 0.0f, "luaPostUpdate");
    PostUpdate();
    mEntityManager->PostUpdate();
    ++mStepNumber;
    mSimTime += kTickLength;
    // Takes off one tick and keeps the remainder, so no time is lost between frames.
    mTickAccumulator -= kTickLength;
}

// For a running frame too short to fill a tick. The post-updates still run and the step number
// advances, but the clock, the accumulator and the script's Update are left alone.
void Sim::RunStepWithoutTick()
{
    CallCached(mRefs[REF_POST_UPDATE], 0.0f, "luaPostUpdate(2)");
    PostUpdate();
    mEntityManager->PostUpdate();
    ++mStepNumber;
}

// A quit request does not cut the frame short: it is completed, and the result then tells the
// caller to stop. Without a script state nothing runs and the update count stands still.
bool Sim::Update(float dt)
{
    lua_State* L = GetLuaState();
    if (!L)
        return !mQuitRequested;
    // Every call below leaves the stack as it found it; the check at the end
    // catches a mistake before it can grow the stack frame by frame.
    const int top = lua_gettop(L);
    // Puts the former value back on leaving, rather than a plain false, so an Update nested in
    // another would not clear the outer one's flag.
    struct UpdatingScope
    {
        bool& flag;
        bool previous;
        ~UpdatingScope() { flag = previous; }
    } updating{mUpdating, mUpdating};
    mUpdating = true;
    ++mUpdateCount;
    UpdateProfiling(dt);
    const uint32_t state = GetGameState();
    const bool paused = state == 1 || state == 2;
    Timer updateTimer;

    // Gets the unscaled frame time and runs in paused frames too, unlike the script's Update.
    CallCached(mRefs[REF_WALL_UPDATE], dt, "luaWallUpdate");
    float scaled = mTimeScale * dt;
    if (paused)
    {
        // A paused frame gives the product, debug camera and entities the unscaled time. Physics,
        // the simulation clock and the scripts' Update and PostUpdate stand still, yet the step
        // number goes on.
        OnUpdate(dt);
        if (mDebugCamera)
            mDebugCamera->Update(dt);
        mEntityManager->Update(dt);
        PostUpdate();
        mEntityManager->PostUpdate();
        ++mStepNumber;
    }
    else
    {
        const int maxTicks = (mOwner && mOwner->IsNetbookMode()) ? kMaxTicksPerFrameNetbook : kMaxTicksPerFrame;
        // Four ticks are about 0.133 s, so a frame of 0.5 s at scale 1 advances just that much and
        // the rest is dropped. A slow frame therefore slows the simulation instead of building up
        // a backlog of ticks.
        const float clamp = static_cast<float>(maxTicks) * kTickLength;
        if (scaled > clamp)
            scaled = clamp;
        if (mPhysicsWorld)
        {
            PROFILE_SCOPE("Physics");
            // Placements are settled before the world is stepped, so that physics starts from
            // where the entities now are.
            mEntityManager->SettlePlacements();
            mPhysicsWorld->Step(scaled);
        }
        // With frames of 0.02 s, the first leaves 0.02 and runs no tick; the second reaches 0.04,
        // runs one tick and leaves about 0.007.
        mTickAccumulator += scaled;
        if (mTickAccumulator >= kTickLength)
        {
            while (mTickAccumulator >= kTickLength)
                RunTick();
        }
        else
        {
            RunStepWithoutTick();
        }
        if (mCamera)
        {
            PROFILE_SCOPE("CameraUpdate");
            // Uses the scaled and clamped time, so a time scale of 0 hands the camera 0.
            mCamera->Update(scaled);
        }
    }

    // The frame is drawn from the placements as they now are.
    mEntityManager->SettlePlacements();
    // Measured before the collector works, so the debug text shows the heap as the frame's scripts
    // left it.
    const int heapKb = GetScriptHeapKb();
    ManageGarbage();
    if (!paused)
    {
        // Paused frames are left out, so they do not pull the mean down. The time includes the
        // collector's work but not the debug text or a world delivery.
        mLastUpdateTime = static_cast<float>(updateTimer.GetElapsedSeconds());
        // The slot wraps round: with 60 times recorded, the next goes to slot 0 over the oldest
        // one.
        mUpdateRing[mRingCount % kUpdateRingSize] = mLastUpdateTime * 1000.0f;
        ++mRingCount;
    }
    AddDebugText(heapKb);
    DeliverWorldGeneration();
    VASSERT(lua_gettop(L) == top);
    lua_settop(L, top);
    return !mQuitRequested;
}

std::string Sim::CallDebugStringGlobal(const char* name)
{
    lua_State* L = GetLuaState();
    lua_getglobal(L, name);
    // A script without the global draws no text of its own, and no error each frame.
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return std::string();
    }
    SetLuaCallName(name);
    // A failed call leaves nothing on the stack, so there is nothing to pop here.
    if (!CallLua(0, 1))
        return std::string();
    // The type check keeps a nil result from becoming a null pointer, which std::string cannot
    // take. The text is copied before the pop, after which Lua may free its own string.
    std::string text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return text;
}

void Sim::AddDebugText(int heapKb)
{
    DebugRenderer* debug = GetFrontendDebugRenderer();
    float width = 0.0f, height = 0.0f;
    // Without a front-end debug layer or a window there is nowhere to draw, and the scripts are
    // not asked for their texts.
    if (!debug || !mServices.render->GetWindowSize(width, height))
        return;
    PROFILE_SCOPE("Debug Render");
    const float top = static_cast<float>(static_cast<int32_t>(height));
    char text[2048];
    if (mOwner && mOwner->IsDebugRenderEnabled())
    {
        const std::string script = CallDebugStringGlobal("GetDebugString");
        // Text beyond the buffer is cut off. The script's part comes last, so a long one loses its
        // own end and the figures before it survive.
        snprintf(text, sizeof(text),
                 "lua mem=%dkb\nEntity Count:%d (%d awake)\nSim Step:%d\nSim Tick:%d\nSim Time:%2.2f\ntime scale = "
                 "%2.2f\n%s \n",
                 heapKb, static_cast<int>(GetNumEntities()),
                 static_cast<int>(mEntityManager->CountAwakeWorldEntities()), static_cast<int>(mStepNumber),
                 static_cast<int>(mSimTime.GetTicks()), mSimTime.GetSeconds(), mTimeScale, script.c_str());
        debug->AddString({text, 0.0f, top, 0.0f, 16.0f, 1, 1});
        debug->AddString({CallDebugStringGlobal("GetExtendedDebugString"), width * 0.5f, top, 0.0f, 20.0f, 1, 1});
    }
    // Drawn whether or not debug rendering is on.
    snprintf(text, sizeof(text), "Rev. %s\n%s\n%s", GetAppVersion(), GetAppBuildDate(), "18:30:54");
    debug->AddString({text, 0.0f, 60.0f, 0.0f, 20.0f, 1, 1});
}

int Sim::GetScriptHeapKb()
{
    lua_State* L = GetLuaState();
    return L ? lua_gc(L, LUA_GCCOUNT, 0) : 0;
}

void Sim::ManageGarbage()
{
    if (!GetLuaState())
        return;
    // The threshold starts at 0, so the first call does a full collection. If 40000 KB remain, the
    // next one waits until the heap exceeds 60000 KB; in between, the budgeted steps below do the
    // work.
    if (GetScriptHeapKb() > mFullCollectionThresholdKb)
    {
        mHost.FullGarbageCollection();
        mFullCollectionThresholdKb =
            static_cast<int32_t>(static_cast<float>(GetScriptHeapKb()) * kFullCollectionGrowth);
    }
    // A cycle that has ended freed all that was garbage when it began. Until
    // scripts allocate again, a new cycle would only mark the same live heap
    // and spend the whole budget every frame doing it, so the collector waits
    // for the heap to grow. Garbage made meanwhile without allocating is
    // already counted in the heap, which cannot grow until an allocation
    // starts the next cycle that frees it.
    const size_t heap = GetScriptHeapBytes();
    if (mCollectorIdle && heap <= mHeapAtCycleEnd)
        return;
    // Just the answer 1 makes the collector idle. After 0 or an error the next frame takes another
    // step, whatever the heap's size.
    mCollectorIdle = StepGarbageCollection(mCollectorBudget) == 1;
    if (mCollectorIdle)
        mHeapAtCycleEnd = GetScriptHeapBytes();
}

size_t Sim::GetScriptHeapBytes()
{
    lua_State* L = GetLuaState();
    // Lua reports whole kilobytes and the leftover bytes apart: 2 and 100 give 2148. The kilobytes
    // alone would hide small growth from ManageGarbage.
    return L ? static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0))
             : 0;
}

int Sim::StepGarbageCollection(float budget)
{
    PROFILE_SCOPE("Garbage Collection");
    return mHost.StepGarbageCollection(budget);
}

void Sim::StartProfiling(int seconds)
{
    lua_State* L = GetLuaState();
    if (L)
    {
        lua_getglobal(L, "print");
        lua_pushstring(L, "Profiler started.");
        SetLuaCallName("print");
        CallLua(1, 0);
    }
    mProfilingCountdown = static_cast<float>(seconds);
    // Toggle serves for both ends of the recording: here it starts, and UpdateProfiling calls it
    // again when the countdown runs out.
    if (sProfiler)
        sProfiler->Toggle();
}

// Update passes the unscaled frame time, so the time scale does not stretch the recording. The
// frame that brings the countdown to 0 or below does the stopping, and later ones leave at the
// first check.
void Sim::UpdateProfiling(float dt)
{
    if (mProfilingCountdown <= 0.0f)
        return;
    mProfilingCountdown -= dt;
    if (mProfilingCountdown > 0.0f)
        return;
    if (sProfiler)
        sProfiler->Toggle();
    lua_State* L = GetLuaState();
    if (!L)
        return;
    // The path the user can open: "APP:" expanded, and the file last written,
    // which a long recording may have rotated past "profile.json".
    const std::string file = sProfiler ? sProfiler->GetFilePath() : GetUserDataPath() + "profile.json";
    const std::string text = "Profiler stopped - profile located at " + ExpandPath(file);
    lua_getglobal(L, "print");
    lua_pushstring(L, text.c_str());
    SetLuaCallName("print(2)");
    CallLua(1, 0);
}

// Answers false in every case, also after a script has been called. Types without a case below are
// ignored.
bool Sim::OnEvent(const GameEvent& event)
{
    lua_State* L = GetLuaState();
    if (!L || mStepNumber == 0)
        return false;
    switch (event.GetType())
    {
    case GAME_EVENT_TEXT:
        // The type number alone does not prove the class, so an event of another class is passed
        // over without a call.
        if (const TextGameEvent* text = dynamic_cast<const TextGameEvent*>(&event))
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[REF_ON_INPUT_TEXT]);
            lua_pushlstring(L, text->GetText().data(), text->GetText().size());
            SetLuaCallName("luaOnText");
            CallLua(1, 0);
        }
        break;
    case GAME_EVENT_GESTURE:
        if (const ValueGameEvent* number = dynamic_cast<const ValueGameEvent*>(&event))
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[REF_ON_GESTURE]);
            lua_pushnumber(L, number->GetValue());
            SetLuaCallName("luaOnGesture");
            CallLua(1, 0);
        }
        break;
    case GAME_EVENT_FOCUS_LOST:
        lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[REF_ON_FOCUS_LOST]);
        SetLuaCallName("luaOnFocusLost");
        CallLua(0, 0);
        break;
    case GAME_EVENT_FOCUS_GAINED:
        lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[REF_ON_FOCUS_GAINED]);
        SetLuaCallName("luaOnFocusGained");
        CallLua(0, 0);
        break;
    default:
        break;
    }
    return false;
}

Entity* Sim::SpawnPrefab(const char* name)
{
    lua_State* L = GetLuaState();
    if (!L)
        return nullptr;
    lua_getglobal(L, "SpawnPrefabFromSim");
    lua_pushstring(L, name);
    SetLuaCallName("SpawnPrefabFromSim");
    // On failure the stack is already restored, so the pop below belongs to the successful path.
    if (!CallLua(1, 1))
        return nullptr;
    // The script answers with a GUID, not an object; a result that is no number reads as 0. The
    // lookup then decides: an unknown GUID gives null, and construction is completed only for an
    // entity that was found.
    const uint32_t guid = static_cast<uint32_t>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    Entity* entity = mEntityManager->GetEntityByGUID(guid);
    if (entity)
        entity->CallPrefabConstructionComplete();
    return entity;
}

void Sim::PushEntityEvent(const char* event, uint32_t guid)
{
    lua_State* L = GetLuaState();
    if (!L)
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[REF_PUSH_ENTITY_EVENT]);
    // The script takes the GUID before the event name, the reverse of this method's parameters.
    lua_pushnumber(L, static_cast<lua_Number>(guid));
    lua_pushstring(L, event);
    lua_pushnil(L);
    SetLuaCallName("luaPushEvent");
    CallLua(3, 0);
}

bool Sim::OnPhysicsCollision(Entity* a, Entity* b)
{
    lua_State* L = GetLuaState();
    if (!L || !a || !b)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[REF_ON_PHYSICS_COLLISION]);
    lua_pushnumber(L, static_cast<lua_Number>(a->GetGUID()));
    lua_pushnumber(L, static_cast<lua_Number>(b->GetGUID()));
    SetLuaCallName("luaPhysicsCollision");
    // Tells whether the call ran without an error, not what the script decided: no results are
    // requested.
    return CallLua(2, 0);
}

void Sim::OnRemoveEntity(uint32_t guid)
{
    lua_State* L = GetLuaState();
    if (!L)
        return;
    // Looked up at each call, not cached by Reset, so a later definition of the global is picked
    // up.
    lua_getglobal(L, "OnRemoveEntity");
    lua_pushnumber(L, static_cast<lua_Number>(guid));
    SetLuaCallName("OnRemoveEntity");
    CallLua(1, 0);
}

void Sim::CallEntitySleepCallback(uint32_t guid, bool asleep)
{
    lua_State* L = GetLuaState();
    if (!L)
        return;
    // Both callbacks are optional and come with every sleep and wake: a
    // script that defines neither is not told so at every event.
    lua_getglobal(L, asleep ? "OnEntitySleep" : "OnEntityWake");
    // The nil must be popped before leaving, or each sleep and wake would grow the stack.
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushnumber(L, static_cast<lua_Number>(guid));
    SetLuaCallName("OnEntitySleep/OnEntityAwake");
    CallLua(1, 0);
}

bool Sim::ProcessJsonMessage(const std::string& text)
{
    lua_State* L = GetLuaState();
    if (!L)
        return false;
    lua_getglobal(L, "ProcessJsonMessage");
    lua_pushlstring(L, text.data(), text.size());
    SetLuaCallName("ProcessJsonMessage");
    // True means that the script ran without an error; whether it made sense of the message is not
    // known here.
    return CallLua(1, 0);
}
