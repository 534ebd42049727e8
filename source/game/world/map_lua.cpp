/*
 * Exposes the map component to Lua. AddToEntity attaches the component to an entity; after that,
 * script calls arrive through the Methods table, and most handlers follow one path: resolve the
 * map, turn the Lua arguments into bounded C++ values, call the component and push the results.
 * The tile grid and the navigation grid are separate objects that may not exist yet, so handlers
 * that use them directly test for null. The tile type predicates need no map at all, and the
 * flooring types are reached through the class, not through one map.
 */
#include "game/world/map_lua.h"

#include "game/world/mapcomponent.h"
#include "simlib/entity.h"
#include "systemlib/logger.h"

#include <cmath>
#include <string>

namespace
{
// A size argument: a number as a 64-bit integer; NaN and numbers beyond any
// grid read as -1, which every size check refuses.
int64_t CheckSize(lua_State* L, int index)
{
    // Truncation comes before the range test, so 12.9 reads as 12 and -0.5 as 0, while -3 falls
    // below the range and becomes -1. NaN fails both comparisons. The upper bound also keeps the
    // cast within 64 bits, outside which the conversion would be undefined.
    const double value = std::trunc(static_cast<double>(luaL_checknumber(L, index)));
    return value >= -1.0 && value <= 1e12 ? static_cast<int64_t>(value) : -1;
}

// A tile coordinate; a number beyond 32 bits names no tile.
int32_t CheckTileCoord(lua_State* L, int index)
{
    return CheckInt32(L, index, INT32_MIN);
}

// A handle argument; a number that is no 32-bit handle names none.
ResourceHandle CheckHandle(lua_State* L, int index)
{
    // Dropping the fraction first means 7.9 names handle 7, -0.5 names handle 0 and -1.5 counts as
    // -1. The largest value accepted is 4294967294.
    const double value = std::trunc(static_cast<double>(luaL_checknumber(L, index)));
    if (value == -1.0)
        return INVALID_RESOURCE_HANDLE;
    return value >= 0.0 && value < 4294967295.0 ? static_cast<ResourceHandle>(value) : INVALID_RESOURCE_HANDLE;
}

// Reads four consecutive arguments starting at first, in the order red, green, blue, alpha, the
// same order in which PushColour returns them.
PackedColour CheckColour(lua_State* L, int first)
{
    return PackedColour(CheckColourByte(L, first), CheckColourByte(L, first + 1), CheckColourByte(L, first + 2),
                        CheckColourByte(L, first + 3));
}

int PushColour(lua_State* L, PackedColour c)
{
    // Dividing by the double 255.0 keeps the fraction: a byte of 51 gives 0.2 and 255 gives 1.
    // Integer division would turn every value below 255 into 0.
    lua_pushnumber(L, c.r / 255.0);
    lua_pushnumber(L, c.g / 255.0);
    lua_pushnumber(L, c.b / 255.0);
    lua_pushnumber(L, c.a / 255.0);
    return 4;
}

// The predicates read their argument as a plain integer, unchecked.
int32_t PlainInteger(lua_State* L)
{
    // lua_tonumber gives 0 for a missing or non-numeric argument and raises no error, so such a
    // call asks about tile type 0.
    return ScriptNumberLow32(lua_tonumber(L, 1));
}

// Shared body of the three overlay colour methods, which differ only in the index they pass. The
// braces below read the four arguments from left to right.
int SetOverlayColor(lua_State* L, MapComponent* map, int index)
{
    const float rgba[4] = {CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3), CheckFloat(L, 4)};
    map->SetGroundColour(index, rgba);
    return 0;
}
} // namespace

// Declares map in the calling handler and makes that handler return no results when the component
// does not resolve. It expands to several statements and leaves the last semicolon to the caller,
// so it must stand on its own line in a block, once per scope. Handlers use it before they read
// arguments, so without a map a bad argument goes unreported.
#define MAP_OR_RETURN()                                                                                                \
    MapComponent* map = Resolve<MapComponent>(L);                                                                      \
    if (!map)                                                                                                          \
    return 0

