/*
 * Declares the proxy through which scripts reach a Light: the table pairs script names with member
 * functions, and each function takes its arguments from the Lua state and returns how many results
 * it pushed.
 */
#pragma once

// The Light script class.

#include "simlib/component_lua.h"

#include <cstdint>

struct LightLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    // The array has no size here, so its end is marked by a null row.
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
