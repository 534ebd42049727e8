#include "game/sim_lua_light.h"

#include "game/wildlornsim.h"
#include "gamelib/sim_lua.h"

namespace
{
int SimGetLightAtPoint(lua_State* L)
{
    SimLuaProxy* proxy = LuaBinding<SimLuaProxy>::Check(L, 1);
    const Vector3 point(CheckFloat(L, 2), CheckFloat(L, 3), CheckFloat(L, 4));
    WildlornSim* sim = proxy ? dynamic_cast<WildlornSim*>(proxy->GetSim()) : nullptr;
    if (!sim)
        return 0;
    lua_pushnumber(L, sim->GetLightAtPoint(point).mIntensity);
    return 1;
}
} // namespace

void AddSimLightMethods(lua_State* L)
{
    lua_getglobal(L, "Sim");
    if (lua_istable(L, -1))
    {
        LuaBindingDetail::PushCheckedFunction(L, &SimGetLightAtPoint, "Sim", "GetLightAtPoint");
        lua_setfield(L, -2, "GetLightAtPoint");
    }
    lua_pop(L, 1);
}
