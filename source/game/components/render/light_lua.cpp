#include "game/components/render/light_lua.h"

#include "game/components/render/light.h"
#include "gamelib/sim_lua.h"
#include "simlib/sim.h"

#include <cmath>

namespace
{
float CheckFloat(lua_State* L, int index)
{
    return static_cast<float>(luaL_checknumber(L, index));
}

// The seconds since the watcher's last switch, at the Sim's time now.
const SimTime& SimNow(const ComponentLuaProxy& proxy)
{
    static const SimTime zero;
    return proxy.mSim ? proxy.mSim->GetSimTime() : zero;
}
} // namespace

uint8_t ScriptNumberLowByte(double value)
{
    // Converting a value beyond the integer's range is undefined: such a
    // number, and one that is not a number at all, gives 0.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

const char* const LightLuaProxy::ClassName = "Light";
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
    for (int i = 0; i < 3; ++i)
        bytes[i] = ScriptNumberLowByte(static_cast<double>(CheckFloat(L, i + 1) * 255.0f + 0.5f));
    light->SetColour(PackedColour(bytes[0], bytes[1], bytes[2], 255));
    return 0;
}

int LightLuaProxy::GetColour(lua_State* L)
{
    Light* light = Resolve<Light>(L);
    if (!light)
        return 0;
    const PackedColour c = light->GetColour();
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
    return 0;
}

int LightLuaProxy::SetLightLayer(lua_State* L)
{
    if (Light* light = Resolve<Light>(L))
        light->SetLayer(ScriptNumberLowByte(luaL_checknumber(L, 1)));
    return 0;
}

const char* const LightWatcherLuaProxy::ClassName = "LightWatcher";
const BindingRow<LightWatcherLuaProxy> LightWatcherLuaProxy::Methods[] = {
    {"IsInLight", &LightWatcherLuaProxy::IsInLight, nullptr},
    {"GetTimeInLight", &LightWatcherLuaProxy::GetTimeInLight, nullptr},
    {"GetTimeInDark", &LightWatcherLuaProxy::GetTimeInDark, nullptr},
    {"SetLightThresh", &LightWatcherLuaProxy::SetLightThresh, nullptr},
    {"SetDarkThresh", &LightWatcherLuaProxy::SetDarkThresh, nullptr},
    {"GetLightAngle", &LightWatcherLuaProxy::GetLightAngle, nullptr},
    {"GetLightValue", &LightWatcherLuaProxy::GetLightValue, nullptr},
    {nullptr, nullptr, nullptr},
};

int LightWatcherLuaProxy::IsInLight(lua_State* L)
{
    LightWatcher* w = Resolve<LightWatcher>(L);
    if (!w)
        return 0;
    lua_pushboolean(L, w->IsInLight());
    return 1;
}

int LightWatcherLuaProxy::GetTimeInLight(lua_State* L)
{
    LightWatcher* w = Resolve<LightWatcher>(L);
    if (!w)
        return 0;
    lua_pushnumber(L, w->GetTimeInLight(SimNow(*this)));
    return 1;
}

int LightWatcherLuaProxy::GetTimeInDark(lua_State* L)
{
    LightWatcher* w = Resolve<LightWatcher>(L);
    if (!w)
        return 0;
    lua_pushnumber(L, w->GetTimeInDark(SimNow(*this)));
    return 1;
}

int LightWatcherLuaProxy::SetLightThresh(lua_State* L)
{
    if (LightWatcher* w = Resolve<LightWatcher>(L))
        w->SetLightThreshold(CheckFloat(L, 1));
    return 0;
}

int LightWatcherLuaProxy::SetDarkThresh(lua_State* L)
{
    if (LightWatcher* w = Resolve<LightWatcher>(L))
        w->SetDarkThreshold(CheckFloat(L, 1));
    return 0;
}

int LightWatcherLuaProxy::GetLightAngle(lua_State* L)
{
    LightWatcher* w = Resolve<LightWatcher>(L);
    if (!w || !w->IsInLight())
        return 0;
    const Vector3& d = w->GetLightDirection();
    lua_pushnumber(L, std::atan2(d.z, d.x) / 0.017453292f);
    return 1;
}

int LightWatcherLuaProxy::GetLightValue(lua_State* L)
{
    LightWatcher* w = Resolve<LightWatcher>(L);
    if (!w)
        return 0;
    lua_pushnumber(L, w->GetLightValue());
    return 1;
}

int SimGetLightAtPoint(lua_State* L)
{
    SimLuaProxy* proxy = LuaBinding<SimLuaProxy>::Check(L, 1);
    const Vector3 point(CheckFloat(L, 2), CheckFloat(L, 3), CheckFloat(L, 4));
    Sim* sim = proxy ? proxy->GetSim() : nullptr;
    if (!sim || !sim->GetEntityManager())
        return 0;
    std::vector<const Light*> scratch;
    lua_pushnumber(
        L, SampleLightAtPoint(*sim->GetEntityManager(), point, sim->GetAmbientBrightness(), scratch).mIntensity);
    return 1;
}
