/*
 * Forwards a script's text, keys and settings to a text-edit widget. Typed text goes to
 * OnTextInput and key presses to OnKeyDown, while SetString replaces the whole content and
 * GetString reads it back. Each method resolves the widget first and checks its arguments only
 * when there is one.
 */
#include "game/components/ui/texteditwidget_lua.h"

#include "game/components/ui/texteditwidget.h"

const char* const TextEditWidgetLuaProxy::ClassName = "TextEditWidget";
const BindingRow<TextEditWidgetLuaProxy> TextEditWidgetLuaProxy::Methods[] = {
    {"SetString", &TextEditWidgetLuaProxy::SetString, nullptr},
    {"OnTextInput", &TextEditWidgetLuaProxy::OnTextInput, nullptr},
    {"OnKeyUp", &TextEditWidgetLuaProxy::OnKeyUp, nullptr},
    {"OnKeyDown", &TextEditWidgetLuaProxy::OnKeyDown, nullptr},
    {"SetPassword", &TextEditWidgetLuaProxy::SetPassword, nullptr},
    {"SetAllowClipboardPaste", &TextEditWidgetLuaProxy::SetAllowClipboardPaste, nullptr},
    {"GetString", &TextEditWidgetLuaProxy::GetString, nullptr},
    {nullptr, nullptr, nullptr},
};

int TextEditWidgetLuaProxy::SetString(lua_State* L)
{
    if (TextEditWidget* widget = Resolve<TextEditWidget>(L))
    {
        size_t length = 0;
        // Lua ends its strings with a NUL beyond the reported length, which the widget's SetString
        // relies on.
        const char* text = luaL_checklstring(L, 1, &length);
        widget->SetString(text, length);
    }
    return 0;
}

int TextEditWidgetLuaProxy::OnTextInput(lua_State* L)
{
    if (TextEditWidget* widget = Resolve<TextEditWidget>(L))
    {
        size_t length = 0;
        const char* text = luaL_checklstring(L, 1, &length);
        widget->OnTextInput(text, length);
    }
    return 0;
}

int TextEditWidgetLuaProxy::OnKeyUp(lua_State* L)
{
    // A key release changes nothing in the field; the argument is still checked, so a script
    // passing something other than a number gets an error.
    if (Resolve<TextEditWidget>(L))
        luaL_checknumber(L, 1);
    return 0;
}

int TextEditWidgetLuaProxy::OnKeyDown(lua_State* L)
{
    // A key code no table row names does nothing, however large.
    if (TextEditWidget* widget = Resolve<TextEditWidget>(L))
        widget->OnKeyDown(CheckInt32(L, 1, -1));
    return 0;
}

int TextEditWidgetLuaProxy::SetPassword(lua_State* L)
{
    if (TextEditWidget* widget = Resolve<TextEditWidget>(L))
        widget->SetPassword(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int TextEditWidgetLuaProxy::SetAllowClipboardPaste(lua_State* L)
{
    // Governs later Ctrl+V presses only; text a script sends through OnTextInput is accepted
    // either way.
    if (TextEditWidget* widget = Resolve<TextEditWidget>(L))
        widget->SetAllowClipboardPaste(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int TextEditWidgetLuaProxy::GetString(lua_State* L)
{
    TextEditWidget* widget = Resolve<TextEditWidget>(L);
    if (!widget)
        return 0;
    // Lua makes its own copy, so later edits do not change the string the script holds.
    lua_pushstring(L, widget->GetString());
    return 1;
}
