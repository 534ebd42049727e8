#pragma once

// The UITransform script class.

#include "simlib/component_lua.h"

struct UITransformLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<UITransformLuaProxy> Methods[];

    int SetPosition(lua_State* L);
    int GetWorldPosition(lua_State* L);
    int GetLocalPosition(lua_State* L);
    int GetRotation(lua_State* L);
    int SetRotation(lua_State* L);
    int GetScale(lua_State* L);
    int SetScale(lua_State* L);
    int SetVAnchor(lua_State* L);
    int SetHAnchor(lua_State* L);
    int SetScaleMode(lua_State* L);
    int SetMaxPropUpscale(lua_State* L);
    int UpdateTransform(lua_State* L);
};
