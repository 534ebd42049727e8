/*
 * Gives scripts a SetSize call that passes width and height to the shadow behind the proxy.
 */
#include "game/components/render/staticshadow_lua.h"

#include "game/components/render/shadowcomponent.h"

const char* const StaticShadowLuaProxy::ClassName = "StaticShadow";
const BindingRow<StaticShadowLuaProxy> StaticShadowLuaProxy::Methods[] = {
    {"SetSize", &StaticShadowLuaProxy::SetSize, nullptr},
    {nullptr, nullptr, nullptr},
};

int StaticShadowLuaProxy::SetSize(lua_State* L)
{
    // Neither number is read when no shadow resolves.
    if (StaticShadow* shadow = Resolve<StaticShadow>(L))
        shadow->SetSize(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}
