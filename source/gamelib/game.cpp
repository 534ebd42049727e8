/*
 * Owns the running game: its simulation, scene roots, prefabs and helper managers, and the order
 * in which they come up and go down. The two initialize methods set up the services and the
 * render-side helpers, then StartPlaying builds the roots and the simulation. Update advances them
 * once a frame and is also where requested resets and quits are carried out. Steps and renders
 * asked for while the simulation is busy are noted and run later in Update. The prefab list is
 * kept sorted by name hash, which its binary searches depend on.
 */
#include "gamelib/game.h"

#include "animlib/animmanager.h"
#include "animlib/atlasmanagerlookup.h"
#include "gamelib/broadcastmanager.h"
#include "gamelib/curveenvelope.h"
#include "gamelib/prefab.h"
#include "gamelib/processflags.h"
#include "gameservicelib/gameservices.h"
#include "inputlib/inputmanager.h"
#include "mathlib/noise.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/postprocessor.h"
#include "renderlib/renderassets.h"
#include "renderlib/renderservices.h"
#include "renderlib/scene/quadtreerootnode.h"
#include "renderlib/scene/scenegraphrenderer.h"
#include "renderlib/texturebank.h"
#include "renderlib/windowmanager.h"
#include "scriptlib/scripthost.h"
#include "simlib/graphscenenode.h"
#include "simlib/sim.h"
#include "soundlib/soundpackagemanager.h"
#include "soundlib/soundsystem.h"
#include "systemlib/assert.h"
#include "systemlib/distributionplatform.h"
#include "systemlib/fileresourcemanager.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"
#include "systemlib/settings.h"
#include "systemlib/userfolders.h"
#include "systemlib/vornfile.h"

#include <algorithm>
#include <cstring>

cGame* sGame = nullptr;

namespace
{
// The file layer's whole-file read, for the game's store of whole files.
bool ReadWholeFileFromFileLayer(const char* path, std::vector<char>& data)
{
    // The handle is closed whether or not the file was ready; on failure data keeps what it held
    // before.
    FileHandle* handle = FileOpen(path, FILE_MODE_BINARY);
    bool ok = false;
    if (FileGetStatus(handle) == FILE_STATUS_READY)
    {
        const uint8_t* bytes = FileGetData(handle);
        data.assign(bytes, bytes + FileGetSize(handle));
        ok = true;
    }
    FileClose(handle);
    return ok;
}

// Compares a prefab with a bare hash, so std::lower_bound can search mPrefabs without building a
// prefab to compare with.
bool LessByHash(const Prefab* a, uint32_t hash)
{
    return a->GetNameHash().GetHash() < hash;
}
} // namespace

// The display dispatcher is made before the listeners are added and before the broadcast manager
// receives its raw pointer. The netbook setting comes last and fixes the frame rate; a missing
// setting means 60 frames a second.
cGame::cGame(const EngineServices& services) : mServices(services)
{
    VASSERT(mServices.IsComplete());
    mGameEvents = std::make_unique<EventDispatcher>();
    mDisplayEvents = std::make_unique<EventDispatcher>();
    mSceneRenderer = std::make_unique<SceneGraphRenderer>();
    mFileResourceManager = std::make_unique<FileResourceManager>(&ReadWholeFileFromFileLayer);
    mSoundPackageManager = std::make_unique<SoundPackageManager>(*mServices.sound);
    mEnvelopes = std::make_unique<EnvelopeTable>();
    for (int32_t type : {1, 3, 4, 6})
        mDisplayEvents->AddListener(this, type);
    // The service's client identifier and secret are the platform's deployment
    // settings; the local service needs neither.
    mBroadcastManager = std::make_unique<cBroadcastManager>(
        *mServices.stream, mServices.settings, mServices.platform->GetServiceSetting("stream_client_id"),
        mServices.platform->GetServiceSetting("stream_client_secret"), mServices.platform->GetUserName());
    mBroadcastManager->SetEventDispatcher(mDisplayEvents.get());

    const char* netbook = mServices.settings->GetValue("MISC", "netbook_mode", SETTINGS_FILE_USER);
    // Compared with the terminator: "true" only, not "TRUE" nor "trueish".
    SetNetbookMode(netbook && strncmp(netbook, "true", 5) == 0);
}

