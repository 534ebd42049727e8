#pragma once

// The Light and LightWatcher script classes.

#include "simlib/componentluaproxy.h"

#include <cstdint>

struct LightLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<LightLuaProxy> Methods[];

    int Enable(lua_State* L);
    int IsEnabled(lua_State* L);
    int SetRadius(lua_State* L);
    int GetRadius(lua_State* L);
    int GetCalculatedRadius(lua_State* L);
    int SetFalloff(lua_State* L);
    int GetFalloff(lua_State* L);
    int SetIntensity(lua_State* L);
    int GetIntensity(lua_State* L);
    int SetColour(lua_State* L);
    int GetColour(lua_State* L);
    int SetDisableOnSceneRemoval(lua_State* L);
    int GetDisableOnSceneRemoval(lua_State* L);
    int SetLightType(lua_State* L);
    int SetLightLayer(lua_State* L);
};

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

// Sim.GetLightAtPoint(x, y, z): the light level at the point; added to the
// Sim class by the product simulation.
int SimGetLightAtPoint(lua_State* L);
