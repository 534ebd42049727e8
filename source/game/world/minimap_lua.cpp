/*
 * Exposes MiniMapComponent to Lua. Each handler resolves the component, reads its arguments from
 * the stack, makes one call on the component and returns the number of values it pushed. Without a
 * component a handler returns 0, so the script receives nothing and no argument is checked.
 * Handles and grid placements are converted by the two helpers here, which turn numbers out of
 * range into the "none" values the component understands.
 */
#include "game/world/minimap_lua.h"

#include "game/world/minimapcomponent.h"

#include <cmath>

namespace
{
// A layer handle; a number that is no 32-bit handle names none.
ResourceHandle CheckHandle(lua_State* L, int index)
{
    // Truncating first means -0.5 becomes zero and passes the test, while -1 and NaN fail it. The
    // upper bound also shuts out 4294967295 itself, and the test keeps the cast within the range
    // of the type.
    const double value = std::trunc(static_cast<double>(luaL_checknumber(L, index)));
    return value >= 0.0 && value < 4294967295.0 ? static_cast<ResourceHandle>(value) : INVALID_RESOURCE_HANDLE;
}

// An optional column or row of the fallback grid; absent, or a number that
// is no unsigned 32-bit value, gives none.
uint32_t OptPlacement(lua_State* L, int index)
{
    // Absent and nil are both accepted here; any other value that is not convertible to a number
    // raises a Lua error in luaL_checknumber.
    if (lua_isnoneornil(L, index))
        return MiniMapComponent::kNoPlacement;
    const double value = std::trunc(static_cast<double>(luaL_checknumber(L, index)));
    return value >= 0.0 && value < 4294967295.0 ? static_cast<uint32_t>(value) : MiniMapComponent::kNoPlacement;
}
} // namespace

// Declares the local `minimap` and leaves the calling handler when there is none. It expands to
// several statements, so it belongs at the top level of a function body, once per function, and
// not as the body of an unbraced `if`. The caller supplies the last semicolon.
#define MINIMAP_OR_RETURN()                                                                                            \
    MiniMapComponent* minimap = Resolve<MiniMapComponent>(L);                                                          \
    if (!minimap)                                                                                                      \
    return 0

const char* const MiniMapLuaProxy::ClassName = "MiniMap";
// Pairs each script name with its handler; the row of nulls marks the end and has to stay last.
const BindingRow<MiniMapLuaProxy> MiniMapLuaProxy::Methods[] = {
    {"AddAtlas", &MiniMapLuaProxy::AddAtlas, nullptr},
    {"SetEffects", &MiniMapLuaProxy::SetEffects, nullptr},
    {"ToggleVisibility", &MiniMapLuaProxy::ToggleVisibility, nullptr},
    {"IsVisible", &MiniMapLuaProxy::IsVisible, nullptr},
    {"ShowArea", &MiniMapLuaProxy::ShowArea, nullptr},
    {"EnableFogOfWar", &MiniMapLuaProxy::EnableFogOfWar, nullptr},
    {"ClearRevealedAreas", &MiniMapLuaProxy::ClearRevealedAreas, nullptr},
    {"GetTextureHandle", &MiniMapLuaProxy::GetTextureHandle, nullptr},
    {"RebuildLayer", &MiniMapLuaProxy::RebuildLayer, nullptr},
    {"Zoom", &MiniMapLuaProxy::Zoom, nullptr},
    {"GetZoom", &MiniMapLuaProxy::GetZoom, nullptr},
    {"Offset", &MiniMapLuaProxy::Offset, nullptr},
    {"ResetOffset", &MiniMapLuaProxy::ResetOffset, nullptr},
    {"AddRenderLayer", &MiniMapLuaProxy::AddRenderLayer, nullptr},
    {"Focus", &MiniMapLuaProxy::Focus, nullptr},
    {"SetRevealRadiusMultiplier", &MiniMapLuaProxy::SetRevealRadiusMultiplier, nullptr},
    {"GetRevealRadiusMultiplier", &MiniMapLuaProxy::GetRevealRadiusMultiplier, nullptr},
    {"AddPrefabMapSymbol", &MiniMapLuaProxy::AddPrefabMapSymbol, nullptr},
    {"DestroyInteriorMapRooms", &MiniMapLuaProxy::DestroyInteriorMapRooms, nullptr},
    {"AddInteriorMapRoom", &MiniMapLuaProxy::AddInteriorMapRoom, nullptr},
    {"SetInteriorMapRoomScale", &MiniMapLuaProxy::SetInteriorMapRoomScale, nullptr},
    {"ForceInteriorMinimap", &MiniMapLuaProxy::ForceInteriorMinimap, nullptr},
    {"SetPlayerWorldPrevPos", &MiniMapLuaProxy::SetPlayerWorldPrevPos, nullptr},
    {"PositionPrefabMapSymbols", &MiniMapLuaProxy::PositionPrefabMapSymbols, nullptr},
    {"ConnectInteriorsEastToWest", &MiniMapLuaProxy::ConnectInteriorsEastToWest, nullptr},
    {"ConnectInteriorsNorthToSouth", &MiniMapLuaProxy::ConnectInteriorsNorthToSouth, nullptr},
    {"SetPlayerRoomDimensions", &MiniMapLuaProxy::SetPlayerRoomDimensions, nullptr},
    {nullptr, nullptr, nullptr},
};