// Tears down in order of dependence. The input manager is stopped and joined before anything else
// goes, and the two event dispatchers go last, because the broadcast manager and the window hold
// plain pointers to them.
cGame::~cGame()
{
    mServices.inputManager->StopAndJoin();
    ReleasePrimaryRenderTarget();
    DestroySimulationAndRoots();
    // After the simulation, whose end also ends any generation that reads it.
    if (sPerlinNoise == mPerlinNoise.get())
        sPerlinNoise = nullptr;
    mPerlinNoise.reset();
    // Two passes: every prefab is unloaded while all the others still exist, and only then does
    // the first one get deleted.
    for (Prefab* prefab : mPrefabs)
        prefab->Unload(true);
    for (Prefab* prefab : mPrefabs)
        delete prefab;
    mPrefabs.clear();
    mBroadcastManager.reset();
    // The animation manager gives its effects and packages back to the
    // renderer, which outlives the game object.
    mServices.render->GetAssets().SetAnimationAssets(nullptr);
    mAnimManager.reset();
    mAtlasLookup.reset();
    mSplatTextures.reset();
    mSoundPackageManager.reset();
    mFileResourceManager.reset();
    // The window is not owned here, so its pointer to the game's dispatcher is cleared before that
    // dispatcher is destroyed, but only if it still points to this one.
    if (WindowManager* window = mServices.render->GetWindowManager())
        if (window->GetGameEventDispatcher() == mGameEvents.get())
            window->SetGameEventDispatcher(nullptr);
    mDisplayEvents.reset();
    mGameEvents.reset();
}

bool cGame::InitializeOnMainThread(uint32_t option)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "cGame::InitializeOnMainThread");
    if (!mPerlinNoise)
    {
        mPerlinNoise = std::make_unique<PerlinNoise>();
        sPerlinNoise = mPerlinNoise.get();
    }
    // The window and its context; without them the game does not start, but
    // the input manager is still set up.
    const bool ok = mServices.render->InitializeOnMainThread(mDisplayEvents.get());
    // The window listens to display events from its making on; the game
    // listens again after it, so a new size reaches the window and the back
    // buffer before the game rebuilds its target at that size.
    mDisplayEvents->RemoveListener(this);
    for (int32_t type : {1, 3, 4, 6})
        mDisplayEvents->AddListener(this, type);
    // The window tells interface layouts of a new size through the game's events.
    if (WindowManager* window = mServices.render->GetWindowManager())
        window->SetGameEventDispatcher(mGameEvents.get());
    // Player and sample rate are set before Start, so the input manager has both when it begins.
    mServices.inputManager->SetPlayer(mServices.gameService->GetCurrentPlayer());
    mServices.inputManager->SetSampleRate(mFrameRate);
    mServices.inputManager->Start();
    if (!ok)
        return false;
    // A sound system that cannot come up leaves the game silent; it goes on.
    if (!mServices.sound->Initialize("sound/"))
        LogMessage(LOG_ERROR, LOG_GENERAL, "SoundSystem::Initialize failed");
    return true;
}

