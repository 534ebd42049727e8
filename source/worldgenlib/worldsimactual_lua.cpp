/*
 * Gives scripts the global WorldSim object, whose rows read Lua arguments, act on the world the
 * proxy holds and push their answers. A row returns the number of values it pushed, so a plain
 * return 0 gives the script no value. The graph rows look areas up by name, while the tile rows
 * first ask for a tile map and raise an error until the world has one, so the map has to be
 * converted or lent beforehand. The long passes ask the generation control whether to stop and
 * turn its reason into a script error. The blur rows share the proxy's kernel and map buffers,
 * which hold nothing a later call may rely on.
 */
#include "worldgenlib/worldsimactual_lua.h"

#include "maplib/boostmap/maze.h"
#include "maplib/boostmap/polygon.h"
#include "maplib/boostmap/tileautomaton.h"
#include "maplib/tilegrid.h"
#include "systemlib/logger.h"
#include "worldgenlib/blurmaps.h"
#include "worldgenlib/generationcontrol.h"
#include "worldgenlib/minimumradius.h"
#include "maplib/tilelines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "worldgenlib/worldsimactual_args_lua.h"

using namespace WorldSimLuaArgs;

const char* const WorldSimActualLuaProxy::ClassName = "WorldSimActual";
// These strings are the names scripts call, so their spelling has to stay as it is,
// ForceDisconectedCells and SetImpassibleTileType included. AddExternalLink and AddLink lead to
// the same method, so the two kinds of link are not told apart here. The row of nulls closes the
// table and must stay last.
const BindingRow<WorldSimActualLuaProxy> WorldSimActualLuaProxy::Methods[] = {
    {"ResetAll", &WorldSimActualLuaProxy::ResetAll, nullptr},
    {"AddExternalLink", &WorldSimActualLuaProxy::AddLink, nullptr},
    {"AddLink", &WorldSimActualLuaProxy::AddLink, nullptr},
    {"AddChild", &WorldSimActualLuaProxy::AddChild, nullptr},
    {"AddEdgePoints", &WorldSimActualLuaProxy::AddEdgePoints, nullptr},
    {"SetSiteFlags", &WorldSimActualLuaProxy::SetSiteFlags, nullptr},
    {"RemoveLink", &WorldSimActualLuaProxy::RemoveLink, nullptr},
    {"ClearNodeLinks", &WorldSimActualLuaProxy::ClearNodeLinks, nullptr},
    {"SetNodeType", &WorldSimActualLuaProxy::SetNodeType, nullptr},
    {"ForceDisconectedCells", &WorldSimActualLuaProxy::ForceDisconectedCells, nullptr},
    {"SetWorldSize", &WorldSimActualLuaProxy::SetWorldSize, nullptr},
    {"GetWorldSize", &WorldSimActualLuaProxy::GetWorldSize, nullptr},
    {"GenerateVoronoiMap", &WorldSimActualLuaProxy::GenerateVoronoiMap, nullptr},
    {"AddIslandRegionMapping", &WorldSimActualLuaProxy::AddIslandRegionMapping, nullptr},
    {"SetImpassibleTileType", &WorldSimActualLuaProxy::SetImpassibleTileType, nullptr},
    {"ConvertToTileMap", &WorldSimActualLuaProxy::ConvertToTileMap, nullptr},
    {"DeleteSpecifiedTiles", &WorldSimActualLuaProxy::DeleteSpecifiedTiles, nullptr},
    {"SeparateIslands", &WorldSimActualLuaProxy::SeparateIslands, nullptr},
    {"ForceConnectivity", &WorldSimActualLuaProxy::ForceConnectivity, nullptr},
    {"DrawRoads", &WorldSimActualLuaProxy::DrawRoads, nullptr},
    {"SetRoadParameters", &WorldSimActualLuaProxy::SetRoadParameters, nullptr},
    {"BlendWater", &WorldSimActualLuaProxy::BlendWater, nullptr},
    {"GenerateBlendedMap", &WorldSimActualLuaProxy::GenerateBlendedMap, nullptr},
    {"GenerateBlendedNoiseMap", &WorldSimActualLuaProxy::GenerateBlendedNoiseMap, nullptr},
    {"IsLand", &WorldSimActualLuaProxy::IsLand, nullptr},
    {"IsWater", &WorldSimActualLuaProxy::IsWater, nullptr},
    {"IsShore", &WorldSimActualLuaProxy::IsShore, nullptr},
    {"RunCA", &WorldSimActualLuaProxy::RunCA, nullptr},
    {"RunMaze", &WorldSimActualLuaProxy::RunMaze, nullptr},
    {"GetPointsForMetaMaze", &WorldSimActualLuaProxy::GetPointsForMetaMaze, nullptr},
    {"GetEncodedMap", &WorldSimActualLuaProxy::GetEncodedMap, nullptr},
    {"GetPointsForSite", &WorldSimActualLuaProxy::GetPointsForSite, nullptr},
    {"GetRandomPointsForSite", &WorldSimActualLuaProxy::GetRandomPointsForSite, nullptr},
    {"GetSiteCentroid", &WorldSimActualLuaProxy::GetSiteCentroid, nullptr},
    {"GetSitePolygon", &WorldSimActualLuaProxy::GetSitePolygon, nullptr},
    {"PointInSite", &WorldSimActualLuaProxy::PointInSite, nullptr},
    {"GetSiteArea", &WorldSimActualLuaProxy::GetSiteArea, nullptr},
    {"GetSite", &WorldSimActualLuaProxy::GetSite, nullptr},
    {"GetChildrenForSite", &WorldSimActualLuaProxy::GetChildrenForSite, nullptr},
    {"GetVisualTileAtPosition", &WorldSimActualLuaProxy::GetVisualTileAtPosition, nullptr},
    {"GetTileCenterPoint", &WorldSimActualLuaProxy::GetTileCenterPoint, nullptr},
    {"GetTileCoordsAtPoint", &WorldSimActualLuaProxy::GetTileCoordsAtPoint, nullptr},
    {"GetRoad", &WorldSimActualLuaProxy::GetRoad, nullptr},
    {"GetWormholes", &WorldSimActualLuaProxy::GetWormholes, nullptr},
    {"GetWormholesExtra", &WorldSimActualLuaProxy::GetWormholesExtra, nullptr},
    {"ReserveSpace", &WorldSimActualLuaProxy::ReserveSpace, nullptr},
    {"ReserveTile", &WorldSimActualLuaProxy::ReserveTile, nullptr},
    {"IsTileReserved", &WorldSimActualLuaProxy::IsTileReserved, nullptr},
    {"SetTile", &WorldSimActualLuaProxy::SetTile, nullptr},
    {"GetTile", &WorldSimActualLuaProxy::GetTile, nullptr},
    {"DrawCellLine", &WorldSimActualLuaProxy::DrawCellLine, nullptr},
    {"LuaPrint", &WorldSimActualLuaProxy::LuaPrint, nullptr},
    {"DetectDisconnect", &WorldSimActualLuaProxy::DetectDisconnect, nullptr},
    {"WorldPointInPoly", &WorldSimActualLuaProxy::WorldPointInPoly, nullptr},
    {"SetTileMap", &WorldSimActualLuaProxy::SetTileMap, nullptr},
    {nullptr, nullptr, nullptr},
};

