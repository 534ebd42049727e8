// The Sim script class itself: its row table in the order scripts and tools
// rely on, its registration at every reset and the life of its one object.

#include "gamelib/sim_lua.h"

#include "renderlib/canopyoverlay.h"

#include "gamelib/game.h"
#include "networklib/motdmanager.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/renderservices.h"
#include "renderlib/text/atlas.h"
#include "scriptlib/savedatabuffer.h"
#include "systemlib/logger.h"

#include "lua.hpp"

// The class name as scripts see it. The object they call is a different name, the global TheSim,
// which RegisterScriptClass sets.
const char* const SimLuaProxy::ClassName = "Sim";

// Each row pairs a script-visible name with the member that handles it. The header declares the
// array without a size, so the all-null row is what marks the end, and new rows must go above it.
// A name need not match its handler: GetUsersName runs GetUserID, and names such as PlayMovie or
// MemTrackerPush run DoNothing, so scripts that call them still find a method.
// HideStaleComponentInfo appears twice with the same handler, so it resolves to the same member
// whichever row is used. A handler that is renamed or removed must be changed here too, or the
// table no longer compiles.
const BindingRow<SimLuaProxy> SimLuaProxy::Methods[] = {
    {"HasWindowFocus", &SimLuaProxy::HasWindowFocus, nullptr},
    {"DebugPause", &SimLuaProxy::DebugPause, nullptr},
    {"GetNumberOfEntities", &SimLuaProxy::GetNumberOfEntities, nullptr},
    {"CreateEntity", &SimLuaProxy::CreateEntity, nullptr},
    {"GetRealTime", &SimLuaProxy::GetRealTime, nullptr},
    {"GetTick", &SimLuaProxy::GetTick, nullptr},
    {"GetStep", &SimLuaProxy::GetStep, nullptr},
    {"GetTickTime", &SimLuaProxy::GetTickTime, nullptr},
    {"LuaPrint", &SimLuaProxy::LuaPrint, nullptr},
    {"LoadPrefabs", &SimLuaProxy::LoadPrefabs, nullptr},
    {"UnloadPrefabs", &SimLuaProxy::UnloadPrefabs, nullptr},
    {"UnregisterPrefabs", &SimLuaProxy::UnregisterPrefabs, nullptr},
    {"UnregisterAllPrefabs", &SimLuaProxy::UnregisterAllPrefabs, nullptr},
    {"UnloadAllPrefabs", &SimLuaProxy::UnloadAllPrefabs, nullptr},
    {"RegisterPrefab", &SimLuaProxy::RegisterPrefab, nullptr},
    {"FindEntities", &SimLuaProxy::FindEntities, nullptr},
    {"GetDebugRenderEnabled", &SimLuaProxy::GetDebugRenderEnabled, nullptr},
    {"SetDebugRenderEnabled", &SimLuaProxy::SetDebugRenderEnabled, nullptr},
    {"IsKeyDown", &SimLuaProxy::IsKeyDown, nullptr},
    {"ToggleDebugPause", &SimLuaProxy::ToggleDebugPause, nullptr},
    {"Reset", &SimLuaProxy::Reset, nullptr},
    {"Step", &SimLuaProxy::Step, nullptr},
    {"LogBulkMetric", &SimLuaProxy::LogBulkMetric, nullptr},
    {"GetWindowSize", &SimLuaProxy::GetWindowSize, nullptr},
    {"SetTimeScale", &SimLuaProxy::SetTimeScale, nullptr},
    {"GetTimeScale", &SimLuaProxy::GetTimeScale, nullptr},
    {"ForceAbort", &SimLuaProxy::ForceAbort, nullptr},
    {"SendProfileStats", &SimLuaProxy::SendProfileStats, nullptr},
    {"SendHardwareStats", &SimLuaProxy::SendHardwareStats, nullptr},
    {"QueryStats", &SimLuaProxy::QueryStats, nullptr},
    {"QueryServer", &SimLuaProxy::QueryServer, nullptr},
    {"GetSteamIDNumber", &SimLuaProxy::GetSteamIDNumber, nullptr},
    {"GetUserID", &SimLuaProxy::GetUserID, nullptr},
    {"GetUsersName", &SimLuaProxy::GetUserID, nullptr},
    {"GetMOTDImage", &SimLuaProxy::GetMOTDImage, nullptr},
    {"FindFirstEntityWithTag", &SimLuaProxy::FindFirstEntityWithTag, nullptr},
    {"SetAmbientColour", &SimLuaProxy::SetAmbientColour, nullptr},
    {"GetAmbientColour", &SimLuaProxy::GetAmbientColour, nullptr},
    {"SpawnPrefab", &SimLuaProxy::SpawnPrefab, nullptr},
    {"ValidateHeap", &SimLuaProxy::ValidateHeap, nullptr},
    {"IsPlaying", &SimLuaProxy::IsPlaying, nullptr},
    {"GetGroundViewDirection", &SimLuaProxy::GetGroundViewDirection, nullptr},
    {"SendUITrigger", &SimLuaProxy::SendUITrigger, nullptr},
    {"SendJSMessage", &SimLuaProxy::SendJSMessage, nullptr},
    {"DebugPushJsonMessage", &SimLuaProxy::DebugPushJsonMessage, nullptr},
    {"SetUIRoot", &SimLuaProxy::SetUIRoot, nullptr},
    {"DebugStringScreen", &SimLuaProxy::DebugStringScreen, nullptr},
    {"GetPersistentString", &SimLuaProxy::GetPersistentString, nullptr},
    {"SetPersistentString", &SimLuaProxy::SetPersistentString, nullptr},
    {"ErasePersistentString", &SimLuaProxy::ErasePersistentString, nullptr},
    {"CheckPersistentStringExists", &SimLuaProxy::CheckPersistentStringExists, nullptr},
    {"GenerateNewWorld", &SimLuaProxy::GenerateNewWorld, nullptr},
    {"WorldPointInPoly", &SimLuaProxy::WorldPointInPoly, nullptr},
    {"SetSoundVolume", &SimLuaProxy::SetSoundVolume, nullptr},
    {"GetSoundVolume", &SimLuaProxy::GetSoundVolume, nullptr},
    {"SetReverbPreset", &SimLuaProxy::SetReverbPreset, nullptr},
    {"TurnOffReverb", &SimLuaProxy::TurnOffReverb, nullptr},
    {"SetCameraPos", &SimLuaProxy::SetCameraPos, nullptr},
    {"GetCameraPos", &SimLuaProxy::GetCameraPos, nullptr},
    {"SetCameraDir", &SimLuaProxy::SetCameraDir, nullptr},
    {"SetCameraFOV", &SimLuaProxy::SetCameraFOV, nullptr},
    {"SetCameraUp", &SimLuaProxy::SetCameraUp, nullptr},
    {"SetListener", &SimLuaProxy::SetListener, nullptr},
    {"GetEntityAtScreenPoint", &SimLuaProxy::GetEntityAtScreenPoint, nullptr},
    {"GetMouseButtonState", &SimLuaProxy::GetMouseButtonState, nullptr},
    {"GetAnalogControl", &SimLuaProxy::GetAnalogControl, nullptr},
    {"GetDigitalControl", &SimLuaProxy::GetDigitalControl, nullptr},
    {"GetPosition", &SimLuaProxy::GetPosition, nullptr},
    {"ProjectScreenPos", &SimLuaProxy::ProjectScreenPos, nullptr},
    {"GetFPS", &SimLuaProxy::GetFPS, nullptr},
    {"GetScreenPos", &SimLuaProxy::GetScreenPos, nullptr},
    {"GetEntitiesAtScreenPoint", &SimLuaProxy::GetEntitiesAtScreenPoint, nullptr},
    {"SetDebugCameraTarget", &SimLuaProxy::SetDebugCameraTarget, nullptr},
    {"SetDebugCameraRotation", &SimLuaProxy::SetDebugCameraRotation, nullptr},
    {"SetInstanceParameters", &SimLuaProxy::SetInstanceParameters, nullptr},
    {"IsDebugPaused", &SimLuaProxy::IsDebugPaused, nullptr},
    {"LoadFont", &SimLuaProxy::LoadFont, nullptr},
    {"UnloadFont", &SimLuaProxy::UnloadFont, nullptr},
    {"SetDebugPhysicsRenderEnabled", &SimLuaProxy::SetDebugPhysicsRenderEnabled, nullptr},
    {"GetDebugPhysicsRenderEnabled", &SimLuaProxy::GetDebugPhysicsRenderEnabled, nullptr},
    {"GetBuildDate", &SimLuaProxy::GetBuildDate, nullptr},
    {"SendGameStat", &SimLuaProxy::SendGameStat, nullptr},
    {"SetRenderPassDefaultEffect", &SimLuaProxy::SetRenderPassDefaultEffect, nullptr},
    {"Quit", &SimLuaProxy::Quit, nullptr},
    {"Profile", &SimLuaProxy::Profile, nullptr},
    {"ToggleFrameProfiler", &SimLuaProxy::ToggleFrameProfiler, nullptr},
    {"ToggleDebugTexture", &SimLuaProxy::DoNothing, nullptr},
    {"UpdateDebugTexture", &SimLuaProxy::DoNothing, nullptr},
    {"GetModDirectoryNames", &SimLuaProxy::GetModDirectoryNames, nullptr},
    {"UserChooseDirectory", &SimLuaProxy::UserChooseDirectory, nullptr},
    {"LoadUserFile", &SimLuaProxy::LoadUserFile, nullptr},
    {"SetSetting", &SimLuaProxy::SetSetting, nullptr},
    {"GetSetting", &SimLuaProxy::GetSetting, nullptr},
    {"DeleteSetting", &SimLuaProxy::DeleteSetting, nullptr},
    {"SetAgreementsSetting", &SimLuaProxy::SetAgreementsSetting, nullptr},
    {"GetAgreementsSetting", &SimLuaProxy::GetAgreementsSetting, nullptr},
    {"DeleteAgreementsSetting", &SimLuaProxy::DeleteAgreementsSetting, nullptr},
    {"ToggleDebugCamera", &SimLuaProxy::ToggleDebugCamera, nullptr},
    {"RequestPlayerID", &SimLuaProxy::RequestPlayerID, nullptr},
    {"SetErosionTexture", &SimLuaProxy::SetErosionTexture, nullptr},
    {"SetFilmScratchTexture", &SimLuaProxy::SetFilmScratchTexture, nullptr},
    {"SetLowPassFilter", &SimLuaProxy::SetLowPassFilter, nullptr},
    {"SetHighPassFilter", &SimLuaProxy::SetHighPassFilter, nullptr},
    {"RemapSoundEvent", &SimLuaProxy::RemapSoundEvent, nullptr},
    {"ClearDSP", &SimLuaProxy::ClearDSP, nullptr},
    {"ClearAllDSP", &SimLuaProxy::ClearAllDSP, nullptr},
    {"ClearInput", &SimLuaProxy::ClearInput, nullptr},
    {"GetScreenSize", &SimLuaProxy::GetScreenSize, nullptr},
    {"SetActiveAreaCenterpoint", &SimLuaProxy::SetActiveAreaCenterpoint, nullptr},
    {"ProfilerPush", &SimLuaProxy::ProfilerPush, nullptr},
    {"ProfilerPop", &SimLuaProxy::ProfilerPop, nullptr},
    {"PrintTextureInfo", &SimLuaProxy::PrintTextureInfo, nullptr},
    {"ShouldWarnModsLoaded", &SimLuaProxy::ShouldWarnModsLoaded, nullptr},
    {"UpdateWorkshopMods", &SimLuaProxy::UpdateWorkshopMods, nullptr},
    {"GetWorkshopMods", &SimLuaProxy::GetWorkshopMods, nullptr},
    {"GetWorkshopUpdateStatus", &SimLuaProxy::GetWorkshopUpdateStatus, nullptr},
    {"IsNetbookMode", &SimLuaProxy::IsNetbookMode, nullptr},
    {"SetNetbookMode", &SimLuaProxy::SetNetbookMode, nullptr},
    {"Hook", &SimLuaProxy::Hook, nullptr},
    {"OnAssetPathResolve", &SimLuaProxy::OnAssetPathResolve, nullptr},
    {"GetFileModificationTime", &SimLuaProxy::GetFileModificationTime, nullptr},
    {"DumpMemoryStats", &SimLuaProxy::DumpMemoryStats, nullptr},
    {"SetMemoryTracking", &SimLuaProxy::SetMemoryTracking, nullptr},
    {"PlayMovie", &SimLuaProxy::DoNothing, nullptr},
    {"StopMovie", &SimLuaProxy::DoNothing, nullptr},
    {"IsMoviePlaying", &SimLuaProxy::IsMoviePlaying, nullptr},
    {"ShouldPlayIntroMovie", &SimLuaProxy::ShouldPlayIntroMovie, nullptr},
    {"IsDLCEnabled", &SimLuaProxy::IsDLCEnabled, nullptr},
    {"SetDLCEnabled", &SimLuaProxy::SetDLCEnabled, nullptr},
    {"IsDLCInstalled", &SimLuaProxy::IsDLCInstalled, nullptr},
    {"UpdateDeviceCaps", &SimLuaProxy::UpdateDeviceCaps, nullptr},
    {"GetBirdsong", &SimLuaProxy::GetBirdsong, nullptr},
    {"GetSailorClue", &SimLuaProxy::GetSailorClue, nullptr},
    {"RenderOneFrame", &SimLuaProxy::RenderOneFrame, nullptr},
    {"PreloadFile", &SimLuaProxy::PreloadFile, nullptr},
    {"ImportSave", &SimLuaProxy::ImportSave, nullptr},
    {"RemoveBetaStorageFiles", &SimLuaProxy::RemoveBetaStorageFiles, nullptr},
    {"RemoveSingleStorageFile", &SimLuaProxy::RemoveSingleStorageFile, nullptr},
    {"GetSteamAppID", &SimLuaProxy::GetSteamAppID, nullptr},
    {"GetGameID", &SimLuaProxy::GetGameID, nullptr},
    {"EnableUserDataCollection", &SimLuaProxy::EnableUserDataCollection, nullptr},
    {"AgreementsSettingsExistedOnStartup", &SimLuaProxy::AgreementsSettingsExistedOnStartup, nullptr},
    {"FirstTimePlayingAfterInstall", &SimLuaProxy::FirstTimePlayingAfterInstall, nullptr},
    {"UpdateCanopyRenderer", &SimLuaProxy::UpdateCanopyRenderer, nullptr},
    {"SetCanopyRotSpeed", &SimLuaProxy::SetCanopyRotSpeed, nullptr},
    {"SetCanopyTransSpeed", &SimLuaProxy::SetCanopyTransSpeed, nullptr},
    {"SetCanopyMaxRotation", &SimLuaProxy::SetCanopyMaxRotation, nullptr},
    {"SetCanopyMaxTranslation", &SimLuaProxy::SetCanopyMaxTranslation, nullptr},
    {"SetCanopyScale", &SimLuaProxy::SetCanopyScale, nullptr},
    {"SetCanopyStrength", &SimLuaProxy::SetCanopyStrength, nullptr},
    {"SetCanopyEnabled", &SimLuaProxy::SetCanopyEnabled, nullptr},
    {"SetCanopyTexture", &SimLuaProxy::SetCanopyTexture, nullptr},
    {"SetCanopyTileGridRadius", &SimLuaProxy::SetCanopyTileGridRadius, nullptr},
    {"SetCanopyTileDistance", &SimLuaProxy::SetCanopyTileDistance, nullptr},
    {"SetCanopyCullTileDistance", &SimLuaProxy::SetCanopyCullTileDistance, nullptr},
    {"SetCanopyTileTypes", &SimLuaProxy::SetCanopyTileTypes, nullptr},
    {"ResetErrorShown", &SimLuaProxy::ResetErrorShown, nullptr},
    {"StringHash", &SimLuaProxy::StringHash, nullptr},
    {"AtlasContains", &SimLuaProxy::AtlasContains, nullptr},
    {"DumpLuaStack", &SimLuaProxy::DumpLuaStack, nullptr},
    {"HideStaleComponentInfo", &SimLuaProxy::HideStaleComponentInfo, nullptr},
    {"SetMemInfoTrackingInterval", &SimLuaProxy::SetMemInfoTrackingInterval, nullptr},
    {"DumpMemInfo", &SimLuaProxy::DumpMemInfo, nullptr},
    {"MemTrackerPush", &SimLuaProxy::DoNothing, nullptr},
    {"MemTrackerPop", &SimLuaProxy::DoNothing, nullptr},
    {"HideStaleComponentInfo", &SimLuaProxy::HideStaleComponentInfo, nullptr},
    {"FileBugReport", &SimLuaProxy::FileBugReport, nullptr},
    {"IsBugReportRunning", &SimLuaProxy::IsBugReportRunning, nullptr},
    {"DidBugReportSucceed", &SimLuaProxy::DidBugReportSucceed, nullptr},
    {"StartTimer", &SimLuaProxy::StartTimer, nullptr},
    {"StopTimer", &SimLuaProxy::StopTimer, nullptr},
    {nullptr, nullptr, nullptr},
};