const char* const MapLuaProxy::ClassName = "Map";
// The names on the left are what scripts call. The row of nulls marks the end, as the header
// declares the array without a size, so new rows belong above it.
const BindingRow<MapLuaProxy> MapLuaProxy::Methods[] = {
    {"SetSize", &MapLuaProxy::SetSize, nullptr},
    {"SetTile", &MapLuaProxy::SetTile, nullptr},
    {"GetTile", &MapLuaProxy::GetTile, nullptr},
    {"GetTileAtPoint", &MapLuaProxy::GetTileAtPoint, nullptr},
    {"GetTileCoordsAtPoint", &MapLuaProxy::GetTileCoordsAtPoint, nullptr},
    {"Fill", &MapLuaProxy::Fill, nullptr},
    {"Replace", &MapLuaProxy::Replace, nullptr},
    {"RebuildLayer", &MapLuaProxy::RebuildLayer, nullptr},
    {"VisitTile", &MapLuaProxy::VisitTile, nullptr},
    {"ResetVisited", &MapLuaProxy::ResetVisited, nullptr},
    {"TileVisited", &MapLuaProxy::TileVisited, nullptr},
    {"Finalize", &MapLuaProxy::Finalize, nullptr},
    {"SetInteriorWallsTexture", &MapLuaProxy::SetInteriorWallsTexture, nullptr},
    {"SetInteriorFloorTexture", &MapLuaProxy::SetInteriorFloorTexture, nullptr},
    {"SetInterior", &MapLuaProxy::SetInterior, nullptr},
    {"AddInterior", &MapLuaProxy::AddInterior, nullptr},
    {"AddRenderLayer", &MapLuaProxy::AddRenderLayer, nullptr},
    {"SetUndergroundRenderLayer", &MapLuaProxy::SetUndergroundRenderLayer, nullptr},
    {"SetImpassableType", &MapLuaProxy::SetImpassableType, nullptr},
    {"GetSize", &MapLuaProxy::GetSize, nullptr},
    {"GetStringEncode", &MapLuaProxy::GetStringEncode, nullptr},
    {"SetFromString", &MapLuaProxy::SetFromString, nullptr},
    {"SetOverlayTexture", &MapLuaProxy::SetOverlayTexture, nullptr},
    {"SetOverlayLerp", &MapLuaProxy::SetOverlayLerp, nullptr},
    {"SetOverlayColor0", &MapLuaProxy::SetOverlayColor0, nullptr},
    {"SetOverlayColor1", &MapLuaProxy::SetOverlayColor1, nullptr},
    {"SetOverlayColor2", &MapLuaProxy::SetOverlayColor2, nullptr},
    {"GetTileXYAtPoint", &MapLuaProxy::GetTileXYAtPoint, nullptr},
    {"GetTileCenterPoint", &MapLuaProxy::GetTileCenterPoint, nullptr},
    {"SetPhysicsWallDistance", &MapLuaProxy::SetPhysicsWallDistance, nullptr},
    {"SetOneWayEdgeCollision", &MapLuaProxy::SetOneWayEdgeCollision, nullptr},
    {"SetNavSize", &MapLuaProxy::SetNavSize, nullptr},
    {"GetNavStringEncode", &MapLuaProxy::GetNavStringEncode, nullptr},
    {"SetNavFromString", &MapLuaProxy::SetNavFromString, nullptr},
    {"GetIslandAtPoint", &MapLuaProxy::GetIslandAtPoint, nullptr},
    {"GetNumVisitedTiles", &MapLuaProxy::GetNumVisitedTiles, nullptr},
    {"GetNumWalkableTiles", &MapLuaProxy::GetNumWalkableTiles, nullptr},
    {"GetClosestTileDist", &MapLuaProxy::GetClosestTileDist, nullptr},
    {"IsTileGridValid", &MapLuaProxy::IsTileGridValid, nullptr},
    {"IsWater", &MapLuaProxy::IsWater, nullptr},
    {"IsBuildableWater", &MapLuaProxy::IsBuildableWater, nullptr},
    {"IsShore", &MapLuaProxy::IsShore, nullptr},
    {"IsLand", &MapLuaProxy::IsLand, nullptr},
    {"GetTileMap", &MapLuaProxy::GetTileMap, nullptr},
    {"GetNumWaterfalls", &MapLuaProxy::GetNumWaterfalls, nullptr},
    {"GetWaterfallPosition", &MapLuaProxy::GetWaterfallPosition, nullptr},
    {"SetAddColour", &MapLuaProxy::SetAddColour, nullptr},
    {"SetMultColour", &MapLuaProxy::SetMultColour, nullptr},
    {"GetMultColour", &MapLuaProxy::GetMultColour, nullptr},
    {"GetAddColour", &MapLuaProxy::GetAddColour, nullptr},
    {"SetFlooringType", &MapLuaProxy::SetFlooringType, nullptr},
    {nullptr, nullptr, nullptr},
};

