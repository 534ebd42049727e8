#pragma once

// The game object: owns every long-lived object of one game (the event
// dispatchers, the game's resource managers, the scene roots, the prefab
// registry and the simulation) and runs the per-frame update over the
// engine's services, which the application hands it. The product subclass
// supplies the simulation class and its own start-up step.

#include "gamelib/dailypuzzle.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/passes/primaryrendertarget.h"
#include "simlib/engineservices.h"
#include "simlib/simowner.h"
#include "systemlib/eventdispatcher.h"
#include "systemlib/hashedstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnimManager;
class AtlasManagerLookup;
class cBroadcastManager;
class EnvelopeTable;
class FileResourceManager;
class GameRenderer;
class LightMapWorld;
class SceneGraphNode;
class SceneGraphRenderer;
class SoundPackageManager;
class TextureBank;
class PerlinNoise;
class Prefab;
class SceneNode;
class Sim;
class WindowManager;
struct Matrix4;

class cGame : public EventListener, public SimOwner
{
public:
    enum State : uint32_t
    {
        STATE_RUNNING = 0,
        STATE_PAUSED = 1,
        STATE_EDIT = 2,
        STATE_CONSTRUCTED = 3,
    };

    // Reads netbook mode from the key "netbook_mode" of section "MISC". The
    // services are the application's (every one set; not owned).
    explicit cGame(const EngineServices& services);
    ~cGame() override;
    cGame(const cGame&) = delete;
    cGame& operator=(const cGame&) = delete;

    // Start-up steps, in this order; false stops the program.
    bool InitializeOnMainThread(uint32_t option);
    bool InitializeOffMainThread();
    // Builds the scene roots and the simulation and resets it; false when the
    // reset failed.
    bool StartPlaying();
    // One frame's update; false ends the main loop.
    bool Update(float dt);
    // Draws the frame: the world through the camera, the user interface,
    // then presents it. Nothing without a renderer, or with skipWhenResetting
    // while a reset waits; a frame asked for while one is drawn is not drawn.
    void Render(float dt, bool skipWhenResetting);
    // The world root's collect, sort and draw in the render passes.
    void RenderSceneGraph(const Matrix4& projection, const Matrix4& view, SceneGraphNode& root);
    // The user interface root's collect and draw in collect order.
    void RenderUI(const Matrix4& projection, const Matrix4& view, SceneGraphNode& root);
    // The target the "Normal" pass draws into, at the back buffer's size;
    // made at start-up and again on display event 1.
    bool CreatePrimaryRenderTarget();
    void ReleasePrimaryRenderTarget();
    const PrimaryRenderTarget& GetPrimaryRenderTarget() const { return mPrimaryRenderTarget; }

    // One tick of 1/30 s while paused: resumes, updates the simulation once
    // and pauses again. Asked for from inside the simulation's update (a
    // script), it runs right after that update ends, so the update never
    // runs inside itself.
    void StepOnce();
    // One simulation update and one render, both with no elapsed time;
    // deferred the same way when asked for from inside the update, the
    // simulation's reset or a frame being drawn.
    void RenderOneFrame();
    // The window's keyboard focus.
    bool HasWindowFocus() const;

    // Downloadable content (content numbers below 64): whether a package of
    // that number is mounted, and its active flag (an inactive package is
    // skipped by every open); without a package nothing is enabled and
    // enabling changes nothing.
    bool IsDLCInstalled(uint32_t content) const;
    bool IsDLCEnabled(uint32_t content) const;
    void SetDLCEnabled(uint32_t content, bool enabled);

    // Calls the script's RequestShutdown; always true.
    bool RequestShutdown();
    // The simulation is rebuilt at the start of the next update.
    void RequestReset() { mResetRequested = true; }
    // Pauses or resumes from states 0 and 1 (game event 4 on a change).
    void SetPaused(bool paused);
    // Game event 2 with the text.
    void OnTextInput(const char* utf8);
    void ToggleDebugCamera() { mDebugCamera = !mDebugCamera; }
    void SetDebugRenderEnabled(bool on) { mDebugRender = on; }
    void SetInstanceParameters(const std::string& text) { mInstanceParameters = text; }
    void LogScriptMessage(const char* text);

    // Netbook mode: 30 frames per second and at most 2 ticks per frame.
    bool IsNetbookMode() const override { return mNetbookMode; }
    void SetNetbookMode(bool on);
    // Writes "true" or "false" as MISC/netbook_mode and saves settings.ini.
    bool SaveNetbookMode();
    float GetFramePeriod() const { return mFramePeriod; }
    float GetFrameRate() const { return mFrameRate; }

    // Prefab registry, sorted by name hash.
    Prefab* FindPrefab(const HashedString& name) const;
    // Takes ownership; a second prefab of the same hash is refused (false, deleted).
    bool AddPrefab(Prefab* prefab);
    // Registers a prefab unless one of that name exists; the new one or null.
    Prefab* RegisterPrefab(const std::string& name);
    void PreloadPrefab(const HashedString& name);
    void UnloadPrefab(const HashedString& name);
    void UnloadAllPrefabs();
    void UnregisterPrefab(const HashedString& name);
    // Unloads and destroys every prefab but the one named "global".
    void UnregisterAllPrefabs();
    size_t GetPrefabCount() const { return mPrefabs.size(); }