// The world keeps the control as a bare pointer and asks it again in every CheckStop, so the
// control has to outlive the script's use of WorldSim. With a null control CheckStop does nothing
// and the passes run to their end.
void RegisterWorldSimActual(lua_State* L, const GenerationControl* control)
{
    LuaBinding<WorldSimActualLuaProxy>::Register(L);
    LuaBinding<WorldSimActualLuaProxy>::Push(L, new WorldSimActualLuaProxy(control));
    lua_remove(L, -2); // the metatable beneath the object
    // Setting the global pops the object, which leaves the stack as high as it was on entry.
    lua_setglobal(L, "WorldSim");
}

// The map generator's rows. Names are refused unless they are texts; an
// unknown name changes nothing and answers nothing (no node is made for it).
// The site, landmass, road and hand-over rows are in
// worldsimactual_sites_lua.cpp.

int WorldSimActualLuaProxy::ResetAll(lua_State* L)
{
    mWorld.ResetAll();
    return 0;
}

// Both names are read before the graph is touched, so a refused second name adds nothing. A false
// answer from the map is raised as a full graph.
int WorldSimActualLuaProxy::AddLink(lua_State* L)
{
    const std::string a = Name(L, 1), b = Name(L, 2);
    if (!mWorld.GetMap().AddLink(a, b))
        return GraphFull(L);
    return 0;
}

