/*
 * Declares the script handlers that size an entity's shadow and switch it on or off.
 */
#pragma once

// The DynamicShadow script class.

#include "simlib/component_lua.h"

struct DynamicShadowLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<DynamicShadowLuaProxy> Methods[];

    int SetSize(lua_State* L);
    int Enable(lua_State* L);
};
