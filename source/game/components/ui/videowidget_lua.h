/*
 * Declares the Lua-facing proxy for video widgets: a static name table and the member functions it
 * points to, each returning its count of Lua results.
 */
#pragma once

// The VideoWidget script class.

#include "simlib/component_lua.h"

struct VideoWidgetLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<VideoWidgetLuaProxy> Methods[];

    int SetVAnchor(lua_State* L);
    int SetHAnchor(lua_State* L);
    int SetSize(lua_State* L);
    int GetSize(lua_State* L);
    int Load(lua_State* L);
    int Play(lua_State* L);
    int IsDone(lua_State* L);
    int Pause(lua_State* L);
    int Stop(lua_State* L);
};