// Scripts give the parent first and the new area second, while the map's AddChild takes them the
// other way round. The arguments are parent, name, tile, four colour parts, a kind word and an
// optional value.
int WorldSimActualLuaProxy::AddChild(lua_State* L)
{
    const std::string parent = Name(L, 1), name = Name(L, 2);
    const int32_t tile = static_cast<int32_t>(Integer(L, 3));
    uint8_t colour[4];
    // Arguments 4 to 7 are the colour parts, each 0 to 1. The byte is cut, not rounded: 0.5 gives
    // 127.5 and is stored as 127.
    for (int i = 0; i < 4; ++i)
        colour[i] = ColourByte(Number(L, 4 + i));
    int32_t type = 0;
    // The kind word is matched exactly, case included. An absent word, or one not listed here,
    // leaves type 0.
    if (const char* kind = lua_tostring(L, 8))
    {
        const std::string k = kind;
        type = k == "blank" ? 1 : k == "background" ? 2 : k == "random" ? 3 : k == "blocker" ? 4 : 0;
    }
    NodeData* node = mWorld.GetMap().AddChild(name, parent, tile, colour, type);
    // Integer reads a number above 2147483647 as 0, so a value with the top bit set has to come in
    // as a negative: -1 is stored as 4294967295.
    node->value = lua_gettop(L) >= 9 ? static_cast<uint32_t>(Integer(L, 9)) : 0;
    return 0;
}

int WorldSimActualLuaProxy::AddEdgePoints(lua_State* L)
{
    // Reads its two numbers and does nothing else.
    Number(L, 1);
    Number(L, 2);
    return 0;
}

// Replaces the whole flag word instead of adding to it, so a script that wants to keep earlier
// flags has to pass them again.
int WorldSimActualLuaProxy::SetSiteFlags(lua_State* L)
{
    if (NodeData* node = mWorld.GetMap().FindNode(Name(L, 1)))
        node->siteFlags = static_cast<uint32_t>(Integer(L, 2));
    return 0;
}

// A false answer is reported as a full graph, not as a link that was not there; the script gets no
// word on whether a link existed.
int WorldSimActualLuaProxy::RemoveLink(lua_State* L)
{
    const std::string a = Name(L, 1), b = Name(L, 2);
    if (!mWorld.GetMap().RemoveLink(a, b))
        return GraphFull(L);
    return 0;
}

int WorldSimActualLuaProxy::ClearNodeLinks(lua_State* L)
{
    if (!mWorld.GetMap().ClearNodeLinks(Name(L, 1)))
        return GraphFull(L);
    return 0;
}

// Takes the type as a number, unlike AddChild, which takes a word. The number is stored without a
// range check, and an argument that is not a number stores 0.
int WorldSimActualLuaProxy::SetNodeType(lua_State* L)
{
    if (NodeData* node = mWorld.GetMap().FindNode(Name(L, 1)))
        node->type = static_cast<int32_t>(Integer(L, 2));
    return 0;
}

// Only ever sets the mark; no argument clears it again.
int WorldSimActualLuaProxy::ForceDisconectedCells(lua_State* L)
{
    if (NodeData* node = mWorld.GetMap().FindNode(Name(L, 1)))
        node->forceDisconnected = 1;
    return 0;
}

// A side that is left out reads as 0, which is below 1, so it is refused with the same error as a
// side past the ceiling.
int WorldSimActualLuaProxy::SetWorldSize(lua_State* L)
{
    if (!mWorld.SetWorldSize(Number(L, 1), Number(L, 2)))
        return luaL_error(L, "SetWorldSize: each side must be 1 to %d", int(WorldGenLimits::kMaxTileMapSide));
    return 0;
}

int WorldSimActualLuaProxy::GetWorldSize(lua_State* L)
{
    lua_pushinteger(L, mWorld.GetWorldWidth());
    lua_pushinteger(L, mWorld.GetWorldHeight());
    return 2;
}

int WorldSimActualLuaProxy::GenerateVoronoiMap(lua_State* L)
{
    // The first two arguments are read and dropped. They keep their places in the call because the
    // padding is taken from the third.
    Number(L, 1);
    Integer(L, 2);
    // A padding past the largest world would only be cut back to it.
    const int64_t padding = lua_isnumber(L, 3) ? Integer(L, 3) : 20;
    // A negative padding becomes 0, which also keeps the cast to unsigned from turning -1 into a
    // huge margin.
    const uint32_t margin = static_cast<uint32_t>(std::clamp<int64_t>(padding, 0, BoostMap::kMaxWorldSide));
    StandardError("[WorldSimActual::GenerateVoronoiMap]");
    const bool valid = mWorld.GetMap().GenerateVoronoiMap(margin);
    // Asked before the outcome is printed or returned, so a cancelled run raises its reason and
    // the script does not mistake it for a layout that failed.
    CheckStop(L, mWorld);
    StandardError(valid ? "[WorldSimActual::GenerateVoronoiMap] complete [success]"
                        : "[WorldSimActual::GenerateVoronoiMap] complete [fail]");
    lua_pushboolean(L, valid);
    return 1;
}