// Keeps the Sim and the game object without owning them: the destructor deletes neither, and the
// Sim at least must still exist when the destructor runs. No service is contacted here. The
// pending callbacks and the atlas handle start from their in-class initial values, so a proxy that
// is never asked for anything has no atlas to give back.
SimLuaProxy::SimLuaProxy(Sim& sim, cGame& game) : mSim(&sim), mGame(game) {}

// Detaches the proxy while it is still a complete object, before its members and its client base
// classes are destroyed. Each step reaches its service through mSim, so the Sim and its service
// set have to outlive the proxy. Callbacks that are still pending are not called from here; they
// go with the members after the body.
SimLuaProxy::~SimLuaProxy()
{
    LogMessage(LOG_INFO, LOG_NETWORK, "~SimLuaProxy()");
    // Every service forgets this proxy now, so a late answer finds no record
    // instead of a deleted owner.
    Services().queries->CancelForOwner(this);
    // The proxy is the client of both the message-of-the-day and the workshop service. Unlike
    // CancelForOwner, these two calls name no owner, so nothing in the call limits them to this
    // proxy's callback. When one proxy replaces another, the old one should therefore be gone
    // before the new one registers its callbacks.
    Services().motd->ClearCallback();
    Services().workshop->ClearCallback();
    // The canopy forgets what this script state gave it.
    Services().render->GetCanopy().Reset();
    // The renderer can be null, so it is fetched once and tested below before its atlas manager is
    // asked for.
    GameRenderer* renderer = Services().render->GetGameRenderer();
    // The tests run left to right: a proxy that never held the picture's atlas stops at the first,
    // and a null renderer stops at the second before it is dereferenced. When all three pass, the
    // one load this proxy holds is given back. The handle is not reset afterwards because the
    // member ceases to exist with the proxy.
    if (mMOTDAtlas != INVALID_RESOURCE_HANDLE && renderer && renderer->GetAtlasManager())
        renderer->GetAtlasManager()->Unload(mMOTDAtlas);
}