// The Transform is checked before anything is attached, so a refused entity is left unchanged;
// luaL_error does not return. An entity that does not resolve skips this check and goes on to
// AddComponentToEntity.
int MapLuaProxy::AddToEntity(lua_State* L)
{
    EntityLuaProxy* entity = LuaBinding<EntityLuaProxy>::Check(L, 1);
    if (entity->Resolve() && !entity->mEntity->GetTransform())
        return luaL_error(L, "AddMap: the entity has no Transform");
    return AddComponentToEntity<MapLuaProxy, MapComponent>(L);
}

int MapLuaProxy::SetSize(lua_State* L)
{
    MAP_OR_RETURN();
    const int64_t w = CheckSize(L, 1), h = CheckSize(L, 2);
    map->SetSize(w, h);
    return 0;
}

int MapLuaProxy::SetTile(lua_State* L)
{
    MAP_OR_RETURN();
    const int32_t x = CheckTileCoord(L, 1), y = CheckTileCoord(L, 2);
    // The type is narrowed to a byte here, before the map sees it, as in the other methods that
    // take a tile type, apart from SetFlooringType and the predicates.
    const uint8_t type = ScriptNumberLowByte(luaL_checknumber(L, 3));
    map->SetTile(x, y, type);
    return 0;
}

int MapLuaProxy::GetTile(lua_State* L)
{
    MAP_OR_RETURN();
    const int32_t x = CheckTileCoord(L, 1), y = CheckTileCoord(L, 2);
    lua_pushnumber(L, map->GetTile(x, y));
    return 1;
}

int MapLuaProxy::GetTileAtPoint(lua_State* L)
{
    MAP_OR_RETURN();
    lua_pushnumber(L, map->GetTileAtPoint(CheckVector3<Vector3>(L, 1)));
    return 1;
}

int MapLuaProxy::GetTileCoordsAtPoint(lua_State* L)
{
    MAP_OR_RETURN();
    int32_t i, j;
    // This is the same lookup as in GetTileXYAtPoint; the two methods differ only in the Lua push
    // function they use. Since i and j start unset, the map has to write both, even for a point
    // off the grid.
    map->GetTileXYAtPoint(CheckVector3<Vector3>(L, 1), i, j);
    lua_pushnumber(L, i);
    lua_pushnumber(L, j);
    return 2;
}

int MapLuaProxy::Fill(lua_State* L)
{
    MAP_OR_RETURN();
    map->Fill(ScriptNumberLowByte(luaL_checknumber(L, 1)));
    return 0;
}

int MapLuaProxy::Replace(lua_State* L)
{
    MAP_OR_RETURN();
    const uint8_t from = ScriptNumberLowByte(luaL_checknumber(L, 1));
    const uint8_t to = ScriptNumberLowByte(luaL_checknumber(L, 2));
    map->Replace(from, to);
    return 0;
}

// The type comes first here and the coordinates second and third, whereas SetTile takes the
// coordinates first.
int MapLuaProxy::RebuildLayer(lua_State* L)
{
    MAP_OR_RETURN();
    const uint8_t type = ScriptNumberLowByte(luaL_checknumber(L, 1));
    const int32_t x = CheckTileCoord(L, 2), y = CheckTileCoord(L, 3);
    map->RebuildLayer(type, x, y);
    return 0;
}

int MapLuaProxy::VisitTile(lua_State* L)
{
    MAP_OR_RETURN();
    const int32_t x = CheckTileCoord(L, 1), y = CheckTileCoord(L, 2);
    map->VisitTile(x, y);
    return 0;
}

