#pragma once

// The Sim script class behind the global TheSim: the scripts' single door
// into the engine. Every handler reads its arguments, calls the object that
// owns the work (the Sim, the game object, the entity manager, a service of
// the Sim's set, the settings...) and pushes the results. A service this
// platform does not have is its null back-end, which answers as the engine
// does without it. Main thread only.
//
// Binding files are named after their script class (<class>_lua.cpp); Sim is
// the one class whose handlers pass two thousand lines, so sim_lua.cpp holds
// the class, its row table and its lifecycle, and the handlers live in one
// sim_lua_<area>.cpp per subject: time, entities, view, sound, render, saves,
// settings, online, mods, diagnostics and extras. The product adds its light
// sampling from game/sim_lua_light.cpp.

#include "scriptlib/luabinding.h"
#include "simlib/entity_lua.h"
#include "simlib/sim.h"
#include "networklib/motdmanager.h"
#include "scriptlib/luaquerycallbacks.h"
#include "scriptlib/pendingcallback.h"
#include "systemlib/resourcemanager.h"
#include "systemlib/steam/modworkshop.h"

#include <cstdint>
#include <string>

class cGame;

class SimLuaProxy : public LuaQueryOwner, public ModWorkshopClient, public WorldGenClient, public MOTDClient
{
public:
    SimLuaProxy(Sim& sim, cGame& game);
    // Logs "~SimLuaProxy()", cancels the proxy's pending server queries and
    // forgets its message-of-the-day and workshop callbacks.
    ~SimLuaProxy() override;
    SimLuaProxy(const SimLuaProxy&) = delete;
    SimLuaProxy& operator=(const SimLuaProxy&) = delete;

    // Registers Sim, sets TheSim to a new proxy of the Sim and its game
    // object, registers Entity and the save-text globals. Called at every
    // reset, before the product's classes.
    static void RegisterScriptClass(lua_State* L, Sim& sim, cGame& game);

    static const char* const ClassName;
    static const BindingRow<SimLuaProxy> Methods[];

    // LuaQueryOwner.
    ScriptHost* GetQueryScriptHost() override;
    // ModWorkshopClient.
    void OnUpdateModsComplete(bool success, const std::string& message) override;
    std::string GetModVersion(const std::string& modName) override;
    // WorldGenClient.
    void OnWorldGenerated(const char* text, uint32_t length) override;
    // MOTDClient: calls the kept GetMOTDImage callback with ok when the
    // picture exists (call name "completeMOTDCallbackIdx").
    void OnMOTDImageComplete(bool pictureExists, bool ok, bool release) override;

    Sim* GetSim() const { return mSim; }

    // Time, frame and simulation control (sim_lua_time.cpp).
    int GetRealTime(lua_State* L);
    int GetTick(lua_State* L);
    int GetStep(lua_State* L);
    int GetTickTime(lua_State* L);
    int GetTimeScale(lua_State* L);
    int SetTimeScale(lua_State* L);
    int StartTimer(lua_State* L);
    int StopTimer(lua_State* L);
    int GetBuildDate(lua_State* L);
    int Reset(lua_State* L);
    int DebugPause(lua_State* L);
    int ToggleDebugPause(lua_State* L);
    int IsDebugPaused(lua_State* L);
    int IsPlaying(lua_State* L);
    int Step(lua_State* L);
    int RenderOneFrame(lua_State* L);
    int Quit(lua_State* L);
    int ForceAbort(lua_State* L);
    int GetFPS(lua_State* L);
    int HasWindowFocus(lua_State* L);
    int IsNetbookMode(lua_State* L);
    int SetNetbookMode(lua_State* L);

    // Entities, prefabs and queries (sim_lua_entities.cpp).
    int CreateEntity(lua_State* L);
    int GetNumberOfEntities(lua_State* L);
    int SpawnPrefab(lua_State* L);
    int FindFirstEntityWithTag(lua_State* L);
    int FindEntities(lua_State* L);
    int GetEntityAtScreenPoint(lua_State* L);
    int GetEntitiesAtScreenPoint(lua_State* L);
    int SetUIRoot(lua_State* L);
    int SetActiveAreaCenterpoint(lua_State* L);
    int StringHash(lua_State* L);
    int LoadPrefabs(lua_State* L);
    int UnloadPrefabs(lua_State* L);
    int UnregisterPrefabs(lua_State* L);
    int UnregisterAllPrefabs(lua_State* L);
    int UnloadAllPrefabs(lua_State* L);
    int RegisterPrefab(lua_State* L);
    int PreloadFile(lua_State* L);