    // Display events 1, 3, 4 and 6.
    bool OnEvent(const GameEvent& event) override;

    // SimOwner.
    uint32_t GetState() const override { return mState; }
    bool IsDebugCameraEnabled() const override { return mDebugCamera; }
    bool IsDebugRenderEnabled() const override { return mDebugRender; }
    ScriptHostSettings GetScriptHostSettings() const override;
    EventDispatcher* GetGameEventDispatcher() override { return mGameEvents.get(); }
    SceneNode* GetWorldRoot() override { return mWorldRoot; }
    SceneNode* GetUIRoot() override { return mUIRoot; }
    // Nodes of the renderer's scene graph when there is a renderer; else
    // null, so the Sim makes null nodes.
    SceneNode* CreateSceneNode(const HashedString& name) override;
    // The envelope table, with its two defaults; it outlives the simulation.
    EnvelopeTable* GetEnvelopeTable() override { return mEnvelopes.get(); }

    Sim* GetSimulation() const { return mSimulation; }
    EventDispatcher* GetDisplayEventDispatcher() override { return mDisplayEvents.get(); }
    FileResourceManager* GetFileResourceManager() override { return mFileResourceManager.get(); }
    SoundPackageManager* GetSoundPackageManager() { return mSoundPackageManager.get(); }
    // The animation packages, made once the renderer is up; null in a run
    // without a renderer.
    AnimManager* GetAnimManager() override { return mAnimManager.get(); }
    TextureBank* GetSplatTextureBank() override { return mSplatTextures.get(); }
    // The broadcasting manager, made with the game and updated after the sound.
    cBroadcastManager* GetBroadcastManager() override { return mBroadcastManager.get(); }
    const EngineServices& GetServices() const { return mServices; }
    // The front end's daily puzzle, kept for the run across resets.
    DailyPuzzle& GetDailyPuzzle() { return mDailyPuzzle; }
    bool IsFirstStart() const { return mFirstStart; }
    bool IsQuitRequested() const { return mQuitRequested; }

protected:
    virtual void OnFrame() {}
    // Where the light pass finds the world's map; none draws no map lighting.
    virtual LightMapWorld* GetLightMapWorld() { return nullptr; }
    virtual Sim* CreateSimulation() = 0;
    virtual bool DoGameSpecificInitialize() = 0;
    virtual bool OnStartPlaying() = 0;

private:
    void DestroySimulationAndRoots();
    void RunDeferredSteps();
    // Whether a step or a frame asked for now must wait until the update ends.
    bool MustDefer() const;
    void RenderFrame(GameRenderer& renderer, WindowManager& window);

    uint32_t mState = STATE_CONSTRUCTED;
    Sim* mSimulation = nullptr;
    SceneNode* mWorldRoot = nullptr;
    SceneNode* mUIRoot = nullptr;
    std::unique_ptr<FileResourceManager> mFileResourceManager;
    std::unique_ptr<SoundPackageManager> mSoundPackageManager;
    std::unique_ptr<EnvelopeTable> mEnvelopes;
    DailyPuzzle mDailyPuzzle;
    std::unique_ptr<AtlasManagerLookup> mAtlasLookup;
    std::unique_ptr<AnimManager> mAnimManager;
    std::unique_ptr<TextureBank> mSplatTextures;
    // The process's one noise object (sPerlinNoise), from the first
    // initialisation until the last simulation is gone.
    std::unique_ptr<PerlinNoise> mPerlinNoise;
    std::unique_ptr<EventDispatcher> mGameEvents;
    std::unique_ptr<EventDispatcher> mDisplayEvents;
    std::unique_ptr<cBroadcastManager> mBroadcastManager;
    bool mResetRequested = false;
    bool mQuitRequested = false;
    std::vector<Prefab*> mPrefabs;
    bool mDebugRender = false;
    bool mDebugCamera = false;
    bool mFirstStart = true;
    std::string mInstanceParameters;
    EngineServices mServices;
    bool mNetbookMode = false;
    uint32_t mStepRequests = 0;
    bool mRenderOneFrameRequested = false;
    // A simulation reset or a frame is under way.
    bool mResetting = false;
    bool mRendering = false;
    // The frame's lights for the light pass, kept so frames reuse the storage.
    std::vector<PassLight> mPassLights;
    // The roots (and so every entity's node) are the renderer's graph nodes.
    bool mGraphScene = false;
    // The render items of each collect, kept from frame to frame.
    std::unique_ptr<SceneGraphRenderer> mSceneRenderer;
    PrimaryRenderTarget mPrimaryRenderTarget;
    float mFramePeriod = 0.016666668f;
    float mFrameRate = 60.0f;
};

// The game object of the process, set by the application.
extern cGame* sGame;
