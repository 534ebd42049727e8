#pragma once

// The Transform script class.

#include "simlib/component_lua.h"

struct TransformLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<TransformLuaProxy> Methods[];

    int SetPosition(lua_State* L);
    int GetWorldPosition(lua_State* L);
    int GetLocalPosition(lua_State* L);
    int UpdateTransform(lua_State* L);
    int GetRotation(lua_State* L);
    int SetRotation(lua_State* L);
    int GetScale(lua_State* L);
    int SetScale(lua_State* L);
    int GetFacing(lua_State* L);
    int SetNoFaced(lua_State* L);
    int SetTwoFaced(lua_State* L);
    int SetFourFaced(lua_State* L);
    int SetSixFaced(lua_State* L);
    int SetEightFaced(lua_State* L);

private:
    int SetFacingMode(lua_State* L, uint32_t mode);
};