    // Camera, screen and input (sim_lua_view.cpp).
    int SetCameraPos(lua_State* L);
    int GetCameraPos(lua_State* L);
    int SetCameraDir(lua_State* L);
    int SetCameraUp(lua_State* L);
    int SetCameraFOV(lua_State* L);
    int GetGroundViewDirection(lua_State* L);
    int GetScreenPos(lua_State* L);
    int ProjectScreenPos(lua_State* L);
    int GetWindowSize(lua_State* L);
    int GetScreenSize(lua_State* L);
    int SetDebugCameraTarget(lua_State* L);
    int SetDebugCameraRotation(lua_State* L);
    int ToggleDebugCamera(lua_State* L);
    int IsKeyDown(lua_State* L);
    int GetMouseButtonState(lua_State* L);
    int GetAnalogControl(lua_State* L);
    int GetDigitalControl(lua_State* L);
    int GetPosition(lua_State* L);
    int ClearInput(lua_State* L);

    // Sound (sim_lua_sound.cpp).
    int SetSoundVolume(lua_State* L);
    int GetSoundVolume(lua_State* L);
    int SetReverbPreset(lua_State* L);
    int TurnOffReverb(lua_State* L);
    int SetLowPassFilter(lua_State* L);
    int SetHighPassFilter(lua_State* L);
    int RemapSoundEvent(lua_State* L);
    int ClearDSP(lua_State* L);
    int ClearAllDSP(lua_State* L);
    int SetListener(lua_State* L);

    // Rendering, assets and the canopy overlay (sim_lua_render.cpp).
    int SetAmbientColour(lua_State* L);
    int GetAmbientColour(lua_State* L);
    int LoadFont(lua_State* L);
    int UnloadFont(lua_State* L);
    int SetErosionTexture(lua_State* L);
    int SetFilmScratchTexture(lua_State* L);
    int SetRenderPassDefaultEffect(lua_State* L);
    int AtlasContains(lua_State* L);
    int PrintTextureInfo(lua_State* L);
    int DebugStringScreen(lua_State* L);
    int GetDebugRenderEnabled(lua_State* L);
    int SetDebugRenderEnabled(lua_State* L);
    int GetDebugPhysicsRenderEnabled(lua_State* L);
    int SetDebugPhysicsRenderEnabled(lua_State* L);
    int UpdateCanopyRenderer(lua_State* L);
    int SetCanopyRotSpeed(lua_State* L);
    int SetCanopyTransSpeed(lua_State* L);
    int SetCanopyMaxRotation(lua_State* L);
    int SetCanopyMaxTranslation(lua_State* L);
    int SetCanopyScale(lua_State* L);
    int SetCanopyStrength(lua_State* L);
    int SetCanopyEnabled(lua_State* L);
    int SetCanopyTexture(lua_State* L);
    int SetCanopyTileGridRadius(lua_State* L);
    int SetCanopyTileDistance(lua_State* L);
    int SetCanopyCullTileDistance(lua_State* L);
    int SetCanopyTileTypes(lua_State* L);

    // Save data, files and folders (sim_lua_saves.cpp).
    int GetPersistentString(lua_State* L);
    int SetPersistentString(lua_State* L);
    int ErasePersistentString(lua_State* L);
    int CheckPersistentStringExists(lua_State* L);
    int LoadUserFile(lua_State* L);
    int ImportSave(lua_State* L);
    int RemoveBetaStorageFiles(lua_State* L);
    int RemoveSingleStorageFile(lua_State* L);
    int UserChooseDirectory(lua_State* L);
    int GetFileModificationTime(lua_State* L);
    int OnAssetPathResolve(lua_State* L);
    int GetModDirectoryNames(lua_State* L);

    // Settings and agreements (sim_lua_settings.cpp).
    int GetSetting(lua_State* L);
    int SetSetting(lua_State* L);
    int DeleteSetting(lua_State* L);
    int GetAgreementsSetting(lua_State* L);
    int SetAgreementsSetting(lua_State* L);
    int DeleteAgreementsSetting(lua_State* L);
    int EnableUserDataCollection(lua_State* L);
    int AgreementsSettingsExistedOnStartup(lua_State* L);
    int FirstTimePlayingAfterInstall(lua_State* L);

