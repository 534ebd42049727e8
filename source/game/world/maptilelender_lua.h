#pragma once

// Lets the main state's WorldSim work on the tile map of a live Map entity.

struct lua_State;
class SimHost;

// Gives the state's WorldSim a lender of Map grids: SetTileMap then takes a
// Map object, or the light userdata a live Map's GetTileMap pushed, and the
// WorldSim forgets the grid once that Map has gone.
void LendMapsToWorldSim(lua_State* L, SimHost& sim);