// The arguments are not checked: one that is neither a text nor a number is stored as an empty
// text. The first value given for a key stays, because the region table ignores a second insertion
// under the same key.
int WorldSimActualLuaProxy::AddIslandRegionMapping(lua_State* L)
{
    size_t keyLength = 0, valueLength = 0;
    const char* key = lua_tolstring(L, 1, &keyLength);
    const char* value = lua_tolstring(L, 2, &valueLength);
    mWorld.AddIslandRegionMapping(key ? std::string(key, keyLength) : std::string(),
                                  value ? std::string(value, valueLength) : std::string());
    return 0;
}

int WorldSimActualLuaProxy::SetImpassibleTileType(lua_State* L)
{
    // Only the low eight bits count, so 256 becomes 0 and -1 becomes 255. SetTile and DrawCellLine
    // raise an error for such numbers instead.
    mWorld.SetImpassableTileType(static_cast<uint8_t>(Integer(L, 1) & 0xFF));
    return 0;
}

int WorldSimActualLuaProxy::ConvertToTileMap(lua_State* L)
{
    StandardError("[WorldSimActual::ConvertToTileMap]");
    // The flag tells an absent limit from a limit of 0. Without a number here the map's size is
    // bounded only by the ceiling.
    const bool hasMaximum = lua_isnumber(L, 2) != 0;
    if (!mWorld.ConvertToTileMap(Number(L, 1), hasMaximum, hasMaximum ? Number(L, 2) : 0.0))
        return luaL_error(L, "ConvertToTileMap: the size must be 1 to %d", int(WorldGenLimits::kMaxTileMapSide));
    // The new map is already in place when this raises, so a script that catches the error goes on
    // with the new world size, not the old one.
    CheckStop(L, mWorld);
    StandardError("[WorldSimActual::ConvertToTileMap] complete");
    return 0;
}

// Takes a count and five numbers, arguments 1 to 6. They are gathered in a local first, so a bad
// sixth argument leaves the earlier road parameters whole.
int WorldSimActualLuaProxy::SetRoadParameters(lua_State* L)
{
    RoadParameters p;
    const lua_Integer count = luaL_checkinteger(L, 1);
    luaL_argcheck(L, count >= INT32_MIN && count <= INT32_MAX, 1, "integer out of range");
    p.mCount = static_cast<int32_t>(count);
    for (int i = 0; i < 5; ++i)
        p.mValues[i] = static_cast<float>(CheckFinite(L, 2 + i));
    mWorld.SetRoadParameters(p);
    return 0;
}

int WorldSimActualLuaProxy::BlendWater(lua_State* L)
{
    TileGrid& map = RequireTileMap(L, mWorld);
    // Serves here as a check that size and sigma give a kernel. The kernel itself is not passed
    // on; the blend receives the two raw numbers below.
    CheckKernel(L, 1, 2, mKernel);
    BlendWaterParameters p;
    p.kernelSize = Integer(L, 1);
    p.sigma = static_cast<float>(Number(L, 2));
    // The order of this list is the script's argument order: argument 3 goes to valueOther, 4 to
    // value55, and so on up to argument 10 for limit52. Moving an entry changes what existing
    // scripts mean.
    float* fields[] = {&p.valueOther, &p.value55, &p.value56, &p.value57,
                       &p.limit55,    &p.limit56, &p.limit59, &p.limit52};
    for (int i = 0; i < 8; ++i)
        *fields[i] = static_cast<float>(Number(L, 3 + i));
    CheckStop(L, mWorld);
    ::BlendWater(map, p);
    CheckStop(L, mWorld);
    return 0;
}

// The two map rows below raise script errors (a refused argument, a stop,
// the state's memory running out while the table is filled) only while no
// native object of theirs is alive: their buffers are the proxy's own.

