/*
 * Exposes the world map component to Lua scripts. Each member function takes the Lua state and
 * returns an int, the shape of a Lua C function, whose result is the number of values it leaves on
 * the stack. The attach function is static, so it runs without a proxy object. The component
 * refuses to finalise before it has a size, so a script sizes the map first.
 */
#pragma once

// The Map script class: the world map's 51 methods. Tile coordinates are
// integers, world points three numbers x, y, z (y unused).

#include "simlib/component_lua.h"

struct MapLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    // An array of unknown bound: its length is known only where it is defined, so code that sees
    // just this declaration cannot use sizeof or a range loop on it.
    static const BindingRow<MapLuaProxy> Methods[];
    static constexpr bool kBadArgumentSelf = true;

    // AddMap: refused with a script error on an entity without a Transform.
    static int AddToEntity(lua_State* L);

    int SetSize(lua_State* L);
    int SetTile(lua_State* L);
    int GetTile(lua_State* L);
    int GetTileAtPoint(lua_State* L);
    int GetTileCoordsAtPoint(lua_State* L);
    int Fill(lua_State* L);
    int Replace(lua_State* L);
    // The component's SetTile stores the type and nothing else, so a script that changes a tile
    // after Finalize needs this call for the ground meshes to follow.
    int RebuildLayer(lua_State* L);
    int VisitTile(lua_State* L);
    int ResetVisited(lua_State* L);
    int TileVisited(lua_State* L);
    int Finalize(lua_State* L);
    int SetInteriorWallsTexture(lua_State* L);
    int SetInteriorFloorTexture(lua_State* L);
    int SetInterior(lua_State* L);
    int AddInterior(lua_State* L);
    int AddRenderLayer(lua_State* L);
    int SetUndergroundRenderLayer(lua_State* L);
    int SetImpassableType(lua_State* L);
    int GetSize(lua_State* L);
    int GetStringEncode(lua_State* L);
    int SetFromString(lua_State* L);
    int SetOverlayTexture(lua_State* L);
    int SetOverlayLerp(lua_State* L);
    int SetOverlayColor0(lua_State* L);
    int SetOverlayColor1(lua_State* L);
    int SetOverlayColor2(lua_State* L);
    int GetTileXYAtPoint(lua_State* L);
    int GetTileCenterPoint(lua_State* L);
    int SetPhysicsWallDistance(lua_State* L);
    int SetOneWayEdgeCollision(lua_State* L);
    int SetNavSize(lua_State* L);
    int GetNavStringEncode(lua_State* L);
    int SetNavFromString(lua_State* L);
    int GetIslandAtPoint(lua_State* L);
    int GetNumVisitedTiles(lua_State* L);
    int GetNumWalkableTiles(lua_State* L);
    int GetClosestTileDist(lua_State* L);
    int IsTileGridValid(lua_State* L);
    int IsWater(lua_State* L);
    int IsBuildableWater(lua_State* L);
    int IsShore(lua_State* L);
    int IsLand(lua_State* L);
    int GetTileMap(lua_State* L);
    int GetNumWaterfalls(lua_State* L);
    int GetWaterfallPosition(lua_State* L);
    int SetAddColour(lua_State* L);
    int SetMultColour(lua_State* L);
    int GetMultColour(lua_State* L);
    int GetAddColour(lua_State* L);
    int SetFlooringType(lua_State* L);
};
