#pragma once

// The simulation: owns the main script state (through the script host), the
// entity manager, the cameras and the simulation clock; resets by building a
// fresh script state and running "scripts/main.lua"; advances in fixed ticks
// of 1/30 s each frame. Every call from native code into the scripts goes
// through CallLua. Main thread only.

#include "inputlib/null/nullinput.h"
#include "scriptlib/scripthost.h"
#include "simlib/engineservices.h"
#include "systemlib/eventdispatcher.h"
#include "simlib/simhost.h"
#include "simlib/simowner.h"
#include "simlib/simtime.h"
#include "worldgenlib/worldgenerator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class Component;
class Entity;
class GameRenderer;
class SimPhysics;
struct PassLight;
struct CameraView;
struct Matrix4;
struct RenderView;
struct lua_State;

// Who asked for a new world: told once, on the main thread, with the text the
// generation script returned (or its error chunk).
class WorldGenClient
{
public:
    virtual ~WorldGenClient() = default;
    virtual void OnWorldGenerated(const char* text, uint32_t length) = 0;
};

class Sim : public EventListener, public SimHost
{
public:
    static constexpr float kTickLength = SimTime::kTickLength;
    static constexpr int kMaxTicksPerFrame = 4;
    static constexpr int kMaxTicksPerFrameNetbook = 2;
    static constexpr float kFullCollectionGrowth = 1.5f;
    static constexpr int kUpdateRingSize = 60;

    // The services are the game object's (not owned; they outlive the Sim).
    Sim(SimOwner* owner, const EngineServices& services);
    ~Sim() override;
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // A fresh script state running "scripts/main.lua"; false when the file
    // failed or the product's reset hook failed (the failure is logged).
    bool Reset();
    // One frame: WallUpdate(dt), then fixed ticks of the scaled time, the
    // camera and one budgeted collector step. False once a quit was requested.
    bool Update(float dt);

    // Game events 2, 6, 7 and 8 go to the scripts once the first step has run.
    bool OnEvent(const GameEvent& event) override;

    // Virtual hooks of the product simulation.
    virtual void RegisterScriptClasses() {}
    virtual void SetDebugCameraTarget(float x, float y, float z) {}
    virtual void SetDebugCameraRotation(float degrees) {}
    // The game's input handler; a simulation without a product one answers
    // nothing pressed.
    IInputHandler& GetInputHandler() override { return mNoInput; }
    virtual bool OnReset() { return true; }
    virtual void OnUpdate(float dt) {}
    virtual void PostUpdate() {}
    // The lights the frame's light pass draws (none without light components).
    virtual void CollectPassLights(std::vector<PassLight>& out);
    // Draws the world's minimap for the frame, before the scene (nothing
    // without one).
    virtual void RenderMiniMap(GameRenderer& renderer, const Matrix4& world, const RenderView& view) {}

    // Calls into scripts: push the callee and its arguments, name the call,
    // then CallLua. On failure the stack is as before the pushes.
    void SetLuaCallName(const char* name) { mHost.SetLuaCallName(name); }
    bool CallLua(int nargs, int nresults) { return mHost.CallLua(nargs, nresults); }
    // Calls the script global with no arguments and no results.
    void CallGlobal(const char* name, const char* callName);
    // Script calls other parts make through the Sim.
    Entity* SpawnPrefab(const char* name);
    bool ProcessJsonMessage(const std::string& text);
    bool OnPhysicsCollision(Entity* a, Entity* b);
    bool AreAnyModsEnabled() { return mHost.AreAnyModsEnabled(); }
    std::string GetModVersion(const std::string& name) { return mHost.GetModVersion(name); }
    // Starts generating a new world; false when no job could start (the
    // client is then never told), also while a job exists. The client is
    // told in a later update than the one that started the job.
    bool GenerateNewWorld(const char* parameters, const char* modData, WorldGenClient* client);
    bool HasWorldGenJob() const { return mWorldGenJob != nullptr; }