int MapLuaProxy::ResetVisited(lua_State* L)
{
    MAP_OR_RETURN();
    map->ResetVisited();
    return 0;
}

int MapLuaProxy::TileVisited(lua_State* L)
{
    MAP_OR_RETURN();
    const int32_t x = CheckTileCoord(L, 1), y = CheckTileCoord(L, 2);
    lua_pushboolean(L, map->TileVisited(x, y));
    return 1;
}

int MapLuaProxy::Finalize(lua_State* L)
{
    MAP_OR_RETURN();
    // Only the number 1 turns clamping on; 0 or 2 leaves it off. A Lua boolean is no number, so
    // passing true raises an error.
    const bool clamp = luaL_checknumber(L, 1) == 1.0;
    // A mode that is no integer (NaN, huge) gives the default walls.
    const int32_t mode = lua_type(L, 2) == LUA_TNUMBER ? CheckInt32(L, 2, 0) : 0;
    // The mode is optional: when it is missing, nil or even the string "2", it is 0, because only
    // a value of Lua's number type is read.
    map->Finalize(clamp, mode);
    return 0;
}

int MapLuaProxy::SetInteriorWallsTexture(lua_State* L)
{
    MAP_OR_RETURN();
    const ResourceHandle handle = CheckHandle(L, 1);
    // Lua owns the text, which is only sure to live while the argument is on the stack, so the map
    // must take what it needs during this call.
    map->SetInteriorWallsTexture(handle, luaL_checkstring(L, 2));
    return 0;
}

int MapLuaProxy::SetInteriorFloorTexture(lua_State* L)
{
    MAP_OR_RETURN();
    const ResourceHandle handle = CheckHandle(L, 1);
    map->SetInteriorFloorTexture(handle, luaL_checkstring(L, 2));
    return 0;
}

int MapLuaProxy::SetInterior(lua_State* L)
{
    MAP_OR_RETURN();
    map->SetInterior(CheckHandle(L, 1));
    return 0;
}

int MapLuaProxy::AddInterior(lua_State* L)
{
    MAP_OR_RETURN();
    map->AddInterior(CheckHandle(L, 1));
    return 0;
}

int MapLuaProxy::AddRenderLayer(lua_State* L)
{
    MAP_OR_RETURN();
    map->AddRenderLayer(CheckHandle(L, 1));
    return 0;
}

int MapLuaProxy::SetUndergroundRenderLayer(lua_State* L)
{
    MAP_OR_RETURN();
    map->SetUndergroundRenderLayer(CheckHandle(L, 1));
    return 0;
}

int MapLuaProxy::SetImpassableType(lua_State* L)
{
    MAP_OR_RETURN();
    map->SetImpassableType(ScriptNumberLowByte(luaL_checknumber(L, 1)));
    return 0;
}

int MapLuaProxy::GetSize(lua_State* L)
{
    MAP_OR_RETURN();
    // Without a grid the script still gets two numbers, 0 and 0, so it can do arithmetic on them
    // without testing for nil.
    const TileGrid* grid = map->GetTileGrid();
    lua_pushnumber(L, grid ? grid->Width() : 0);
    lua_pushnumber(L, grid ? grid->Height() : 0);
    return 2;
}

