/*
 * Declares the script side of Follower, with its handler reached through the Methods table.
 */
#pragma once

// The Follower script class.

#include "simlib/component_lua.h"

struct FollowerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<FollowerLuaProxy> Methods[];

    int FollowSymbol(lua_State* L);
};
