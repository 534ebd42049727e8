/*
 * Lets scripts read and change a light through a proxy. A call first resolves the Light behind the
 * proxy; if there is none it returns no values, so a getter then gives the script nothing rather
 * than a default, and a setter does not even look at its arguments. Otherwise the arguments are
 * converted and handed to Light's own setters, which keep the calculated radius in step. The
 * number a method returns is the count of values it pushed for the script.
 */
#include "game/components/render/light_lua.h"

#include "game/components/render/light.h"

#include <cmath>

const char* const LightLuaProxy::ClassName = "Light";
// The all-null row ends the table, so new rows go above it.
const BindingRow<LightLuaProxy> LightLuaProxy::Methods[] = {
    {"Enable", &LightLuaProxy::Enable, nullptr},
    {"IsEnabled", &LightLuaProxy::IsEnabled, nullptr},
    {"SetRadius", &LightLuaProxy::SetRadius, nullptr},
    {"GetRadius", &LightLuaProxy::GetRadius, nullptr},
    {"GetCalculatedRadius", &LightLuaProxy::GetCalculatedRadius, nullptr},
    {"SetFalloff", &LightLuaProxy::SetFalloff, nullptr},
    {"GetFalloff", &LightLuaProxy::GetFalloff, nullptr},
    {"SetIntensity", &LightLuaProxy::SetIntensity, nullptr},
    {"GetIntensity", &LightLuaProxy::GetIntensity, nullptr},
    {"SetColour", &LightLuaProxy::SetColour, nullptr},
    {"GetColour", &LightLuaProxy::GetColour, nullptr},
    {"SetDisableOnSceneRemoval", &LightLuaProxy::SetDisableOnSceneRemoval, nullptr},
    {"GetDisableOnSceneRemoval", &LightLuaProxy::GetDisableOnSceneRemoval, nullptr},
    {"SetLightType", &LightLuaProxy::SetLightType, nullptr},
    {"SetLightLayer", &LightLuaProxy::SetLightLayer, nullptr},
    {nullptr, nullptr, nullptr},
};

int LightLuaProxy::Enable(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    // Going through SetEnabled keeps the entity's tag in step with the flag.
    light->SetEnabled(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int LightLuaProxy::IsEnabled(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    lua_pushboolean(L, light->IsEnabled());
    return 1;
}

int LightLuaProxy::SetRadius(lua_State* L)
{
    if (Light* light = Resolve<Light>(L))
        light->SetRadius(CheckFloat(L, 1));
    return 0;
}

int LightLuaProxy::GetRadius(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    lua_pushnumber(L, light->GetRadius());
    return 1;
}

int LightLuaProxy::GetCalculatedRadius(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    // Light derives this value itself, so it can be read here but there is no script call that
    // sets it.
    lua_pushnumber(L, light->GetCalculatedRadius());
    return 1;
}

int LightLuaProxy::SetFalloff(lua_State* L)
{
    if (Light* light = Resolve<Light>(L))
        light->SetFalloff(CheckFloat(L, 1));
    return 0;
}

int LightLuaProxy::GetFalloff(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    lua_pushnumber(L, light->GetFalloff());
    return 1;
}

int LightLuaProxy::SetIntensity(lua_State* L)
{
    if (Light* light = Resolve<Light>(L))
        light->SetIntensity(CheckFloat(L, 1));
    return 0;
}

int LightLuaProxy::GetIntensity(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    lua_pushnumber(L, light->GetIntensity());
    return 1;
}

int LightLuaProxy::SetColour(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    uint8_t bytes[3];
    // A channel of 0 to 1 is scaled to a byte, with a half added so that a truncating conversion
    // rounds to the nearest: 0.5 gives 127.5 + 0.5 = 128.
    for (int i = 0; i < 3; ++i)
        bytes[i] = ScriptNumberLowByte(static_cast<double>(CheckFloat(L, i + 1) * 255.0f + 0.5f));
    // Scripts give no alpha, so it is fixed at 255. One call with the whole colour also means one
    // recalculation of the radius.
    light->SetColour(PackedColour(bytes[0], bytes[1], bytes[2], 255));
    return 0;
}

int LightLuaProxy::GetColour(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    const PackedColour c = light->GetColour();
    // The channels come back from bytes, so a value can differ slightly from the one set: 0.5
    // stored as 128 reads as about 0.502.
    lua_pushnumber(L, c.r / 255.0f);
    lua_pushnumber(L, c.g / 255.0f);
    lua_pushnumber(L, c.b / 255.0f);
    return 3;
}

int LightLuaProxy::SetDisableOnSceneRemoval(lua_State* L)
{
    if (Light* light = Resolve<Light>(L))
        light->SetDisableOnSceneRemoval(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int LightLuaProxy::GetDisableOnSceneRemoval(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    lua_pushboolean(L, light->GetDisableOnSceneRemoval());
    return 1;
}

int LightLuaProxy::SetLightType(lua_State* L)
{
    if (Light* light = Resolve<Light>(L))
        light->SetLightType(ScriptNumberLowByte(luaL_checknumber(L, 1)));
    // A number other than 0, 1 or 2 raises no error here; the light simply drops out of drawing
    // and sampling.
    return 0;
}

int LightLuaProxy::SetLightLayer(lua_State* L)
{
    // The layer is a single byte. It matters where adding and multiplying lights meet, since the
    // sampling takes them in layer order.
    if (Light* light = Resolve<Light>(L))
        light->SetLayer(ScriptNumberLowByte(luaL_checknumber(L, 1)));
    return 0;
}
