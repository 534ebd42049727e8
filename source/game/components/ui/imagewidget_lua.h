/*
 * Exposes one image widget to Lua as methods that take their arguments from the stack and return
 * how many results they pushed.
 */
#pragma once

// The ImageWidget script class.

#include "simlib/component_lua.h"

struct ImageWidgetLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<ImageWidgetLuaProxy> Methods[];

    int SetTexture(lua_State* L);
    int SetTextureHandle(lua_State* L);
    int SetVAnchor(lua_State* L);
    int SetHAnchor(lua_State* L);
    int SetTint(lua_State* L);
    int SetSize(lua_State* L);
    // The one method with results: width, then height.
    int GetSize(lua_State* L);
    int SetBlendMode(lua_State* L);
    int SetAlphaRange(lua_State* L);
    int SetEffect(lua_State* L);
    int SetEffectParams(lua_State* L);
    int EnableEffectParams(lua_State* L);
    int SetUVScale(lua_State* L);
};