// A step that fails ends the initialization with false and the later ones do not run. Without a
// game renderer the atlas lookup, animation manager and splat textures stay null, and the
// broadcast manager is given a null renderer.
bool cGame::InitializeOffMainThread()
{
    // Textures follow the saved small-textures setting from the first upload.
    if (GameRenderer* renderer = mServices.render->GetGameRenderer())
    {
        const char* small = mServices.settings->GetValue("graphics", "use_small_textures", SETTINGS_FILE_USER);
        renderer->SetUseSmallTextures(small && strcmp(small, "true") == 0);
    }
    if (!mServices.render->InitializeOffMainThread())
        return false;
    if (GameRenderer* renderer = mServices.render->GetGameRenderer())
    {
        mAtlasLookup = std::make_unique<AtlasManagerLookup>(*renderer->GetAtlasManager());
        mAnimManager = std::make_unique<AnimManager>(*renderer);
        mAnimManager->InitializeRenderResources();
        mAnimManager->SetAtlasLookup(mAtlasLookup.get());
        // Handed to the render assets only once its resources and atlas lookup are set. The assets
        // keep a plain pointer, which the destructor sets to null before it frees the manager.
        mServices.render->GetAssets().SetAnimationAssets(mAnimManager.get());
        mSplatTextures = std::make_unique<TextureBank>(*renderer);
    }
    mBroadcastManager->SetGameRenderer(mServices.render->GetGameRenderer());
    if (!CreatePrimaryRenderTarget())
        return false;
    return DoGameSpecificInitialize();
}

// Runs for the first start and again for each reset that Update carries out. It overwrites the
// root and simulation pointers, so DestroySimulationAndRoots must have run before a repeated call.
bool cGame::StartPlaying()
{
    LogMessage(LOG_INFO, LOG_GENERAL, "cGame::StartPlaying");
    mState = STATE_RUNNING;
    // With a renderer the scene is its graph, the world under the quadtree
    // root; a run without one keeps a scene of null nodes.
    mGraphScene = mServices.render->GetGameRenderer() != nullptr;
    if (mGraphScene)
    {
        mUIRoot = new GraphSceneNode(HashedString("UI_ROOT"));
        mWorldRoot = new GraphSceneNode(std::make_unique<QuadTreeRootNode>(HashedString("ROOT")));
    }
    else
    {
        mUIRoot = new NullSceneNode("UI_ROOT");
        mWorldRoot = new NullSceneNode("ROOT");
    }
    mUIRoot->SetRenderLayer(6);
    mSimulation = CreateSimulation();
    mSimulation->SetInstanceParameters(mInstanceParameters);
    // While this is set, MustDefer answers true, so a StepOnce or RenderOneFrame called from
    // within Reset is noted instead of running on a half-built simulation.
    mResetting = true;
    const bool reset = mSimulation->Reset();
    mResetting = false;
    if (!reset)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed mSimulation->Reset()");
        return false;
    }
    OnStartPlaying();
    // Cleared only after a successful start. GetScriptHostSettings passes it on as runGlobalInit,
    // so a failed first start leaves the global initialization still requested.
    mFirstStart = false;
    return true;
}

// The simulation goes before the roots, so the nodes are still there while it is being destroyed.
// The pointers are set to null because Update, StepOnce and others test mSimulation for a running
// game; calling this without one does nothing.
void cGame::DestroySimulationAndRoots()
{
    delete mSimulation;
    mSimulation = nullptr;
    delete mWorldRoot;
    mWorldRoot = nullptr;
    delete mUIRoot;
    mUIRoot = nullptr;
}

