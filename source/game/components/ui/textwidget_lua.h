/*
 * Declares the Lua-facing proxy for text widgets: a static table maps script names to member
 * functions that take the Lua state and return how many results they pushed.
 */
#pragma once

// The TextWidget script class.

#include "simlib/component_lua.h"

struct TextWidgetLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<TextWidgetLuaProxy> Methods[];

    int SetFont(lua_State* L);
    int SetVAnchor(lua_State* L);
    int SetHAnchor(lua_State* L);
    int SetColour(lua_State* L);
    int SetSize(lua_State* L);
    int SetString(lua_State* L);
    int GetString(lua_State* L);
    int SetRegionSize(lua_State* L);
    int GetRegionSize(lua_State* L);
    int EnableWordWrap(lua_State* L);
    int SetHorizontalSqueeze(lua_State* L);
    int ShowEditCursor(lua_State* L);
};