int MiniMapLuaProxy::AddAtlas(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // The component copes with either order: atlases named before its renderer exists are kept and
    // handed over at initialisation.
    minimap->AddAtlas(luaL_checkstring(L, 1));
    return 0;
}

int MiniMapLuaProxy::SetEffects(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->SetEffects(luaL_checkstring(L, 2));
    return 0;
}

int MiniMapLuaProxy::ToggleVisibility(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->ToggleVisibility();
    return 0;
}

int MiniMapLuaProxy::IsVisible(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // Pushes false, not nil, while the minimap has no renderer yet.
    lua_pushboolean(L, minimap->IsVisible());
    return 1;
}

int MiniMapLuaProxy::ShowArea(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // The position starts at argument 1 and the radius follows it at argument 4.
    const Vector3 p = CheckVector3<Vector3>(L, 1);
    minimap->ShowArea(p, CheckFloat(L, 4));
    return 0;
}

int MiniMapLuaProxy::EnableFogOfWar(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->EnableFogOfWar(CheckBoolean(L, 1));
    return 0;
}

int MiniMapLuaProxy::ClearRevealedAreas(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->ClearRevealedAreas(CheckBoolean(L, 1));
    return 0;
}

int MiniMapLuaProxy::GetTextureHandle(lua_State* L)
{
    MINIMAP_OR_RETURN();
    const ResourceHandle handle = minimap->GetTextureHandle();
    // The script sees -1 for "no texture", which it also gets before the minimap is initialised; a
    // real handle is passed as its number.
    lua_pushnumber(L, handle == INVALID_RESOURCE_HANDLE ? -1.0 : static_cast<double>(handle));
    return 1;
}

int MiniMapLuaProxy::RebuildLayer(lua_State* L)
{
    MINIMAP_OR_RETURN();
    const uint8_t type = ScriptNumberLowByte(luaL_checknumber(L, 1));
    // Both coordinates are read and passed on, but the component rebuilds whole layers of the
    // given type and does not use them.
    const int32_t x = CheckInt32(L, 2, 0), y = CheckInt32(L, 3, 0);
    minimap->RebuildLayer(type, x, y);
    return 0;
}

int MiniMapLuaProxy::Zoom(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->Zoom(CheckInt32(L, 1, 0));
    return 0;
}

int MiniMapLuaProxy::GetZoom(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // Before initialisation this is the component's fallback of 3, not a value read from a
    // renderer.
    lua_pushnumber(L, minimap->GetZoom());
    return 1;
}

int MiniMapLuaProxy::Offset(lua_State* L)
{
    MINIMAP_OR_RETURN();
    const float dx = CheckFloat(L, 1), dy = CheckFloat(L, 2);
    minimap->Offset(dx, dy);
    return 0;
}

int MiniMapLuaProxy::ResetOffset(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->ResetOffset();
    return 0;
}

int MiniMapLuaProxy::AddRenderLayer(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // A number that names no handle arrives as the invalid one; the component lists a handle only
    // if the layer manager can add a reference to it.
    minimap->AddRenderLayer(CheckHandle(L, 1));
    return 0;
}

int MiniMapLuaProxy::Focus(lua_State* L)
{
    MINIMAP_OR_RETURN();
    const float x = CheckFloat(L, 1), z = CheckFloat(L, 2);
    // The first two arguments are the world x and z to look at, the third a zoom step handed on
    // with them.
    minimap->Focus(x, z, CheckInt32(L, 3, 0));
    return 0;
}