bool cGame::Update(float dt)
{
    PROFILE_SCOPE("Update");
    // A reset takes the whole frame. It is done here, before any step has begun, so that the old
    // simulation is not destroyed from inside its own update. The game service, sound and
    // broadcast updates wait for the next call.
    if (mResetRequested)
    {
        // Resource work the old simulation queued runs before its objects go.
        if (GameRenderer* renderer = mServices.render->GetGameRenderer())
        {
            WindowManager* window = mServices.render->GetWindowManager();
            for (int flush = 0; flush < 2; ++flush)
            {
                renderer->BeginFrame(window->GetWidth(), window->GetHeight());
                renderer->EndFrame();
            }
        }
        DestroySimulationAndRoots();
        if (GameRenderer* renderer = mServices.render->GetGameRenderer())
            renderer->ReleaseAll();
        StartPlaying();
        mResetRequested = false;
        return true;
    }
    bool result = true;
    if (mSimulation)
    {
        // Quitting is tested before the step, so the simulation is not advanced again once a quit
        // is noted. The false result tells the caller, and the script hears of it through
        // RequestShutdown.
        if (mSimulation->IsQuitRequested() || mQuitRequested)
        {
            RequestShutdown();
            return false;
        }
        // What the last frame drew of the debug layers goes before the step adds anew.
        if (GameRenderer* renderer = mServices.render->GetGameRenderer())
            renderer->ClearDebugRenderers();
        // A failed step does not cut the frame short: the deferred steps and the services still
        // run, and only the result turns false.
        if (!mSimulation->Update(dt))
            result = false;
        // The step has returned by now, so requests it had to defer can run. They come before the
        // state test below because StepOnce leaves a running game paused, and OnFrame is then
        // skipped.
        RunDeferredSteps();
        if (mState != STATE_PAUSED && mState != STATE_EDIT)
            OnFrame();
        if (mDebugRender)
            mSimulation->DrawDebug();
    }
    else if (mQuitRequested)
    {
        RequestShutdown();
        return false;
    }
    {
        PROFILE_SCOPE("mGameService");
        mServices.gameService->Update();
    }
    {
        PROFILE_SCOPE("mSoundSystem");
        mServices.sound->Update();
    }
    mBroadcastManager->Update();
    return result;
}

bool cGame::HasWindowFocus() const
{
    return mServices.render->HasWindowFocus();
}

// Reads mSimulation without a test, so callers check it for null first, as StepOnce and
// RenderOneFrame do.
bool cGame::MustDefer() const
{
    return mSimulation->IsUpdating() || mResetting || mRendering;
}

void cGame::StepOnce()
{
    if (!mSimulation)
        return;
    if (MustDefer())
    {
        ++mStepRequests;
        return;
    }
    // The game is set running for just this step and paused after it, whatever it was before.
    // Stepping a paused game therefore dispatches two pause events, 0 and then 1; stepping a
    // running one dispatches only the 1.
    SetPaused(false);
    mSimulation->Update(Sim::kTickLength);
    SetPaused(true);
}

void cGame::RenderOneFrame()
{
    if (!mSimulation)
        return;
    if (MustDefer())
    {
        // A flag, not a count: several requests within one step give a single render, whereas each
        // deferred StepOnce is counted and run.
        mRenderOneFrameRequested = true;
        return;
    }
    // A step of length zero lets the simulation bring its state up to date without advancing time
    // before it is drawn.
    mSimulation->Update(0.0f);
    Render(0.0f, false);
}

void cGame::RunDeferredSteps()
{
    // Each deferred request runs once; requests made while running them wait
    // for the next frame, so a script cannot keep this loop going.
    uint32_t steps = mStepRequests;
    mStepRequests = 0;
    const bool render = mRenderOneFrameRequested;
    mRenderOneFrameRequested = false;
    // The simulation is tested before each step, and the counter was zeroed above, so a StepOnce
    // called by a script during this loop counts towards the next frame.
    for (; steps > 0 && mSimulation; --steps)
        StepOnce();
    if (render)
        RenderOneFrame();
}

bool cGame::IsDLCInstalled(uint32_t content) const
{
    // Content numbers run from 0 to 63. From 64 on there is no lookup: such content is neither
    // installed nor enabled, and SetDLCEnabled ignores it.
    return content < 64 && FindPackageFileSystem(content) != nullptr;
}

bool cGame::IsDLCEnabled(uint32_t content) const
{
    FileSystem* package = content < 64 ? FindPackageFileSystem(content) : nullptr;
    return package && IsFileSystemActive(package);
}

void cGame::SetDLCEnabled(uint32_t content, bool enabled)
{
    if (FileSystem* package = content < 64 ? FindPackageFileSystem(content) : nullptr)
        SetFileSystemActive(package, enabled);
}

