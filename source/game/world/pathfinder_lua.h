#pragma once

// The Pathfinder script class. Points are three numbers x, y, z (y unused);
// searches take an optional options table {ignorecreep = b, ignorewalls = b},
// its keys in any case.

#include "simlib/component_lua.h"

struct PathfinderLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<PathfinderLuaProxy> Methods[];
    // A first argument that is not a Pathfinder object raises "Bad argument
    // supplied.".
    static constexpr bool kBadArgumentSelf = true;

    int IsClear(lua_State* L);
    int AddWall(lua_State* L);
    int RemoveWall(lua_State* L);
    int HasWall(lua_State* L);
    int SubmitSearch(lua_State* L);
    int GetSearchStatus(lua_State* L);
    int GetSearchResult(lua_State* L);
    int KillSearch(lua_State* L);
    int GetPathTileIndexFromPoint(lua_State* L);
    int LogPathNodeFromPoint(lua_State* L);
};
