/*
 * Declares the proxy whose methods take arguments from the Lua stack and return how many results
 * they left there.
 */
#pragma once

// The GraphicsOptions script class.

#include "simlib/component_lua.h"

struct GraphicsOptionsLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    // Pairs script names with the methods below; a method without a row is not listed for scripts.
    static const BindingRow<GraphicsOptionsLuaProxy> Methods[];

    int ToggleFullScreen(lua_State* L);
    int SetFullScreen(lua_State* L);
    int SetDisplayMode(lua_State* L);
    int SetBloomEnabled(lua_State* L);
    int SetDistortionEnabled(lua_State* L);
    int EnableStencil(lua_State* L);
    int DisableStencil(lua_State* L);
    int EnableLightMapComponent(lua_State* L);
    int DisableLightMapComponent(lua_State* L);
    // This and its setter use only the simulation's services, not the component.
    int IsSmallTexturesMode(lua_State* L);
    int SetSmallTexturesMode(lua_State* L);
    int IsFullScreen(lua_State* L);
    int IsFullScreenEnabled(lua_State* L);
    int IsBloomEnabled(lua_State* L);
    int IsDistortionEnabled(lua_State* L);
    int GetNumDisplays(lua_State* L);
    int GetDisplayName(lua_State* L);
    int GetNumRefreshRates(lua_State* L);
    int GetRefreshRate(lua_State* L);
    int GetNumDisplayModes(lua_State* L);
    // Returns three values on success; the other methods return at most one.
    int GetDisplayMode(lua_State* L);
    int GetFullscreenDisplayID(lua_State* L);
    int GetFullscreenDisplayRefreshRate(lua_State* L);
    int GetCurrentDisplayModeID(lua_State* L);
};