int WorldSimActualLuaProxy::GenerateBlendedMap(lua_State* L)
{
    // Without a table of values the row gives no result, and does so before the tile map is asked
    // for, so no error is raised either.
    if (!lua_istable(L, 3))
        return 0;
    TileGrid& map = RequireTileMap(L, mWorld);
    const int32_t k = CheckKernel(L, 1, 2, mKernel);
    const float defaultValue = lua_isnumber(L, 4) ? static_cast<float>(lua_tonumber(L, 4)) : 0.0f;
    float values[128];
    for (float& v : values)
        v = defaultValue;
    const int n = static_cast<int>(lua_objlen(L, 3));
    // Each entry is a pair of tile type and value, and a later pair for the same type wins. With
    // {{3, 0.5}, {200, 1}} only values[3] changes: 200 lies past the array and is passed over.
    // Entries that are not tables, or hold fewer than two items, are skipped.
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, 3, i);
        if (lua_istable(L, -1) && lua_objlen(L, -1) >= 2)
        {
            // After this push the pair itself sits at -2, which is why the next line reads from
            // there. Type and value then lie at -2 and -1 and are popped together, leaving the
            // pair for the pop below.
            lua_rawgeti(L, -1, 1);
            lua_rawgeti(L, -2, 2);
            const int64_t type = Integer(L, -2);
            const float value = static_cast<float>(lua_tonumber(L, -1));
            if (type >= 0 && type < 128)
                values[type] = value;
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
    }
    CheckStop(L, mWorld);
    // Special tiles (128 and above) have no entry in the table: they take
    // the default.
    BlendedValueMap(map, values, defaultValue, mKernel.data(), k, mMap);
    CheckStop(L, mWorld);
    const int32_t w = static_cast<int32_t>(map.Width());
    const int32_t h = static_cast<int32_t>(map.Height());
    // The type is tested, not just convertibility, because Lua would also turn a number into a
    // text and an image would be written under that name.
    if (lua_type(L, 5) == LUA_TSTRING)
        WriteDebugMapImage(lua_tostring(L, 5), mMap.data(), w, h);
    return PushMap(L, mMap, w, h);
}

// Uses the tile map only for its width and height; the tiles are neither read nor changed. Noise
// is written to mMap, blurred there with mTemp as working space, and pushed as a zero-based table
// with its two sides.
int WorldSimActualLuaProxy::GenerateBlendedNoiseMap(lua_State* L)
{
    TileGrid& map = RequireTileMap(L, mWorld);
    const int32_t k = CheckKernel(L, 1, 2, mKernel);
    // The fraction is cut before the range test, so 32.9 counts as 32 and 0.9 is refused as 0. A
    // value that is not a number fails both comparisons and is refused as well.
    const double octaves = std::trunc(Number(L, 3));
    luaL_argcheck(L, octaves >= 1 && octaves <= 32, 3, "octaves must be 1 to 32");
    const double persistence = Number(L, 4);
    const double scale = Number(L, 5);
    const double xOffset = lua_isnumber(L, 6) ? lua_tonumber(L, 6) : 0.0;
    const double yOffset = lua_isnumber(L, 7) ? lua_tonumber(L, 7) : 0.0;
    luaL_argcheck(L, std::isfinite(persistence), 4, "number must be finite");
    luaL_argcheck(L, std::isfinite(scale), 5, "number must be finite");
    luaL_argcheck(L, std::isfinite(xOffset), 6, "number must be finite");
    luaL_argcheck(L, std::isfinite(yOffset), 7, "number must be finite");
    const int32_t w = static_cast<int32_t>(map.Width());
    const int32_t h = static_cast<int32_t>(map.Height());
    // Sized only after the last argument check. The width is widened before the product, so the
    // multiplication is not done in 32 bits, and mTemp must match mMap since both go to the blur
    // with the same sides.
    mMap.resize(static_cast<size_t>(w) * h);
    mTemp.resize(mMap.size());
    CheckStop(L, mWorld);
    NoiseMap(mMap.data(), w, h, static_cast<int32_t>(octaves), persistence, scale, xOffset, yOffset);
    CheckStop(L, mWorld);
    BlurMap(mMap.data(), mTemp.data(), w, h, mKernel.data(), k);
    CheckStop(L, mWorld);
    return PushMap(L, mMap, w, h);
}

// SetType turns a number outside 0 to 255 into -1 instead of wrapping it, so 256 is not taken for
// type 0. IsWater and IsShore read their argument the same way.
int WorldSimActualLuaProxy::IsLand(lua_State* L)
{
    lua_pushboolean(L, IsLandTileType(SetType(luaL_checkinteger(L, 1))));
    return 1;
}

int WorldSimActualLuaProxy::IsWater(lua_State* L)
{
    lua_pushboolean(L, IsWaterTileType(SetType(luaL_checkinteger(L, 1))));
    return 1;
}

int WorldSimActualLuaProxy::IsShore(lua_State* L)
{
    // The answer comes from the ocean set of tile types. It concerns the type alone and looks at
    // no neighbouring tiles.
    lua_pushboolean(L, IsOceanTileType(SetType(luaL_checkinteger(L, 1))));
    return 1;
}

