#pragma once

// Sim script class: the product's light sampling, which the Sim class of the
// library does not know. Its handlers follow the Sim's scheme (see
// gamelib/sim_lua.h) in the product's own file.

struct lua_State;

// Adds Sim.GetLightAtPoint(x, y, z), the light level at the point, to the
// registered Sim class; called after the component classes.
void AddSimLightMethods(lua_State* L);
