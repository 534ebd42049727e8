/*
 * Lets Lua scripts set up a label. Each method resolves the proxy to its label, leaves without
 * reading the arguments if there is none, and otherwise converts them and makes one call on the
 * label. No method returns a value to the script.
 */
#include "game/components/ui/label_lua.h"

#include "game/components/ui/label.h"

const char* const LabelLuaProxy::ClassName = "Label";
const BindingRow<LabelLuaProxy> LabelLuaProxy::Methods[] = {
    {"Enable", &LabelLuaProxy::Enable, nullptr},
    {"SetText", &LabelLuaProxy::SetText, nullptr},
    {"SetFont", &LabelLuaProxy::SetFont, nullptr},
    {"SetFontSize", &LabelLuaProxy::SetFontSize, nullptr},
    {"SetPos", &LabelLuaProxy::SetPos, nullptr},
    {"SetColour", &LabelLuaProxy::SetColour, nullptr},
    {nullptr, nullptr, nullptr},
};

// Raises no error for a wrong argument: nil, a missing value and even the number 1, which Lua
// itself counts as true, hide the label.
int LabelLuaProxy::Enable(lua_State* L)
{
    Label* label = Resolve<Label>(L);
    if (!label)
        return 0;
    // Only the boolean true shows it.
    label->Enable(lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1));
    return 0;
}

int LabelLuaProxy::SetText(lua_State* L)
{
    Label* label = Resolve<Label>(L);
    if (!label)
        return 0;
    label->SetText(luaL_checkstring(L, 1));
    return 0;
}

int LabelLuaProxy::SetFont(lua_State* L)
{
    Label* label = Resolve<Label>(L);
    if (!label)
        return 0;
    label->SetFont(HashedString(luaL_checkstring(L, 1)));
    return 0;
}

int LabelLuaProxy::SetFontSize(lua_State* L)
{
    Label* label = Resolve<Label>(L);
    if (!label)
        return 0;
    label->SetFontSize(CheckFloat(L, 1));
    return 0;
}

int LabelLuaProxy::SetPos(lua_State* L)
{
    Label* label = Resolve<Label>(L);
    if (!label)
        return 0;
    label->SetPos(CheckVector3<Vector3>(L, 1));
    return 0;
}

int LabelLuaProxy::SetColour(lua_State* L)
{
    Label* label = Resolve<Label>(L);
    if (!label)
        return 0;
    // Read one by one because C++ does not fix the order in which the arguments of a call are
    // evaluated.
    const float r = CheckFloat(L, 1);
    const float g = CheckFloat(L, 2);
    const float b = CheckFloat(L, 3);
    label->SetColour(r, g, b);
    return 0;
}
