/*
 * Exposes a label to Lua through setters that read their arguments from the stack and return no
 * results.
 */
#pragma once

// The Label script class.

#include "simlib/component_lua.h"

struct LabelLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<LabelLuaProxy> Methods[];

    int Enable(lua_State* L);
    int SetText(lua_State* L);
    int SetFont(lua_State* L);
    int SetFontSize(lua_State* L);
    int SetPos(lua_State* L);
    int SetColour(lua_State* L);
};
