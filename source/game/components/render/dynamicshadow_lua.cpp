/*
 * Passes a script's size and on/off setting to the entity's DynamicShadow, reading the arguments
 * only once the shadow has been resolved.
 */
#include "game/components/render/dynamicshadow_lua.h"

#include "game/components/render/shadowcomponent.h"

const char* const DynamicShadowLuaProxy::ClassName = "DynamicShadow";
const BindingRow<DynamicShadowLuaProxy> DynamicShadowLuaProxy::Methods[] = {
    {"SetSize", &DynamicShadowLuaProxy::SetSize, nullptr},
    {"Enable", &DynamicShadowLuaProxy::Enable, nullptr},
    {nullptr, nullptr, nullptr},
};

int DynamicShadowLuaProxy::SetSize(lua_State* L)
{
    // Both values are read before SetSize runs, so a refused one leaves the shadow's size as it
    // was.
    if (DynamicShadow* shadow = Resolve<DynamicShadow>(L))
        shadow->SetSize(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

int DynamicShadowLuaProxy::Enable(lua_State* L)
{
    if (DynamicShadow* shadow = Resolve<DynamicShadow>(L))
        shadow->Enable(luaL_checkboolean(L, 1) != 0);
    return 0;
}
