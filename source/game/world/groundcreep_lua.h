/*
 * Declares the proxies that expose ground creep and its spawners to Lua, each with a class name
 * and a method table.
 */
#pragma once

// The GroundCreep and GroundCreepEntity script classes. Points are three
// numbers x, y, z.

#include "game/world/mapoverlay_lua.h"
#include "simlib/component_lua.h"

class GroundCreep;

struct GroundCreepLuaProxy : MapOverlayLuaProxy<GroundCreep>
{
    using MapOverlayLuaProxy::MapOverlayLuaProxy;
    static const char* const ClassName;
    // Ends with a null row, as the size is not declared. It also lists methods inherited from the
    // base proxy.
    static const BindingRow<GroundCreepLuaProxy> Methods[];

    int OnCreep(lua_State* L);
    int TriggerCreepSpawners(lua_State* L);
    int GetTriggeredCreepSpawners(lua_State* L);
    int SetMaxRadius(lua_State* L);
};

struct GroundCreepEntityLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<GroundCreepEntityLuaProxy> Methods[];

    int SetRadius(lua_State* L);
    int SetDisabled(lua_State* L);
};
