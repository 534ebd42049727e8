/*
 * Declares the Lua proxy for the map simulation: the Methods table pairs script names with members
 * that read the Lua stack and return how many results they pushed.
 */
#pragma once

// The MapGenSim script class.

#include "simlib/component_lua.h"

struct MapGenSimLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName; // "MapGenSim"
    static const BindingRow<MapGenSimLuaProxy> Methods[];

    int CreateWorld(lua_State* L);
    int DestroyWorld(lua_State* L);
    int UpdateSim(lua_State* L);
    int CreateCircle(lua_State* L);
    int CreateBox(lua_State* L);
    int CreateConstraint(lua_State* L);
    int GetNodePosition(lua_State* L);
    int GetMinimumRadius(lua_State* L);
};
