#pragma once

// The TextWidget and TextEditWidget script classes.

#include "simlib/componentluaproxy.h"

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