int WorldSimActualLuaProxy::RunCA(lua_State* L)
{
    const std::string name = Name(L, 1);
    const int64_t passes = Integer(L, 2);
    const int32_t mode = static_cast<int32_t>(Integer(L, 3));
    const int32_t count = static_cast<int32_t>(Integer(L, 4));
    TileGrid& map = RequireTileMap(L, mWorld);
    const NodeData* node = mWorld.GetMap().FindNode(name);
    if (!node)
        return 0;
    bool finished = true;
    {
        // Gone before a stop is raised below.
        TileAutomaton automaton(*node);
        // With a mode other than 0 the fourth script argument is ignored and 1 is passed in its
        // place.
        automaton.Seed(mode, mode ? 1 : count);
        // The automaton works apart from the tile map until Apply, so a run that ends early leaves
        // the tiles as they were.
        finished = automaton.Run(passes, mWorld.GetMap().GetStopTest());
        if (finished)
            automaton.Apply(map);
    }
    if (!finished)
        CheckStop(L, mWorld);
    return 0;
}

// The table of names is the last argument, wherever that falls. Mode and bias are read from the
// first two places, and a table standing there reads as 0.
int WorldSimActualLuaProxy::RunMaze(lua_State* L)
{
    const int32_t mode = static_cast<int32_t>(Integer(L, 1));
    const int32_t bias = static_cast<int32_t>(Integer(L, 2));
    return MazeOver(L, mode, bias, lua_gettop(L));
}

// The same maze run as RunMaze with mode and bias fixed at 0; it works on the same tile map.
int WorldSimActualLuaProxy::GetPointsForMetaMaze(lua_State* L)
{
    return MazeOver(L, 0, 0, lua_gettop(L));
}

// Turns the names into nodes, runs the maze over the tile map and flattens the resulting points
// into three parallel lists: x, y and the key each point was filed under. Without a table as the
// last argument it does nothing.
int WorldSimActualLuaProxy::MazeOver(lua_State* L, int32_t mode, int32_t bias, int tableIndex)
{
    if (tableIndex < 1 || !lua_istable(L, tableIndex))
        return 0;
    TileGrid& map = RequireTileMap(L, mWorld);
    std::vector<const NodeData*> sites;
    // lua_next takes a key off the stack and pushes the next key with its value; nil starts the
    // walk. Each round therefore pops only the value and leaves the key for the following call.
    lua_pushnil(L);
    while (lua_next(L, tableIndex))
    {
        // Values that are not names, and names of no node, are skipped.
        if (lua_type(L, -1) == LUA_TSTRING)
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            if (const NodeData* node = mWorld.GetMap().FindNode(std::string(text, length)))
                sites.push_back(node);
        }
        lua_pop(L, 1);
    }
    Maze::Points points;
    bool finished = true;
    {
        Maze maze(sites, mode, bias);
        finished = maze.Run(map, mWorld.GetMap().GetStopTest());
        points = maze.Result();
    }
    if (!finished)
        CheckStop(L, mWorld);
    // Counted first so the three tables can be made at full size, and so that a run without points
    // gives no result instead of three empty tables.
    size_t total = 0;
    for (const auto& [key, list] : points)
        total += list.size();
    if (total == 0)
        return 0;
    lua_createtable(L, static_cast<int>(total), 0);
    lua_createtable(L, static_cast<int>(total), 0);
    lua_createtable(L, static_cast<int>(total), 0);
    int n = 0;
    for (const auto& [key, list] : points)
        for (const auto& [x, y] : list)
        {
            ++n;
            // With the new value on top, the x, y and key tables lie at -4, -3 and -2. Points
            // (2.9, 3.1) and (4, 5) under key 7 come out as {2, 4}, {3, 5} and {7, 7}: fractions
            // are cut, and equal indexes belong together.
            lua_pushinteger(L, static_cast<lua_Integer>(std::trunc(x)));
            lua_rawseti(L, -4, n);
            lua_pushinteger(L, static_cast<lua_Integer>(std::trunc(y)));
            lua_rawseti(L, -3, n);
            lua_pushinteger(L, key);
            lua_rawseti(L, -2, n);
        }
    return 3;
}

int WorldSimActualLuaProxy::GetSiteCentroid(lua_State* L)
{
    const NodeData* node = mWorld.GetMap().FindNode(Name(L, 1));
    if (!node)
        return 0;
    lua_pushnumber(L, node->centroidX);
    lua_pushnumber(L, node->centroidY);
    return 2;
}