// Only notifies the script, and only when there is a simulation with a Lua state. It sets no quit
// flag and its result is always true; it is Update's false that reports the end to the caller.
bool cGame::RequestShutdown()
{
    if (mSimulation && mSimulation->GetLuaState())
    {
        mSimulation->CallGlobal("RequestShutdown", "requestShutdown");
    }
    return true;
}

void cGame::SetPaused(bool paused)
{
    // Pausing applies only between running and paused; in another state, such as edit, the call is
    // ignored. Asking for the state already held dispatches nothing, so listeners hear of real
    // changes only.
    if (mState != STATE_RUNNING && mState != STATE_PAUSED)
        return;
    const uint32_t state = paused ? STATE_PAUSED : STATE_RUNNING;
    if (state == mState)
        return;
    mState = state;
    mGameEvents->Dispatch(ValueGameEvent(GAME_EVENT_PAUSE, paused ? 1 : 0));
}

void cGame::OnTextInput(const char* utf8)
{
    // Null text is sent on as an empty string, so listeners do not receive a null pointer from
    // here.
    if (mGameEvents)
        mGameEvents->Dispatch(TextGameEvent(GAME_EVENT_TEXT, utf8 ? utf8 : ""));
}

void cGame::LogScriptMessage(const char* text)
{
    // The text goes in as an argument, not as the format, so a percent sign in a script's message
    // is printed as it is.
    LogMessage(LOG_INFO, LOG_NETWORK, "%s", text);
}

// Period and rate describe the same thing and must change together: 1/30 second with 30, or 1/60
// with 60. The input manager gets the same rate. Nothing is written to the settings until
// SaveNetbookMode.
void cGame::SetNetbookMode(bool on)
{
    mNetbookMode = on;
    mFramePeriod = on ? 0.033333335f : 0.016666668f;
    mFrameRate = on ? 30.0f : 60.0f;
    mServices.inputManager->SetSampleRate(mFrameRate);
}

bool cGame::SaveNetbookMode()
{
    // Written in lower case because the constructor accepts exactly "true" when it reads the
    // setting back.
    mServices.settings->SetValue("MISC", "netbook_mode", mNetbookMode ? "true" : "false", SETTINGS_FILE_USER);
    return mServices.settings->Save(GetSettingsFilePath().c_str(), SETTINGS_FILE_USER);
}

ScriptHostSettings cGame::GetScriptHostSettings() const
{
    ScriptHostSettings settings;
    settings.alternateGc = gAlternateGC;
    settings.runGlobalInit = mFirstStart;
    settings.printTextureInfo = gPrintTextureInfo;
    return settings;
}

// Binary search by hash, valid only while mPrefabs is sorted. lower_bound answers the first prefab
// whose hash is not below the wanted one, so equality still has to be tested; an unknown name
// gives null.
Prefab* cGame::FindPrefab(const HashedString& name) const
{
    auto it = std::lower_bound(mPrefabs.begin(), mPrefabs.end(), name.GetHash(), LessByHash);
    return (it != mPrefabs.end() && (*it)->GetNameHash().GetHash() == name.GetHash()) ? *it : nullptr;
}

// Takes ownership in both cases: on false the prefab has already been deleted and the caller's
// pointer is dead.
bool cGame::AddPrefab(Prefab* prefab)
{
    const uint32_t hash = prefab->GetNameHash().GetHash();
    auto it = std::lower_bound(mPrefabs.begin(), mPrefabs.end(), hash, LessByHash);
    if (it != mPrefabs.end() && (*it)->GetNameHash().GetHash() == hash)
    {
        // Two prefabs of one hash would make every later lookup ambiguous.
        delete prefab;
        return false;
    }
    // Inserting at the position found keeps the list sorted: with hashes 10 and 30 present, 20
    // goes in before 30.
    mPrefabs.insert(it, prefab);
    return true;
}

