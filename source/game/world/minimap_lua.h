/*
 * Declares the Lua face of the minimap component. The class holds no state of its own beyond its
 * base: each method resolves the component anew from the Lua state, so a script object can outlast
 * the minimap and its calls then return nothing.
 */
#pragma once

// The MiniMap script class: the world's minimap, its view, its fog and the
// interior room plan.

#include "simlib/component_lua.h"

struct MiniMapLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    // The name scripts know the class by; the table below ends with a row of nulls.
    static const char* const ClassName;
    static const BindingRow<MiniMapLuaProxy> Methods[];

    // Like the other handlers, returns the count of Lua results it pushed: one for the getters,
    // zero for the rest.
    int AddAtlas(lua_State* L);
    int SetEffects(lua_State* L);
    int ToggleVisibility(lua_State* L);
    int IsVisible(lua_State* L);
    int ShowArea(lua_State* L);
    int EnableFogOfWar(lua_State* L);
    int ClearRevealedAreas(lua_State* L);
    int GetTextureHandle(lua_State* L);
    int RebuildLayer(lua_State* L);
    int Zoom(lua_State* L);
    int GetZoom(lua_State* L);
    int Offset(lua_State* L);
    int ResetOffset(lua_State* L);
    int AddRenderLayer(lua_State* L);
    int Focus(lua_State* L);
    int SetRevealRadiusMultiplier(lua_State* L);
    int GetRevealRadiusMultiplier(lua_State* L);
    int AddPrefabMapSymbol(lua_State* L);
    int DestroyInteriorMapRooms(lua_State* L);
    int AddInteriorMapRoom(lua_State* L);
    int SetInteriorMapRoomScale(lua_State* L);
    int ForceInteriorMinimap(lua_State* L);
    int SetPlayerWorldPrevPos(lua_State* L);
    int PositionPrefabMapSymbols(lua_State* L);
    int ConnectInteriorsEastToWest(lua_State* L);
    int ConnectInteriorsNorthToSouth(lua_State* L);
    int SetPlayerRoomDimensions(lua_State* L);
};