// An unknown name gives two empty tables here, not an absent result, so a script can loop over the
// corners without a test. The first table holds the x values, the second the y values, both
// counted from 1.
int WorldSimActualLuaProxy::GetSitePolygon(lua_State* L)
{
    const NodeData* node = mWorld.GetMap().FindNode(Name(L, 1));
    const Polygon empty;
    const Polygon& poly = node ? node->poly : empty;
    const int n = static_cast<int>(poly.size());
    lua_createtable(L, n, 0);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i)
    {
        lua_pushnumber(L, poly[static_cast<size_t>(i)].first);
        lua_rawseti(L, -3, i + 1);
        lua_pushnumber(L, poly[static_cast<size_t>(i)].second);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

int WorldSimActualLuaProxy::PointInSite(lua_State* L)
{
    const std::string name = Name(L, 1);
    const float x = static_cast<float>(CheckFinite(L, 2));
    const float y = static_cast<float>(CheckFinite(L, 3));
    const NodeData* node = mWorld.GetMap().FindNode(name);
    // The null test comes first, so an unknown name answers false without the polygon being
    // touched.
    lua_pushboolean(L, node && PointInPolygon(x, y, node->poly));
    return 1;
}

// Gives the point of the area's site, where GetSiteCentroid gives the stored centroid. A node
// without a site therefore answers there but gives nothing here.
int WorldSimActualLuaProxy::GetSite(lua_State* L)
{
    const NodeData* node = mWorld.GetMap().FindNode(Name(L, 1));
    if (!node || !node->site)
        return 0;
    lua_pushnumber(L, node->site->x);
    lua_pushnumber(L, node->site->y);
    return 2;
}

// An area without children gives no result, not an empty list, so the script has to test for nil
// before looping.
int WorldSimActualLuaProxy::GetChildrenForSite(lua_State* L)
{
    const std::vector<const SitePoint*> children = mWorld.GetMap().GetChildrenForSite(Name(L, 1));
    if (children.empty())
        return 0;
    lua_createtable(L, static_cast<int>(children.size()), 0);
    for (size_t i = 0; i < children.size(); ++i)
    {
        lua_pushlstring(L, children[i]->name.data(), children[i]->name.size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// Takes tile units, unlike the two rows below, which take world points. The world object would
// answer 1 when there is no map; this row raises an error first, so a script can't take that 1 for
// a real tile.
int WorldSimActualLuaProxy::GetVisualTileAtPosition(lua_State* L)
{
    RequireTileMap(L, mWorld);
    lua_pushinteger(L, mWorld.GetVisualTileAtPosition(Number(L, 1), Number(L, 2)));
    return 1;
}

int WorldSimActualLuaProxy::GetTileCenterPoint(lua_State* L)
{
    const double x = luaL_checknumber(L, 1);
    // The height has to be a number but is not used. Scripts pass a full x, y, z point, and the
    // answer below has the same shape with a height of 0.
    luaL_checknumber(L, 2);
    const double z = luaL_checknumber(L, 3);
    RequireTileMap(L, mWorld);
    float cx, cz;
    if (!mWorld.GetTileCenterPoint(x, z, cx, cz))
        return 0;
    lua_pushnumber(L, cx);
    lua_pushnumber(L, 0.0);
    lua_pushnumber(L, cz);
    return 3;
}

int WorldSimActualLuaProxy::GetTileCoordsAtPoint(lua_State* L)
{
    const double x = luaL_checknumber(L, 1);
    luaL_checknumber(L, 2);
    const double z = luaL_checknumber(L, 3);
    RequireTileMap(L, mWorld);
    int32_t i, j;
    // Fails only when the index is not finite or does not fit 32 bits. A point just off the map
    // still gets coordinates, so the caller has to compare them with the map's size;
    // GetTileCenterPoint gives nothing in that case.
    if (!mWorld.GetTileCoordsAtPoint(x, z, i, j))
        return luaL_error(L, "GetTileCoordsAtPoint: the point lies beyond any tile");
    lua_pushinteger(L, i);
    lua_pushinteger(L, j);
    return 2;
}

int WorldSimActualLuaProxy::ReserveTile(lua_State* L)
{
    RequireTileMap(L, mWorld);
    // A coordinate that is absent or too large for 32 bits reads as 0, which lies outside the
    // range scripts may use, since both coordinates start at 1.
    lua_pushboolean(L, mWorld.ReserveTile(Integer(L, 1), Integer(L, 2)));
    return 1;
}

int WorldSimActualLuaProxy::IsTileReserved(lua_State* L)
{
    RequireTileMap(L, mWorld);
    lua_pushboolean(L, mWorld.IsTileReserved(Integer(L, 1), Integer(L, 2)));
    return 1;
}

int WorldSimActualLuaProxy::SetTile(lua_State* L)
{
    RequireTileMap(L, mWorld);
    // Checked before anything is written, so a type such as 300 raises an error and the tile keeps
    // its old value.
    const uint8_t type = TileTypeArgument(L, 3, Integer(L, 3));
    // Only the lowest bit of the fourth argument counts: 3 reserves the tile, 2 does not. A Lua
    // boolean reads as 0 here, so the flag has to be given as a number.
    mWorld.SetTile(Integer(L, 1), Integer(L, 2), type, (Integer(L, 4) & 1) != 0);
    return 0;
}

int WorldSimActualLuaProxy::GetTile(lua_State* L)
{
    RequireTileMap(L, mWorld);
    lua_pushinteger(L, mWorld.GetTile(Integer(L, 1), Integer(L, 2)));
    return 1;
}

int WorldSimActualLuaProxy::DrawCellLine(lua_State* L)
{
    const std::string a = Name(L, 1), b = Name(L, 2);
    // A third argument other than 0 draws between the two sites; 0 or none draws between the
    // centroids.
    const bool positions = Integer(L, 3) != 0;
    const uint8_t type = TileTypeArgument(L, 4, Integer(L, 4));
    TileGrid& map = RequireTileMap(L, mWorld);
    const NodeData* na = mWorld.GetMap().FindNode(a);
    const NodeData* nb = mWorld.GetMap().FindNode(b);
    // Both ends need the place asked for: a site, or a finite centroid.
    if (!na || !nb || (positions && (!na->site || !nb->site)))
        return 0;
    const float x1 = positions ? na->site->x : na->centroidX, y1 = positions ? na->site->y : na->centroidY;
    const float x2 = positions ? nb->site->x : nb->centroidX, y2 = positions ? nb->site->y : nb->centroidY;
    DrawLine(map, x1, y1, x2, y2, type, false, false);
    return 0;
}

int WorldSimActualLuaProxy::LuaPrint(lua_State* L)
{
    // The script's text goes in as an argument and not as the format, so a percent sign in it is
    // printed as it stands.
    LogMessage(LOG_INFO, LOG_NETWORK, "%s", luaL_checkstring(L, 1));
    return 0;
}

int WorldSimActualLuaProxy::WorldPointInPoly(lua_State* L)
{
    return LuaWorldPointInPoly(L);
}

// The list is the last argument, and anything but a table there gives no result. It is walked
// twice: once to check and count, where an error can still be raised, and once to copy. The circle
// is declared outside the inner block so its numbers outlive the copied list.
int LuaGetMinimumRadius(lua_State* L)
{
    const int index = lua_gettop(L);
    if (index == 0 || !lua_istable(L, index))
        return 0;
    // Checked before the list is made: an argument error must not leave it
    // behind.
    size_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        luaL_checknumber(L, -1);
        ++count;
        lua_pop(L, 1);
    }
    MinimumRadius circle;
    {
        std::vector<float> points;
        points.reserve(count);
        lua_pushnil(L);
        while (lua_next(L, index))
        {
            points.push_back(static_cast<float>(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
        circle = GetMinimumRadius(points);
    }
    lua_pushnumber(L, circle.centreX);
    lua_pushnumber(L, circle.centreY);
    lua_pushnumber(L, circle.radius);
    return 3;
}

// Takes x, y and, as the last argument, a table of corners, each a table with x at 1 and y at 2.
// With only two arguments the last one is a number, so the table check refuses the call.
int LuaWorldPointInPoly(lua_State* L)
{
    const double px = luaL_checknumber(L, 1);
    const double py = luaL_checknumber(L, 2);
    const int index = lua_gettop(L);
    luaL_checktype(L, index, LUA_TTABLE);
    // Every corner is checked before the polygon is made: an argument error
    // must not leave it behind.
    size_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        luaL_checktype(L, -1, LUA_TTABLE);
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        luaL_checknumber(L, -2);
        luaL_checknumber(L, -1);
        // Drops the two coordinates and the corner together and leaves the key on top, which the
        // next lua_next needs.
        lua_pop(L, 3);
        ++count;
    }
    bool inside = false;
    {
        Polygon polygon;
        polygon.reserve(count);
        lua_pushnil(L);
        while (lua_next(L, index))
        {
            lua_rawgeti(L, -1, 1);
            lua_rawgeti(L, -2, 2);
            polygon.emplace_back(static_cast<float>(lua_tonumber(L, -2)), static_cast<float>(lua_tonumber(L, -1)));
            lua_pop(L, 3);
        }
        // The polygon holds floats, so the point is narrowed to the same precision before the
        // test.
        inside = PointInPolygon(static_cast<float>(px), static_cast<float>(py), polygon);
    }
    lua_pushboolean(L, inside);
    return 1;
}
