/*
 * Declares the proxies through which Lua reaches the flooding components; each pairs a script
 * class name with a table of callable methods, and each method takes the Lua state and returns its
 * number of results.
 */
#pragma once

// The Flooding, FloodingEntity and FloodingBlockerEntity script classes.
// Points are three numbers x, y, z of which x and z are used.

#include "game/world/mapoverlay_lua.h"
#include "simlib/component_lua.h"

// A forward declaration is enough here, as the bodies that use the class are in the .cpp, which
// includes its header.
class Flooding;

struct FloodingLuaProxy : MapOverlayLuaProxy<Flooding>
{
    using MapOverlayLuaProxy::MapOverlayLuaProxy;
    static const char* const ClassName;
    // Has no size here, so readers of the table depend on its closing null row.
    static const BindingRow<FloodingLuaProxy> Methods[];

    int OnFlood(lua_State* L);
    int SetTargetDepth(lua_State* L);
    int GetTargetDepth(lua_State* L);
    int GetTileData(lua_State* L);
    int SetIsPositionFlooded(lua_State* L);
    int SetIsPositionBlocked(lua_State* L);
    int SetPositionPuddleSource(lua_State* L);
    int GetTileCenterPoint(lua_State* L);
    int ChangeToTideMode(lua_State* L);
    int ChangeToFloodMode(lua_State* L);
    int SetSpawnerFrequency(lua_State* L);
    int GetSpawnerFrequency(lua_State* L);
    int SetModeData(lua_State* L);
    int GetModeData(lua_State* L);
};

struct FloodingEntityLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<FloodingEntityLuaProxy> Methods[];

    int SetRadius(lua_State* L);
};

struct FloodingBlockerEntityLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<FloodingBlockerEntityLuaProxy> Methods[];
};