// Builds the script side of the Sim in one go: the class first, then its single object, then the
// other registrations. The object needs the class's metatable to exist, so Register has to come
// before Push. The Sim and the game passed in are the ones the new proxy refers to for its whole
// life.
void SimLuaProxy::RegisterScriptClass(lua_State* L, Sim& sim, cGame& game)
{
    // The net stack change must be zero. Counting from the entry level, Register leaves the
    // metatable (1), Push adds the proxy (2), lua_setglobal takes the proxy off (1) and the final
    // pop removes the metatable (0).
    LuaStackGuard guard(L, 0);
    LuaBinding<SimLuaProxy>::Register(L);
    // No C++ pointer to the new proxy is kept here; from this point it is reached through the Lua
    // value just pushed.
    LuaBinding<SimLuaProxy>::Push(L, new SimLuaProxy(sim, game));
    lua_setglobal(L, "TheSim");
    // This must follow lua_setglobal. Popped earlier, the top value would be the proxy, and TheSim
    // would be set to the metatable instead.
    lua_pop(L, 1); // the metatable
    // These two run under the same guard, so they must leave the stack level as they found it too.
    EntityLuaProxy::RegisterScriptClass(L);
    RegisterSaveStringFunctions(L);
}

// Asks the Sim on every call instead of keeping a copy, so a query's answer goes to the host the
// Sim has at that moment. It reads through mSim, which is one reason the destructor cancels this
// owner's queries.
ScriptHost* SimLuaProxy::GetQueryScriptHost()
{
    return mSim->GetScriptHost();
}

