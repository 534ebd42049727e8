/*
 * Lets scripts set the icon, offset, priority and enabled state of a MiniMapEntity; each method
 * resolves the component, then checks its arguments and passes them on, returning no values.
 */
#include "game/world/minimapentity_lua.h"

#include "game/world/minimapcomponent.h"

// Declares icon in the calling function and makes that function return 0 when nothing resolves;
// the caller's semicolon ends that return.
#define ICON_OR_RETURN()                                                                                               \
    MiniMapEntity* icon = Resolve<MiniMapEntity>(L);                                                                   \
    if (!icon)                                                                                                         \
    return 0

const char* const MiniMapEntityLuaProxy::ClassName = "MiniMapEntity";
const BindingRow<MiniMapEntityLuaProxy> MiniMapEntityLuaProxy::Methods[] = {
    {"SetIcon", &MiniMapEntityLuaProxy::SetIcon, nullptr},
    {"SetIconOffset", &MiniMapEntityLuaProxy::SetIconOffset, nullptr},
    {"SetPriority", &MiniMapEntityLuaProxy::SetPriority, nullptr},
    {"SetEnabled", &MiniMapEntityLuaProxy::SetEnabled, nullptr},
    {nullptr, nullptr, nullptr},
};

int MiniMapEntityLuaProxy::SetIcon(lua_State* L)
{
    ICON_OR_RETURN();
    icon->SetIcon(HashedString(luaL_checkstring(L, 1)));
    return 0;
}

int MiniMapEntityLuaProxy::SetIconOffset(lua_State* L)
{
    ICON_OR_RETURN();
    // Both numbers are read before the component is touched, so a bad y cannot leave a new x
    // beside the old y.
    const float x = CheckFloat(L, 1), y = CheckFloat(L, 2);
    icon->SetIconOffset(x, y);
    return 0;
}

int MiniMapEntityLuaProxy::SetPriority(lua_State* L)
{
    ICON_OR_RETURN();
    icon->SetPriority(CheckInt32(L, 1, 0));
    return 0;
}

int MiniMapEntityLuaProxy::SetEnabled(lua_State* L)
{
    ICON_OR_RETURN();
    icon->SetEnabled(CheckBoolean(L, 1));
    return 0;
}