int MapLuaProxy::GetStringEncode(lua_State* L)
{
    MAP_OR_RETURN();
    // Without a grid the script gets no value at all, not an empty string.
    if (!map->GetTileGrid())
        return 0;
    const std::string text = map->GetTileGrid()->GetStringEncode();
    // The explicit length keeps any zero bytes in the text. Lua makes its own copy, so the local
    // string may go away when the handler returns.
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int MapLuaProxy::SetFromString(lua_State* L)
{
    MAP_OR_RETURN();
    size_t length = 0;
    // The text is checked before the grid, so a wrong argument raises an error even when there is
    // no grid. The grid must exist by then: without one the text is dropped, not kept for later.
    const char* text = luaL_checklstring(L, 1, &length);
    if (TileGrid* grid = map->GetTileGrid())
        grid->SetFromString(std::string(text, length));
    return 0;
}

int MapLuaProxy::SetOverlayTexture(lua_State* L)
{
    MAP_OR_RETURN();
    map->SetOverlayTexture(luaL_checkstring(L, 1));
    return 0;
}

int MapLuaProxy::SetOverlayLerp(lua_State* L)
{
    MAP_OR_RETURN();
    map->SetOverlayLerp(CheckFloat(L, 1));
    return 0;
}

int MapLuaProxy::SetOverlayColor0(lua_State* L)
{
    MAP_OR_RETURN();
    return SetOverlayColor(L, map, 0);
}

int MapLuaProxy::SetOverlayColor1(lua_State* L)
{
    MAP_OR_RETURN();
    return SetOverlayColor(L, map, 1);
}

int MapLuaProxy::SetOverlayColor2(lua_State* L)
{
    MAP_OR_RETURN();
    return SetOverlayColor(L, map, 2);
}

int MapLuaProxy::GetTileXYAtPoint(lua_State* L)
{
    MAP_OR_RETURN();
    int32_t i, j;
    map->GetTileXYAtPoint(CheckVector3<Vector3>(L, 1), i, j);
    lua_pushinteger(L, i);
    lua_pushinteger(L, j);
    return 2;
}

int MapLuaProxy::GetTileCenterPoint(lua_State* L)
{
    MAP_OR_RETURN();
    float x, z;
    // On failure x and z are not read and the script gets no values. On success the height is 0,
    // whatever height the given point had.
    if (!map->GetTileCenterPoint(CheckVector3<Vector3>(L, 1), x, z))
        return 0;
    lua_pushnumber(L, x);
    lua_pushnumber(L, 0.0);
    lua_pushnumber(L, z);
    return 3;
}

int MapLuaProxy::SetPhysicsWallDistance(lua_State* L)
{
    MAP_OR_RETURN();
    const float distance = CheckFloat(L, 1);
    // The flag is optional and must be a real boolean. Testing the type first matters because
    // lua_toboolean alone would take any number, even 0, as true; here 0, 1 or a missing argument
    // all give false.
    map->SetPhysicsWallDistance(distance, lua_isboolean(L, 2) && lua_toboolean(L, 2));
    return 0;
}

int MapLuaProxy::SetOneWayEdgeCollision(lua_State* L)
{
    MAP_OR_RETURN();
    map->SetOneWayEdgeCollision(CheckBoolean(L, 1));
    return 0;
}

int MapLuaProxy::SetNavSize(lua_State* L)
{
    MAP_OR_RETURN();
    // Sizes the navigation grid by the same argument rules as SetSize, but through a separate
    // call, so setting one size here does not pass it to the other.
    const int64_t w = CheckSize(L, 1), h = CheckSize(L, 2);
    map->SetNavSize(w, h);
    return 0;
}

int MapLuaProxy::GetNavStringEncode(lua_State* L)
{
    MAP_OR_RETURN();
    // GetNavStringEncode and SetNavFromString treat a missing navigation grid as their tile grid
    // counterparts do: no value when reading, and the text ignored when writing.
    if (!map->GetNavGrid())
        return 0;
    const std::string text = map->GetNavGrid()->GetStringEncode();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int MapLuaProxy::SetNavFromString(lua_State* L)
{
    MAP_OR_RETURN();
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    if (TileGrid* grid = map->GetNavGrid())
        grid->SetFromString(std::string(text, length));
    return 0;
}

int MapLuaProxy::GetIslandAtPoint(lua_State* L)
{
    MAP_OR_RETURN();
    uint32_t island = 0;
    // Returning nothing on failure lets a script tell a point without an island, which reads as
    // nil, from an island numbered 0.
    if (!map->GetIslandAtPoint(CheckVector3<Vector3>(L, 1), island))
        return 0;
    lua_pushinteger(L, island);
    return 1;
}

int MapLuaProxy::GetNumVisitedTiles(lua_State* L)
{
    MAP_OR_RETURN();
    lua_pushnumber(L, map->GetNumVisitedTiles());
    return 1;
}

int MapLuaProxy::GetNumWalkableTiles(lua_State* L)
{
    MAP_OR_RETURN();
    lua_pushnumber(L, map->GetNumWalkableTiles());
    return 1;
}

int MapLuaProxy::GetClosestTileDist(lua_State* L)
{
    MAP_OR_RETURN();
    const int32_t x = CheckTileCoord(L, 1), y = CheckTileCoord(L, 2);
    const uint8_t type = ScriptNumberLowByte(luaL_checknumber(L, 3));
    const int32_t radius = CheckInt32(L, 4, 0);
    int32_t fx = 0, fy = 0;
    if (!map->FindClosestTile(x, y, type, radius, fx, fy))
        fx = fy = 0;
    // The result is a straight-line distance in tiles, not world units: from (2, 3) to a match at
    // (5, 7) it is the root of 9 + 16, which is 5. Subtracting as doubles avoids overflow when a
    // coordinate is near the 32-bit limits, such as the INT32_MIN that CheckTileCoord can give.
    const double dx = double(fx) - double(x), dy = double(fy) - double(y);
    lua_pushnumber(L, std::sqrt(dx * dx + dy * dy));
    return 1;
}

int MapLuaProxy::IsTileGridValid(lua_State* L)
{
    MAP_OR_RETURN();
    lua_pushboolean(L, map->GetTileGrid() != nullptr);
    return 1;
}

// This and the three predicates below judge the type number alone, so they answer even when the
// map component no longer resolves.
int MapLuaProxy::IsWater(lua_State* L)
{
    lua_pushboolean(L, IsWaterTileType(PlainInteger(L)));
    return 1;
}

int MapLuaProxy::IsBuildableWater(lua_State* L)
{
    lua_pushboolean(L, IsBuildableWaterTileType(PlainInteger(L)));
    return 1;
}

int MapLuaProxy::IsShore(lua_State* L)
{
    lua_pushboolean(L, IsOceanTileType(PlainInteger(L)));
    return 1;
}

int MapLuaProxy::IsLand(lua_State* L)
{
    lua_pushboolean(L, IsLandTileType(PlainInteger(L)));
    return 1;
}

int MapLuaProxy::GetTileMap(lua_State* L)
{
    MAP_OR_RETURN();
    // This is a bare pointer that Lua neither owns nor frees, so it must not be used after the
    // grid is gone. With no grid it is a null light userdata, which still counts as true in Lua;
    // IsTileGridValid is the way to test for a grid.
    lua_pushlightuserdata(L, map->GetTileGrid());
    return 1;
}

int MapLuaProxy::GetNumWaterfalls(lua_State* L)
{
    MAP_OR_RETURN();
    lua_pushinteger(L, map->GetNumWaterfalls());
    return 1;
}

int MapLuaProxy::GetWaterfallPosition(lua_State* L)
{
    MAP_OR_RETURN();
    uint32_t i = 0;
    Vector3 p;
    // The order matters: the position is asked for only after the check has accepted the argument
    // and filled in i. If either step fails, the script gets no values.
    if (!CheckIndexBelow(L, 1, map->GetNumWaterfalls(), i) || !map->GetWaterfallPosition(i, p))
        return 0;
    return PushVector3(L, p);
}

int MapLuaProxy::SetAddColour(lua_State* L)
{
    MAP_OR_RETURN();
    map->SetAddColour(CheckColour(L, 1));
    return 0;
}

int MapLuaProxy::SetMultColour(lua_State* L)
{
    MAP_OR_RETURN();
    map->SetMultColour(CheckColour(L, 1));
    return 0;
}

int MapLuaProxy::GetMultColour(lua_State* L)
{
    MAP_OR_RETURN();
    // PushColour returns the number of values it pushed, which serves directly as this handler's
    // result count.
    return PushColour(L, map->GetMultColour());
}

int MapLuaProxy::GetAddColour(lua_State* L)
{
    MAP_OR_RETURN();
    return PushColour(L, map->GetAddColour());
}

int MapLuaProxy::SetFlooringType(lua_State* L)
{
    MAP_OR_RETURN();
    // The set has 512 bits; other types are ignored.
    const double value = std::trunc(static_cast<double>(luaL_checknumber(L, 1)));
    // The bounds apply after truncation, so 511.9 sets type 511 while 512 and NaN do nothing. The
    // set is not tied to the map that was resolved, so a type added through one map counts for the
    // others too, and this method can only add types, not remove them.
    if (value >= 0.0 && value < 512.0)
        MapComponent::FlooringTypes().set(static_cast<size_t>(value));
    return 0;
}
