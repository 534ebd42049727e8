/*
 * Gives scripts access to a LightWatcher: its state, the time since it last switched, its
 * thresholds and the light it last stored. Nothing here samples the light; the getters read what
 * the watcher already holds, and the two time queries add the Sim's current time. A call that
 * finds no watcher returns no values.
 */
#include "game/components/render/lightwatcher_lua.h"

#include "game/components/render/light.h"
#include "simlib/simhost.h"
#include "simlib/simtime.h"

#include <cmath>

namespace
{
// The seconds since the watcher's last switch, at the Sim's time now.
const SimTime& SimNow(const ComponentLuaProxy& proxy)
{
    // The function returns a reference, so the fallback for a proxy without a Sim has to outlive
    // the call; a static does.
    static const SimTime zero;
    return proxy.mSim ? proxy.mSim->GetSimTime() : zero;
}
} // namespace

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
    // The time is worked out at the call from the Sim's time, so it is current even between two
    // samples.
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
    // In the dark there is no angle to give, so the script gets no value, just as with no watcher.
    if (!w || !w->IsInLight())
        return 0;
    const Vector3& d = w->GetLightDirection();
    // The angle lies in the x-z plane and ignores y. Dividing the radians by pi/180 gives degrees
    // from -180 to 180: a direction of (1, 0, 0) gives 0 and (0, 0, 1) gives 90.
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
