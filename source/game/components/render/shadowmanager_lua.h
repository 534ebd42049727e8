/*
 * Declares the method table and the two handlers through which scripts reach the manager of the
 * blob shadows.
 */
#pragma once

// The ShadowManager script class.

#include "simlib/component_lua.h"

struct ShadowManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<ShadowManagerLuaProxy> Methods[];

    int SetTexture(lua_State* L);
    int GenerateStaticShadows(lua_State* L);
};