Prefab* cGame::RegisterPrefab(const std::string& name)
{
    // Tested before the prefab is made, because AddPrefab deletes a duplicate and the pointer
    // returned below would then be dead. Null means that the name is taken.
    if (FindPrefab(HashedString(name)))
        return nullptr;
    Prefab* prefab = new Prefab(this, name);
    AddPrefab(prefab);
    return prefab;
}

void cGame::PreloadPrefab(const HashedString& name)
{
    if (Prefab* prefab = FindPrefab(name))
        prefab->Load();
    else
        LogMessage(LOG_WARNING, LOG_SIM, "Could not preload undefined prefab 0x%x (%s)", name.GetHash(),
                   name.GetText());
}

void cGame::UnloadPrefab(const HashedString& name)
{
    if (Prefab* prefab = FindPrefab(name))
        prefab->Unload(false);
    else
        LogMessage(LOG_WARNING, LOG_SIM, "Could not unload undefined prefab 0x%x (%s)", name.GetHash(), name.GetText());
}

void cGame::UnloadAllPrefabs()
{
    // Goes by index and reads the size anew each round, so no iterator is left dangling if the
    // list changes during an unload.
    for (size_t i = 0; i < mPrefabs.size(); ++i)
        mPrefabs[i]->Unload(true);
}

void cGame::UnregisterPrefab(const HashedString& name)
{
    auto it = std::lower_bound(mPrefabs.begin(), mPrefabs.end(), name.GetHash(), LessByHash);
    // An unknown name is passed over without a warning, unlike in PreloadPrefab and UnloadPrefab.
    if (it == mPrefabs.end() || (*it)->GetNameHash().GetHash() != name.GetHash())
        return;
    Prefab* prefab = *it;
    // Out of the registry first: its destructor may unload dependencies by name.
    mPrefabs.erase(it);
    delete prefab;
}

void cGame::UnregisterAllPrefabs()
{
    // The first pass unloads while every prefab can still be found by name. The prefab called
    // "global" is spared here and stays registered.
    for (size_t i = 0; i < mPrefabs.size(); ++i)
        if (mPrefabs[i]->GetName() != "global")
            mPrefabs[i]->Unload(false);
    std::vector<Prefab*> doomed;
    std::vector<Prefab*> kept;
    for (Prefab* prefab : mPrefabs)
        (prefab->GetName() == "global" ? kept : doomed).push_back(prefab);
    // The doomed prefabs leave the registry before any is deleted, so a lookup made from a
    // destructor cannot find one of them. Splitting in list order keeps the remaining list sorted.
    mPrefabs = kept;
    for (Prefab* prefab : doomed)
        delete prefab;
}

bool cGame::OnEvent(const GameEvent& event)
{
    switch (event.GetType())
    {
    case DISPLAY_EVENT_RESIZE:
        // A target that cannot be made again stays released: the world's
        // "Normal" pass is then skipped.
        CreatePrimaryRenderTarget();
        if (PostProcessor* post = mServices.render->GetPostProcessor())
            post->RebuildBlurBuffers(true);
        return true;
    case DISPLAY_EVENT_BLOOM:
    case DISPLAY_EVENT_DISTORTION:
    {
        PostProcessor* post = mServices.render->GetPostProcessor();
        // An event of this type that is not a ValueGameEvent, or one that comes while there is no
        // post-processor, changes nothing but is still reported as handled.
        const auto* value = dynamic_cast<const ValueGameEvent*>(&event);
        if (post && value && event.GetType() == DISPLAY_EVENT_BLOOM)
            post->SetBloomEnabled(value->GetValue() != 0);
        else if (post && value)
            post->SetDistortionEnabled(value->GetValue() != 0);
        return true;
    }
    case DISPLAY_EVENT_QUIT:
        // Only noted here. Update acts on it at its next quit test, after any pending reset, which
        // takes a frame of its own.
        mQuitRequested = true;
        return true;
    default:
        return false;
    }
}
