/*
 * Binds the shadow components to Lua with one proxy and one method table per script class. Each
 * handler resolves its component, does nothing when that gives null, and otherwise forwards the
 * arguments; none returns a value to the script.
 */
#include "game/components/render/shadow_lua.h"

#include "game/components/render/shadowcomponent.h"

const char* const ShadowManagerLuaProxy::ClassName = "ShadowManager";
const BindingRow<ShadowManagerLuaProxy> ShadowManagerLuaProxy::Methods[] = {
    {"SetTexture", &ShadowManagerLuaProxy::SetTexture, nullptr},
    {"GenerateStaticShadows", &ShadowManagerLuaProxy::GenerateStaticShadows, nullptr},
    {nullptr, nullptr, nullptr},
};

int ShadowManagerLuaProxy::SetTexture(lua_State* L)
{
    if (ShadowManager* manager = Resolve<ShadowManager>(L))
        manager->SetTexture(luaL_checkstring(L, 1));
    return 0;
}

// Takes a snapshot: the manager builds the static buffer from the shadows present at this call, so
// later moves or size changes show only after another call.
int ShadowManagerLuaProxy::GenerateStaticShadows(lua_State* L)
{
    if (ShadowManager* manager = Resolve<ShadowManager>(L))
        manager->GenerateStaticShadows();
    return 0;
}

const char* const StaticShadowLuaProxy::ClassName = "StaticShadow";
// Ends in a null row like the other tables here, because the header gives the array no size.
const BindingRow<StaticShadowLuaProxy> StaticShadowLuaProxy::Methods[] = {
    {"SetSize", &StaticShadowLuaProxy::SetSize, nullptr},
    {nullptr, nullptr, nullptr},
};

int StaticShadowLuaProxy::SetSize(lua_State* L)
{
    if (StaticShadow* shadow = Resolve<StaticShadow>(L))
        shadow->SetSize(CheckFloat(L, 1), CheckFloat(L, 2));
    return 0;
}

const char* const DynamicShadowLuaProxy::ClassName = "DynamicShadow";
const BindingRow<DynamicShadowLuaProxy> DynamicShadowLuaProxy::Methods[] = {
    {"SetSize", &DynamicShadowLuaProxy::SetSize, nullptr},
    {"Enable", &DynamicShadowLuaProxy::Enable, nullptr},
    {nullptr, nullptr, nullptr},
};

int DynamicShadowLuaProxy::SetSize(lua_State* L)
{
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

const char* const SplatManagerLuaProxy::ClassName = "SplatManager";
// Holds just the end row, so code that walks the table stops at once.
const BindingRow<SplatManagerLuaProxy> SplatManagerLuaProxy::Methods[] = {
    {nullptr, nullptr, nullptr},
};