// The caller must already have pushed the nargs values on the Sim's own Lua state. With two values
// the stack goes from a, b to function, a, b, and the call then consumes all three. The reference
// works once only: it must not be used again after this returns. Use AnswerPending instead where
// the callback may already have been answered.
void SimLuaProxy::CallKeptCallback(int ref, int nargs, const char* callName)
{
    lua_State* L = mSim->GetLuaState();
    // Without a state there is no stack to clean and no registry holding the reference, so there
    // is nothing to undo.
    if (!L)
        return;
    PushHeldCallback(L, ref, nargs);
    // Set directly before the call, so no other script call can come in between and run under this
    // name.
    mSim->SetLuaCallName(callName);
    mSim->CallLua(nargs, 0);
}

// Differs from CallKeptCallback in that the callback may be absent, so an answer that arrives with
// nothing pending is harmless to the stack. The callback stops being pending before the script
// function runs, which lets that function start a new request on the same PendingCallback unless
// something else, such as mWorldGenRunning, still refuses it.
void SimLuaProxy::AnswerPending(PendingCallback& callback, int nargs, const char* callName)
{
    lua_State* L = mSim->GetLuaState();
    if (!L)
        return;
    // On success the function lies beneath the nargs values, ready for CallLua. On failure only
    // the values are there.
    if (!callback.Answer(L, nargs))
    {
        // Without this, each unclaimed answer would leave its nargs values behind on the stack.
        // With nargs 0 it removes nothing.
        lua_pop(L, nargs);
        return;
    }
    mSim->SetLuaCallName(callName);
    // Asks for zero results, so whatever the script function returns is discarded and the stack
    // ends below the values the caller pushed.
    mSim->CallLua(nargs, 0);
}