int MiniMapLuaProxy::SetRevealRadiusMultiplier(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->SetRevealRadiusMultiplier(CheckFloat(L, 1));
    return 0;
}

int MiniMapLuaProxy::GetRevealRadiusMultiplier(lua_State* L)
{
    MINIMAP_OR_RETURN();
    lua_pushnumber(L, minimap->GetRevealRadiusMultiplier());
    return 1;
}

int MiniMapLuaProxy::AddPrefabMapSymbol(lua_State* L)
{
    MINIMAP_OR_RETURN();
    const char* room = luaL_checkstring(L, 1);
    // The GUID is read as a signed integer and then cast, so -1 becomes 4294967295. The component
    // ignores a GUID that leads to no entity with a minimap icon.
    minimap->AddPrefabMapSymbol(room, static_cast<uint32_t>(CheckInt32(L, 2, -1)));
    return 0;
}

int MiniMapLuaProxy::DestroyInteriorMapRooms(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // Removes the connections and the player room along with the rooms, so a script has to add
    // them all again for a new plan.
    minimap->DestroyInteriorMapRooms();
    return 0;
}

int MiniMapLuaProxy::AddInteriorMapRoom(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // The string pointers belong to Lua and stay valid while the arguments are on the stack, which
    // covers the call below. Both strings are checked before the component is touched, so a bad
    // one adds no room.
    const char* id = luaL_checkstring(L, 1);
    const char* texture = luaL_checkstring(L, 2);
    const float width = CheckFloat(L, 3), height = CheckFloat(L, 4);
    const float frameX = CheckFloat(L, 5), frameY = CheckFloat(L, 6);
    const bool seen = CheckBoolean(L, 7), player = CheckBoolean(L, 8);
    // Leaving out either one gives that room no place in the fallback grid, which needs both a
    // column and a row.
    const uint32_t column = OptPlacement(L, 9), row = OptPlacement(L, 10);
    minimap->AddInteriorMapRoom(id, texture, width, height, frameX, frameY, seen, player, column, row);
    return 0;
}

int MiniMapLuaProxy::SetInteriorMapRoomScale(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->SetInteriorMapRoomScale(CheckFloat(L, 1));
    return 0;
}

int MiniMapLuaProxy::ForceInteriorMinimap(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->ForceInteriorMinimap(CheckBoolean(L, 1));
    return 0;
}

int MiniMapLuaProxy::SetPlayerWorldPrevPos(lua_State* L)
{
    MINIMAP_OR_RETURN();
    minimap->SetPlayerWorldPrevPos(CheckVector3<Vector3>(L, 1));
    return 0;
}

int MiniMapLuaProxy::PositionPrefabMapSymbols(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // Works on the rooms and connections added so far, so scripts call it after adding them and
    // after naming a player room.
    minimap->PositionPrefabMapSymbols();
    return 0;
}

int MiniMapLuaProxy::ConnectInteriorsEastToWest(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // The order of the two ids matters: the first room is placed at the smaller plan x, the second
    // at the larger.
    const char* a = luaL_checkstring(L, 1);
    const char* b = luaL_checkstring(L, 2);
    const bool blocked = CheckBoolean(L, 3), hidden = CheckBoolean(L, 4), shown = CheckBoolean(L, 5);
    minimap->ConnectInteriorsEastToWest(a, b, blocked, hidden, shown);
    return 0;
}

int MiniMapLuaProxy::ConnectInteriorsNorthToSouth(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // Here the first room gets the larger plan y and the second the smaller. Both rooms have to be
    // added before they are connected, since the component looks them up by id during the call.
    const char* a = luaL_checkstring(L, 1);
    const char* b = luaL_checkstring(L, 2);
    const bool blocked = CheckBoolean(L, 3), hidden = CheckBoolean(L, 4), shown = CheckBoolean(L, 5);
    minimap->ConnectInteriorsNorthToSouth(a, b, blocked, hidden, shown);
    return 0;
}

int MiniMapLuaProxy::SetPlayerRoomDimensions(lua_State* L)
{
    MINIMAP_OR_RETURN();
    // These are the unscaled cell sizes of the fallback grid; the component applies the room scale
    // when it places rooms.
    const float width = CheckFloat(L, 1), height = CheckFloat(L, 2);
    minimap->SetPlayerRoomDimensions(width, height);
    return 0;
}
