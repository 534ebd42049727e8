/*
 * Declares the script proxy of a LightWatcher, whose functions read the watcher's stored state or
 * set its two thresholds and return the number of values pushed.
 */
#pragma once

// The LightWatcher script class.

#include "simlib/component_lua.h"

struct LightWatcherLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<LightWatcherLuaProxy> Methods[];

    int IsInLight(lua_State* L);
    int GetTimeInLight(lua_State* L);
    int GetTimeInDark(lua_State* L);
    int SetLightThresh(lua_State* L);
    int SetDarkThresh(lua_State* L);
    int GetLightAngle(lua_State* L);
    int GetLightValue(lua_State* L);
};
