/*
 * Lets Lua scripts drive a text widget. A script call reaches a proxy method through the Methods
 * table; the method resolves the proxy to its TextWidget, reads its arguments from the Lua stack
 * and forwards them. Font, colour and size go through the widget, while the string, region,
 * anchors, wrapping, squeeze and edit cursor go straight to its text node. Setters return no Lua
 * values and do nothing, not even check their arguments, when the widget or the node they need is
 * null.
 */
#include "game/components/ui/textwidget_lua.h"

#include "game/components/ui/textwidget.h"
#include "renderlib/text/textnode.h"

namespace
{
// Folds two cases into one null: no widget, and a widget without a node. The getters don't use it,
// because they answer differently in those two cases.
TextNode* ResolveNode(TextWidgetLuaProxy& proxy, lua_State* L)
{
    TextWidget* widget = proxy.Resolve<TextWidget>(L);
    return widget ? widget->GetNode() : nullptr;
}
} // namespace

const char* const TextWidgetLuaProxy::ClassName = "TextWidget";
// The all-null row closes the table, so new bindings go above it.
const BindingRow<TextWidgetLuaProxy> TextWidgetLuaProxy::Methods[] = {
    {"SetFont", &TextWidgetLuaProxy::SetFont, nullptr},
    {"SetVAnchor", &TextWidgetLuaProxy::SetVAnchor, nullptr},
    {"SetHAnchor", &TextWidgetLuaProxy::SetHAnchor, nullptr},
    {"SetColour", &TextWidgetLuaProxy::SetColour, nullptr},
    {"SetSize", &TextWidgetLuaProxy::SetSize, nullptr},
    {"SetString", &TextWidgetLuaProxy::SetString, nullptr},
    {"GetString", &TextWidgetLuaProxy::GetString, nullptr},
    {"SetRegionSize", &TextWidgetLuaProxy::SetRegionSize, nullptr},
    {"GetRegionSize", &TextWidgetLuaProxy::GetRegionSize, nullptr},
    {"EnableWordWrap", &TextWidgetLuaProxy::EnableWordWrap, nullptr},
    {"SetHorizontalSqueeze", &TextWidgetLuaProxy::SetHorizontalSqueeze, nullptr},
    {"ShowEditCursor", &TextWidgetLuaProxy::ShowEditCursor, nullptr},
    {nullptr, nullptr, nullptr},
};

int TextWidgetLuaProxy::SetFont(lua_State* L)
{
    // An alias that is not registered is refused (logged) by the widget.
    if (TextWidget* widget = Resolve<TextWidget>(L))
        widget->SetFont(luaL_checkstring(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetVAnchor(lua_State* L)
{
    // Anchors 0 to 3 are taken; any other integer leaves the anchor as it was.
    if (TextNode* node = ResolveNode(*this, L))
        if (const int anchor = CheckInt32(L, 1, -1); anchor >= 0 && anchor <= 3)
            node->SetVAnchor(anchor);
    return 0;
}

// The fallback -1 lies outside 0 to 3, so a call that ends up with it changes nothing, the same as
// for the vertical anchor.
int TextWidgetLuaProxy::SetHAnchor(lua_State* L)
{
    if (TextNode* node = ResolveNode(*this, L))
        if (const int anchor = CheckInt32(L, 1, -1); anchor >= 0 && anchor <= 3)
            node->SetHAnchor(anchor);
    return 0;
}

int TextWidgetLuaProxy::SetColour(lua_State* L)
{
    TextWidget* widget = Resolve<TextWidget>(L);
    if (!widget)
        return 0;
    // Braced initialisation evaluates left to right, so arguments 1 to 4 are read in that order.
    widget->SetColour(PackedColour{CheckTruncatedColourByte(L, 1), CheckTruncatedColourByte(L, 2),
                                   CheckTruncatedColourByte(L, 3), CheckTruncatedColourByte(L, 4)});
    return 0;
}

int TextWidgetLuaProxy::SetSize(lua_State* L)
{
    if (TextWidget* widget = Resolve<TextWidget>(L))
        widget->SetSize(CheckFloat(L, 1));
    return 0;
}

int TextWidgetLuaProxy::SetString(lua_State* L)
{
    if (TextNode* node = ResolveNode(*this, L))
    {
        // The length comes from Lua rather than from a terminator, so a string with a zero byte
        // inside keeps all its bytes: "a\0b" arrives as 3. A wrong argument raises its Lua error
        // before the std::string exists.
        size_t length = 0;
        const char* text = luaL_checklstring(L, 1, &length);
        node->SetString(std::string(text, length));
    }
    return 0;
}

int TextWidgetLuaProxy::GetString(lua_State* L)
{
    TextWidget* widget = Resolve<TextWidget>(L);
    if (!widget)
        return 0;
    // A widget without a node answers with an empty string, while an unresolved widget returns no
    // value, which a script reads as nil.
    const TextNode* node = widget->GetNode();
    if (node)
        lua_pushlstring(L, node->GetString().data(), node->GetString().size());
    else
        lua_pushstring(L, "");
    return 1;
}

int TextWidgetLuaProxy::SetRegionSize(lua_State* L)
{
    if (TextNode* node = ResolveNode(*this, L))
        node->SetRegionSize(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

int TextWidgetLuaProxy::GetRegionSize(lua_State* L)
{
    TextWidget* widget = Resolve<TextWidget>(L);
    if (!widget)
        return 0;
    // Starting from zero means a widget without a node still returns two numbers, 0 and 0.
    float width = 0.0f, height = 0.0f;
    if (TextNode* node = widget->GetNode())
        node->GetRegionSize(width, height);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    return 2;
}

int TextWidgetLuaProxy::EnableWordWrap(lua_State* L)
{
    if (TextNode* node = ResolveNode(*this, L))
        node->EnableWordWrap(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int TextWidgetLuaProxy::SetHorizontalSqueeze(lua_State* L)
{
    if (TextNode* node = ResolveNode(*this, L))
        node->SetHorizontalSqueeze(CheckFloat(L, 1));
    return 0;
}

int TextWidgetLuaProxy::ShowEditCursor(lua_State* L)
{
    if (TextNode* node = ResolveNode(*this, L))
        node->ShowEditCursor(luaL_checkboolean(L, 1) != 0);
    return 0;
}
