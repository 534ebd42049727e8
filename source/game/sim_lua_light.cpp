/*
 * Gives the script class Sim a method that samples the light at a point, by storing a checked
 * function in the class's global table. That table must exist first: if Sim is not a table,
 * nothing is added.
 */
#include "game/sim_lua_light.h"

#include "game/components/render/light.h"
#include "gamelib/sim_lua.h"
#include "simlib/sim.h"

#include <vector>

namespace
{
int SimGetLightAtPoint(lua_State* L)
{
    SimLuaProxy* proxy = LuaBinding<SimLuaProxy>::Check(L, 1);
    const Vector3 point(CheckFloat(L, 2), CheckFloat(L, 3), CheckFloat(L, 4));
    Sim* sim = proxy ? proxy->GetSim() : nullptr;
    // Without a Sim or its entities the script gets no value, not a level of 0.
    if (!sim || !sim->GetEntityManager())
        return 0;
    // The light component's own sampling, over the Sim's entities and ambient.
    std::vector<const Light*> scratch;
    const LightSample sample =
        SampleLightAtPoint(*sim->GetEntityManager(), point, sim->GetAmbientBrightness(), scratch);
    lua_pushnumber(L, sample.mIntensity);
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
    // Removes the Sim table, or whatever stood in its place.
    lua_pop(L, 1);
}