    // The budgeted collector work of a frame, and one step of it.
    void ManageGarbage();
    // One budgeted collector step: 1 when it ended a cycle, 0 when the cycle
    // goes on, -1 on an error.
    int StepGarbageCollection(float budget);
    // A timed profile of `seconds`, counted down by the updates.
    void StartProfiling(int seconds);
    void UpdateProfiling(float dt);

    // Cameras: the Sim owns them; setting one deletes the one it replaces.
    void SetCamera(Camera* camera);
    void SetDebugCamera(Camera* camera);
    Camera* GetCamera() const { return mCamera; }
    Camera* GetDebugCamera() const { return mDebugCamera; }
    // The main camera's view (a default view without a camera).
    const CameraView& GetCameraView() const override;
    // The debug camera's view while the owner's debug-camera flag is set.
    const CameraView& GetActiveCameraView() const override;
    // The point of the ground y = 0 under a screen point of the active view.
    bool ScreenToGround(float x, float y, Vector3& out) const;
    // The UI entity under the point, else the world entity, else null.
    Entity* GetEntityAtScreenPoint(float x, float y);
    // The same rule with every candidate under the point of the tree that is
    // hit (the UI tree is skipped when uiFirst is false): answers the entity
    // hit, with its tree's candidates in out; null and none when nothing is.
    Entity* GetEntitiesAtScreenPoint(float x, float y, bool uiFirst, std::vector<Entity*>& out);

    // True while Update runs (calls from scripts are inside it).
    bool IsUpdating() const { return mUpdating; }
    void RequestQuit() { mQuitRequested = true; }
    bool IsQuitRequested() const { return mQuitRequested; }
    void SetTimeScale(float scale);
    float GetTimeScale() const { return mTimeScale; }
    void SetInstanceParameters(const std::string& text) { mInstanceParameters = text; }
    void SetActiveAreaCentre(const Vector3& centre) { mActiveAreaCentre = centre; }
    void SetAmbientColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Length of the ambient (r, g, b) / 255: 0 for black, about 1.732 for white.
    float GetAmbientBrightness() const override;
    uint32_t GetNumEntities() const;
    float GetLastUpdateTime() const { return mLastUpdateTime; }
    // The mean of the recorded update times, in milliseconds.
    float GetAverageUpdateTimeMs() const;
    const SimTime& GetSimTime() const override { return mSimTime; }
    float GetTickAccumulator() const { return mTickAccumulator; }
    void DrawDebug();
    void SetDebugPhysicsRenderEnabled(bool on) { mPhysicsDebugDraw = on; }
    // The physics world: owned from here on (one replaced is deleted).
    void SetPhysicsWorld(SimPhysics* world);
    SimPhysics* GetPhysicsWorld() const { return mPhysicsWorld; }
    bool GetDebugPhysicsRenderEnabled() const { return mPhysicsDebugDraw; }
    // The ambient colour bytes R, G, B, A.
    const uint8_t* GetAmbientColour() const { return mAmbient; }
    bool IsMemoryTracking() const { return mHost.IsMemoryTracking(); }
    void SetMemoryTracking(bool on) { mHost.SetMemoryTracking(on); }

    lua_State* GetLuaState() const { return mHost.GetState(); }
    ScriptHost* GetScriptHost() override { return &mHost; }
    SimOwner* GetOwner() const override { return mOwner; }
    const EngineServices& GetServices() const override { return mServices; }
    // The window's size; without a window, the size the main camera's view
    // keeps (which the window would otherwise set).
    void GetScreenSize(float& width, float& height) const;

