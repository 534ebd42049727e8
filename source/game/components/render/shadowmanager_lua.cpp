/*
 * Lets scripts pick the blob shadow texture and ask for static shadows. Each handler resolves the
 * manager behind the proxy, forwards the call and hands no value back to Lua.
 */
#include "game/components/render/shadowmanager_lua.h"

#include "game/components/render/shadowcomponent.h"

const char* const ShadowManagerLuaProxy::ClassName = "ShadowManager";
const BindingRow<ShadowManagerLuaProxy> ShadowManagerLuaProxy::Methods[] = {
    {"SetTexture", &ShadowManagerLuaProxy::SetTexture, nullptr},
    {"GenerateStaticShadows", &ShadowManagerLuaProxy::GenerateStaticShadows, nullptr},
    {nullptr, nullptr, nullptr},
};

int ShadowManagerLuaProxy::SetTexture(lua_State* L)
{
    // Without a manager the argument is not even checked; with one, luaL_checkstring raises a Lua
    // error for anything but a string or number.
    if (ShadowManager* manager = Resolve<ShadowManager>(L))
        manager->SetTexture(luaL_checkstring(L, 1));
    return 0;
}

int ShadowManagerLuaProxy::GenerateStaticShadows(lua_State* L)
{
    if (ShadowManager* manager = Resolve<ShadowManager>(L))
        manager->GenerateStaticShadows();
    return 0;
}
