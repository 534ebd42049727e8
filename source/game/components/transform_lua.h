/*
 * Adds the facing handlers to those inherited for placement, each taking the Lua state and
 * answering how many results it pushed.
 */
#pragma once

// The Transform script class: the shared transform methods and the facings.

#include "game/components/transformcore_lua.h"

class Transform;

struct TransformLuaProxy : TransformCoreLuaProxy<Transform>
{
    using TransformCoreLuaProxy::TransformCoreLuaProxy;
    static const char* const ClassName;
    static const BindingRow<TransformLuaProxy> Methods[];

    int GetFacing(lua_State* L);
    int SetNoFaced(lua_State* L);
    int SetTwoFaced(lua_State* L);
    int SetFourFaced(lua_State* L);
    int SetSixFaced(lua_State* L);
    int SetEightFaced(lua_State* L);

private:
    // Shared by the five setters and absent from the method table, so scripts cannot call it.
    int SetFacingMode(lua_State* L, uint32_t mode);
};