    // Online services, metrics and platform (sim_lua_online.cpp).
    int QueryServer(lua_State* L);
    int SendProfileStats(lua_State* L);
    int SendHardwareStats(lua_State* L);
    int QueryStats(lua_State* L);
    int LogBulkMetric(lua_State* L);
    int SendUITrigger(lua_State* L);
    int SendJSMessage(lua_State* L);
    int RequestPlayerID(lua_State* L);
    int GetSteamIDNumber(lua_State* L);
    int GetUserID(lua_State* L); // also GetUsersName
    int GetSteamAppID(lua_State* L);
    int GetGameID(lua_State* L);
    int SendGameStat(lua_State* L);
    int GetMOTDImage(lua_State* L);
    int FileBugReport(lua_State* L);
    int IsBugReportRunning(lua_State* L);
    int DidBugReportSucceed(lua_State* L);

    // Mods, workshop, downloadable content and world generation (sim_lua_mods.cpp).
    int UpdateWorkshopMods(lua_State* L);
    int GetWorkshopMods(lua_State* L);
    int GetWorkshopUpdateStatus(lua_State* L);
    int ShouldWarnModsLoaded(lua_State* L);
    int IsDLCInstalled(lua_State* L);
    int IsDLCEnabled(lua_State* L);
    int SetDLCEnabled(lua_State* L);
    int GenerateNewWorld(lua_State* L);
    int WorldPointInPoly(lua_State* L);

    // Diagnostics and script support (sim_lua_diagnostics.cpp).
    int LuaPrint(lua_State* L);
    int DumpLuaStack(lua_State* L);
    int Profile(lua_State* L);
    int ToggleFrameProfiler(lua_State* L);
    int ProfilerPush(lua_State* L);
    int ProfilerPop(lua_State* L);
    int Hook(lua_State* L);
    int ValidateHeap(lua_State* L);
    int DumpMemoryStats(lua_State* L);
    int SetMemoryTracking(lua_State* L);
    int DumpMemInfo(lua_State* L);
    int SetMemInfoTrackingInterval(lua_State* L);
    int HideStaleComponentInfo(lua_State* L);
    int ResetErrorShown(lua_State* L);
    int DebugPushJsonMessage(lua_State* L);
    int SetInstanceParameters(lua_State* L);
    // ToggleDebugTexture, UpdateDebugTexture, PlayMovie, StopMovie,
    // MemTrackerPush and MemTrackerPop.
    int DoNothing(lua_State* L);

    // Movies and extras (sim_lua_extras.cpp).
    int IsMoviePlaying(lua_State* L);
    int ShouldPlayIntroMovie(lua_State* L);
    int UpdateDeviceCaps(lua_State* L);
    int GetBirdsong(lua_State* L);
    int GetSailorClue(lua_State* L);

private:
    const EngineServices& Services() const { return mSim->GetServices(); }
    // Calls a callback kept by registry reference (TakeFunctionRef) with the
    // nargs values on the stack top: the function goes beneath them, the
    // reference is released, the call is named and made with no results.
    void CallKeptCallback(int ref, int nargs, const char* callName);
    // The same for a pending request's callback, which is no longer pending
    // when it runs; with none pending the nargs values are dropped.
    void AnswerPending(PendingCallback& callback, int nargs, const char* callName);

    // Completions of the save storage (sim_lua_saves.cpp).
    void OnReadComplete(bool success, const char* name, const void* data, uint32_t size, int32_t ref, uint32_t extra);
    void OnWriteComplete(bool success, const char* name, const void* data, uint32_t size, int32_t ref, uint32_t extra);
    void OnEraseComplete(bool success, const char* name, const void* data, uint32_t size, int32_t ref, uint32_t extra);
    void OnExistsComplete(bool success, const char* name, const void* data, uint32_t size, int32_t ref, uint32_t extra);

    Sim* mSim;
    cGame& mGame;
    PendingCallback mWorldGenCallback;
    // From the start of a job until its answer has run: a job asked for
    // from inside the answer's callback is refused too.
    bool mWorldGenRunning = false;
    PendingCallback mWorkshopCallback; // pending: an update runs
    PendingCallback mMOTDCallback;     // pending: a picture was asked for
    // The atlas "images/motd.xml" over the cached picture, held while the
    // picture exists so image widgets can show it.
    ResourceHandle mMOTDAtlas = INVALID_RESOURCE_HANDLE;
    void ReloadMOTDAtlas();
};
