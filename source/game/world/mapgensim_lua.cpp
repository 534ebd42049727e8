/*
 * Lets Lua scripts drive a MapGenSim component. Each simulation method resolves the component,
 * checks its arguments, calls it and pushes any result; when Resolve gives null it returns no
 * values. A bad argument, a missing world or a full one becomes a script error, so the component's
 * -1 never reaches a script.
 */
#include "game/world/mapgensim_lua.h"

#include "game/world/mapgensim.h"
#include "worldgenlib/worldsimactual_lua.h"

#include <cmath>

namespace
{
float CheckCoordinate(lua_State* L, int index)
{
    const double v = luaL_checknumber(L, index);
    // Tested as a double, before narrowing: 1e300 is finite here but does not fit a float.
    luaL_argcheck(L, std::isfinite(v) && std::fabs(v) < 1.0e9, index, "coordinate must be a finite number");
    return static_cast<float>(v);
}

// A body number this component handed out (truncated), or a script error.
int32_t CheckBody(lua_State* L, int index, const MapGenSim& sim)
{
    // After truncation 2.9 names body 2 and -0.5 names body 0. NaN fails both comparisons and
    // raises the error.
    const double v = std::trunc(luaL_checknumber(L, index));
    luaL_argcheck(L, v >= 0.0 && v < sim.GetBodyCount(), index, "no body of that number");
    return static_cast<int32_t>(v);
}

// luaL_error does not return, so callers get the component back only when it has a world.
MapGenSim& RequireWorld(lua_State* L, MapGenSim& sim)
{
    if (!sim.HasWorld())
        luaL_error(L, "MapGenSim: no world (CreateWorld first)");
    return sim;
}

int PushBody(lua_State* L, MapGenSim& sim, float x, float y, int32_t kind)
{
    // The world is checked here and the coordinates by the callers, so a negative result can only
    // mean the ceiling was reached.
    const int32_t body = RequireWorld(L, sim).CreateBody(x, y, kind);
    if (body < 0)
        return luaL_error(L, "MapGenSim: no more bodies (at most %d)", int(MapGenSim::kMaxBodies));
    lua_pushinteger(L, body);
    return 1;
}
} // namespace

const char* const MapGenSimLuaProxy::ClassName = "MapGenSim";
const BindingRow<MapGenSimLuaProxy> MapGenSimLuaProxy::Methods[] = {
    {"CreateWorld", &MapGenSimLuaProxy::CreateWorld, nullptr},
    {"DestroyWorld", &MapGenSimLuaProxy::DestroyWorld, nullptr},
    {"UpdateSim", &MapGenSimLuaProxy::UpdateSim, nullptr},
    {"CreateCircle", &MapGenSimLuaProxy::CreateCircle, nullptr},
    {"CreateBox", &MapGenSimLuaProxy::CreateBox, nullptr},
    {"CreateConstraint", &MapGenSimLuaProxy::CreateConstraint, nullptr},
    {"GetNodePosition", &MapGenSimLuaProxy::GetNodePosition, nullptr},
    {"GetMinimumRadius", &MapGenSimLuaProxy::GetMinimumRadius, nullptr},
    {nullptr, nullptr, nullptr},
};

int MapGenSimLuaProxy::CreateWorld(lua_State* L)
{
    if (MapGenSim* sim = Resolve<MapGenSim>(L))
        sim->CreateWorld();
    return 0;
}

int MapGenSimLuaProxy::DestroyWorld(lua_State* L)
{
    if (MapGenSim* sim = Resolve<MapGenSim>(L))
        sim->DestroyWorld();
    return 0;
}

int MapGenSimLuaProxy::UpdateSim(lua_State* L)
{
    // Asks for 0.2 s, but Update takes at most one step of 1/60 s. Scripts settle a cluster by
    // calling repeatedly: 60 calls advance it by one second.
    if (MapGenSim* sim = Resolve<MapGenSim>(L))
        sim->Update(200000.0f);
    return 0;
}

// Makes a body of kind 0, to which CreateBody gives the triangle shape. The third argument must
// still be a number.
int MapGenSimLuaProxy::CreateCircle(lua_State* L)
{
    MapGenSim* sim = Resolve<MapGenSim>(L);
    if (!sim)
        return 0;
    const float x = CheckCoordinate(L, 1);
    const float y = CheckCoordinate(L, 2);
    luaL_checknumber(L, 3); // the radius: read, not used
    return PushBody(L, *sim, x, y, 0);
}

// The box is 2 by 2 units whatever size is passed.
int MapGenSimLuaProxy::CreateBox(lua_State* L)
{
    MapGenSim* sim = Resolve<MapGenSim>(L);
    if (!sim)
        return 0;
    const float x = CheckCoordinate(L, 1);
    const float y = CheckCoordinate(L, 2);
    luaL_checknumber(L, 3); // width and height: read, not used
    luaL_checknumber(L, 4);
    return PushBody(L, *sim, x, y, 1);
}

int MapGenSimLuaProxy::CreateConstraint(lua_State* L)
{
    MapGenSim* sim = Resolve<MapGenSim>(L);
    if (!sim)
        return 0;
    // Comes before CheckBody, which without a world would count no bodies and complain about the
    // number instead.
    RequireWorld(L, *sim);
    const int32_t a = CheckBody(L, 1, *sim);
    const int32_t b = CheckBody(L, 2, *sim);
    luaL_argcheck(L, a != b, 2, "a body cannot be tied to itself");
    const int32_t constraint = sim->CreateConstraint(a, b);
    // World, numbers and self-tie are ruled out above, which leaves the ceiling as the only cause.
    if (constraint < 0)
        return luaL_error(L, "MapGenSim: no more constraints (at most %d)", int(MapGenSim::kMaxConstraints));
    lua_pushinteger(L, constraint);
    return 1;
}

int MapGenSimLuaProxy::GetNodePosition(lua_State* L)
{
    MapGenSim* sim = Resolve<MapGenSim>(L);
    if (!sim)
        return 0;
    RequireWorld(L, *sim);
    float x = 0.0f, y = 0.0f;
    // CheckBody raises an error for an unknown number, so the result needs no test.
    sim->GetNodePosition(CheckBody(L, 1, *sim), x, y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

// Does not resolve the component, so it needs no world.
int MapGenSimLuaProxy::GetMinimumRadius(lua_State* L)
{
    // Static: the same answer as the generation state's getminimumradius.
    return LuaGetMinimumRadius(L);
}
