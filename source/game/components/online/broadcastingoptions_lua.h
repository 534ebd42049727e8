/*
 * Declares the Lua-facing side of the broadcasting options: a class name, a table of script names
 * and the member functions that the table points to.
 */
#pragma once

// The BroadcastingOptions script class: every method acts on the game's
// broadcasting manager (a game without one answers nothing and changes
// nothing).

#include "simlib/component_lua.h"

// Adds no data of its own: the constructors are inherited and both data members are static.
struct BroadcastingOptionsLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    // Defined in the source file. A method declared below can be called from scripts once it has a
    // row there.
    static const BindingRow<BroadcastingOptionsLuaProxy> Methods[];

    // The int is the number of results pushed for Lua, 0 or 1 throughout this class, and not a
    // status code.
    int IsStreaming(lua_State* L);
    int ToggleStreaming(lua_State* L);
    int Stop(lua_State* L);
    int Start(lua_State* L);
    int Login(lua_State* L);
    int Forget(lua_State* L);
    int SaveSettings(lua_State* L);
    int SupportedByPlatform(lua_State* L);
    int IsPastInitializedState(lua_State* L);
    int IsInitialized(lua_State* L);
    int GetUserName(lua_State* L);
    int GetBroadcastingEnabled(lua_State* L);
    int GetTargetFrameRate(lua_State* L);
    int GetTargetBandwidth(lua_State* L);
    int GetAudioEnabled(lua_State* L);
    int GetMicrophoneEnabled(lua_State* L);
    int GetStreamingStateString(lua_State* L);
    int GetStreamingState(lua_State* L);
    int GetSmoothScaling(lua_State* L);
    int GetWebcamEnabled(lua_State* L);
    int GetWebcamAlpha(lua_State* L);
    int GetWebcamTextureHandle(lua_State* L);
    int GetWebcamTextureAvailable(lua_State* L);
    int GetVisibleChatEnabled(lua_State* L);
    int GetChannelURL(lua_State* L);
    int GetChannelName(lua_State* L);
    int SetBroadcastingEnabled(lua_State* L);
    int SetTargetFrameRate(lua_State* L);
    int SetTargetBandwidth(lua_State* L);
    int SetAudioEnabled(lua_State* L);
    int SetMicrophoneEnabled(lua_State* L);
    int SetSmoothScaling(lua_State* L);
    int SetWebcamEnabled(lua_State* L);
    int SetWebcamAlpha(lua_State* L);
    int SetVisibleChatEnabled(lua_State* L);
};
