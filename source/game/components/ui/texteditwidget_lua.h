/*
 * Exposes a text-edit widget to Lua, with methods to forward typed text and keys to it; only
 * GetString hands a result back.
 */
#pragma once

// The TextEditWidget script class.

#include "simlib/component_lua.h"

struct TextEditWidgetLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<TextEditWidgetLuaProxy> Methods[];

    int SetString(lua_State* L);
    int OnTextInput(lua_State* L);
    int OnKeyUp(lua_State* L);
    int OnKeyDown(lua_State* L);
    int SetPassword(lua_State* L);
    int SetAllowClipboardPaste(lua_State* L);
    int GetString(lua_State* L);
};