    // SimHost.
    EntityManager* GetEntityManager() override { return mEntityManager; }
    uint32_t GetGameState() const override;
    Vector3 GetActiveAreaCentre() const override { return mActiveAreaCentre; }
    void PushEntityEvent(const char* event, uint32_t guid) override;
    void OnRemoveEntity(uint32_t guid) override;
    void CallEntitySleepCallback(uint32_t guid, bool asleep) override;
    SceneNode* CreateSceneNode(const HashedString& name) override;
    SceneNode* GetWorldRoot() override;
    SceneNode* GetUIRoot() override;
    // The game renderer's debug layers 5 and 7; null without a renderer.
    DebugRenderer* GetWorldDebugRenderer() override;
    DebugRenderer* GetFrontendDebugRenderer() override;
    // colour is 0xAARRGGBB.
    void AddWorldDebugLine(const Vector3& from, const Vector3& to, uint32_t colour) override;
    bool GetPickView(float x, float y, PickView& out) override;
    Entity* GetEntityByGUID(uint32_t guid);

    // The profiler's metadata callback; the context is the hardware
    // survey's text or null.
    static void GetProfilerMetadata(void* context, std::vector<std::string>& out);

private:
    void StartLua();
    // Cancels and joins a running generation, dropping its result: its client
    // lives in the script state a reset or the Sim's end closes.
    void CancelWorldGeneration();
    // Hands a finished generation to its client.
    void DeliverWorldGeneration();
    void TakeCallbackRefs(const char* const* names, int* refs, int count);
    // Pushes the cached function and one number, then calls it with no results.
    void CallCached(int ref, float argument, const char* callName);
    // One tick or one tick-less step of the running frame.
    void RunTick();
    void RunStepWithoutTick();
    // The frame's debug texts on the front-end debug layer.
    void AddDebugText(int heapKb);
    // The text the script global returns (empty when it is missing or
    // answers no text).
    std::string CallDebugStringGlobal(const char* name);
    int GetScriptHeapKb();
    size_t GetScriptHeapBytes();

    enum CallbackRef
    {
        REF_PUSH_ENTITY_EVENT,
        REF_UPDATE,
        REF_POST_UPDATE,
        REF_WALL_UPDATE,
        REF_TRACEBACK,
        REF_ON_INPUT_TEXT,
        REF_ON_PHYSICS_COLLISION,
        REF_ON_GESTURE,
        REF_ON_FOCUS_LOST,
        REF_ON_FOCUS_GAINED,
        REF_COUNT
    };

    float mTimeScale = 1.0f;
    EntityManager* mEntityManager = nullptr;
    SimTime mSimTime;
    bool mPhysicsDebugDraw = false;
    ScriptHost mHost;
    SimOwner* mOwner;
    EngineServices mServices;
    Camera* mCamera = nullptr;
    float mCollectorBudget = 0.001f;
    Camera* mDebugCamera = nullptr;
    float mLastUpdateTime = 0.0f;
    float mUpdateRing[kUpdateRingSize] = {};
    int32_t mRingCount = 0;
    bool mMemoryTracking = false;
    int mRefs[REF_COUNT];
    uint8_t mAmbient[4] = {0, 0, 0, 255};
    std::string mInstanceParameters;
    bool mQuitRequested = false;
    bool mUpdating = false;
    float mTickAccumulator = 0.0f;
    Vector3 mActiveAreaCentre{0.0f, 0.0f, 0.0f};
    int32_t mFullCollectionThresholdKb = 0;
    // Set when the last step ended a cycle, with the heap's bytes then: the
    // next cycle waits for the heap to grow past them.
    bool mCollectorIdle = false;
    size_t mHeapAtCycleEnd = 0;
    float mProfilingCountdown = 0.0f;
    SimPhysics* mPhysicsWorld = nullptr;
    // The world-generation job (at most one) and the update that started it.
    std::unique_ptr<WorldGenJob> mWorldGenJob;
    uint64_t mUpdateCount = 0;
    uint64_t mWorldGenStartUpdate = 0;
    // Answers for a simulation without a product input handler.
    NullInputHandler mNoInput;
};
