// The WorldSimActual rows that finish a world: islands and landmasses,
// roads, site points and reserved squares, wormholes, land cut off from the
// start, the hand-over strings, and the lending of a live map.
//
// Script errors raised here (lua_error unwinds without destructors) come only
// from frames that hold no native object: the work runs in inner scopes.

#include "worldgenlib/worldsimactual_lua.h"

#include "maplib/tilegrid.h"
#include "systemlib/logger.h"
#include "systemlib/random.h"
#include "worldgenlib/sitetiles.h"
#include "worldgenlib/worldsimactual_args_lua.h"

using namespace WorldSimLuaArgs;

namespace
{
// The record of the site named by argument `index`; a script error naming it
// when there is none.
const NodeData* CheckSite(lua_State* L, const WorldSimActual& world, int index)
{
    // The length is taken along with the text, so a name holding a zero byte is looked up whole
    // instead of being cut there.
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    const NodeData* node = world.GetMap().FindNode(std::string(text, length));
    // The std::string built for the lookup is already destroyed here, so the error can unwind this
    // frame without leaking it. The text pointer stays readable because the argument is still on
    // the script stack.
    if (!node)
        luaL_error(L, "WorldSim: no site named \"%s\"", text);
    return node;
}

// x, y and type tables of free tiles.
int PushFreeTileTables(lua_State* L, const std::vector<FreeTile>& tiles)
{
    // Entry k of the three tables describes the same tile. They are filled side by side: with a
    // value pushed on top, the x table sits at -4, but after the first rawseti pops its value the
    // next push puts y at -3 and type at -2 in turn.
    const int n = static_cast<int>(tiles.size());
    lua_createtable(L, n, 0);
    lua_createtable(L, n, 0);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i)
    {
        const FreeTile& t = tiles[static_cast<size_t>(i)];
        lua_pushinteger(L, t.x);
        lua_rawseti(L, -4, i + 1);
        lua_pushinteger(L, t.y);
        lua_rawseti(L, -3, i + 1);
        lua_pushinteger(L, t.type);
        lua_rawseti(L, -2, i + 1);
    }
    return 3;
}

// A number argument for a size or margin: finite, also as a float.
float CheckMeasure(lua_State* L, int index, double value)
{
    // The bound lies a little below the largest float, so the cast cannot overflow: 1e39 is finite
    // as a double but is refused here. NaN and the infinities fail the first test.
    luaL_argcheck(L, std::isfinite(value) && std::fabs(value) < 3.0e38, index, "number must be finite");
    return static_cast<float>(value);
}

// A random point of a random site of the landmass, reserved as a square of
// the radius; false when it has none free.
bool WormholeEnd(const BoostMap& map, TileGrid& grid, const Landmass& landmass, float radius, int32_t& x, int32_t& y)
{
    // An empty container must be turned away before the draw, because its size is the divisor of
    // the remainder below.
    if (landmass.regions.empty())
        return false;
    // The regions are keyed, not indexed, so an iterator is stepped to the drawn one. Drawing the
    // region first and the site second gives every region equal weight: with regions of 1 and 9
    // sites, the lone site comes up about half the time and each of the others about once in 18.
    auto region = landmass.regions.begin();
    std::advance(region, VornRand() % static_cast<int32_t>(landmass.regions.size()));
    // An empty region ends the attempt at once; no other region is drawn in its place.
    if (region->second.empty())
        return false;
    const NodeData* node = region->second[static_cast<size_t>(VornRand()) % region->second.size()];
    ReserveRequest request;
    request.radius = radius;
    request.impassable = map.GetImpassibleTileType();
    return ReserveSquare(grid, map.GetRandomPointsForSite(&grid, 1, *node), request, x, y);
}

// Two values are pushed in either case, so callers can return a fixed number of results and later
// results keep their positions.
void PushPointOrNil(lua_State* L, bool found, int32_t x, int32_t y)
{
    if (found)
    {
        lua_pushinteger(L, x);
        lua_pushinteger(L, y);
    }
    else
    {
        lua_pushnil(L);
        lua_pushnil(L);
    }
}
} // namespace

int WorldSimActualLuaProxy::DeleteSpecifiedTiles(lua_State* L)
{
    TileGrid& map = RequireTileMap(L, mWorld);
    uint32_t deleted = 0;
    // The leading :: selects the free function; without it the name would resolve to this method.
    // The error below covers the case where the tile grid and the site grid differ in size.
    const bool sized = ::DeleteSpecifiedTiles(map, mWorld.GetSiteGrid(), mWorld.GetRegions(), deleted);
    if (!sized)
        return luaL_error(L, "DeleteSpecifiedTiles: tile_grid.Width() == tile_name_grid.Width() && "
                             "tile_grid.Height() == tile_name_grid.Height() failed (no generated tile map)");
    // One line per call, not one per tile.
    if (deleted > 0)
        LogMessage(LOG_INFO, LOG_SIM, "DeleteSpecifiedTiles: %u tiles made impassable where islands meet", deleted);
    StandardError("[WorldSimActual::DeleteSpecifiedTiles] complete");
    return 0;
}

int WorldSimActualLuaProxy::SeparateIslands(lua_State* L)
{
    TileGrid& map = RequireTileMap(L, mWorld);
    StandardError("[WorldSimActual::SeparateIslands]");
    mWorld.GetMap().SeparateIslands(map);
    StandardError("[WorldSimActual::SeparateIslands] complete");
    CheckStop(L, mWorld);
    return 0;
}

// Landmasses are built afresh, then merged, and only then joined on the tile grid, since each step
// works on the result of the one before. Edge marking and framing come last so that they see the
// tiles the joining has laid.
int WorldSimActualLuaProxy::ForceConnectivity(lua_State* L)
{
    const bool all = luaL_checkboolean(L, 1) != 0;
    luaL_checkboolean(L, 2);
    // Argument 3 is optional: 4 is used unless it is a number. Lua also counts a numeric string as
    // one, so "7" is taken as 7.
    const uint8_t connect = TileTypeArgument(L, 3, lua_isnumber(L, 3) ? Integer(L, 3) : 4);
    TileGrid& map = RequireTileMap(L, mWorld);
    StandardError("[WorldSimActual::ForceConnectivity]");
    BoostMap& generator = mWorld.GetMap();
    generator.GenerateLandmasses();
    generator.MergeConnectedLandmasses(all);
    generator.ForceConnectivity(map, connect);
    StandardError("[ForceValid]");
    MarkEdgeTiles(map);
    FrameWithImpassable(map);
    StandardError("[WorldSimActual::ForceConnectivity] complete");
    CheckStop(L, mWorld);
    return 0;
}

int WorldSimActualLuaProxy::DrawRoads(lua_State* L)
{
    const bool all = luaL_checkboolean(L, 1) != 0;
    TileGrid& map = RequireTileMap(L, mWorld);
    StandardError("[WorldSimActual::DrawRoads]");
    // The script passes only the flag; count and values are whatever road parameters the world
    // holds at the time of the call.
    const RoadParameters& p = mWorld.GetRoadParameters();
    ::DrawRoads(mWorld.GetMap(), map, p.mCount, p.mValues, all);
    StandardError("[WorldSimActual::DrawRoads] complete");
    CheckStop(L, mWorld);
    return 0;
}

// Gives three results: the encoded tiles, the encoded navigation grid and a table of neighbour
// lists. Both limits are checked before any string or vector exists, because the errors unwind
// without running destructors.
int WorldSimActualLuaProxy::GetEncodedMap(lua_State* L)
{
    luaL_checkboolean(L, 1);
    TileGrid* map = mWorld.GetTileMap();
    if (!map)
    {
        // With no tile map there is one result instead of three, so a script that assigns all
        // three finds nil in the last two.
        lua_pushstring(L, "");
        return 1;
    }
    const BoostMap& generator = mWorld.GetMap();
    size_t sites = 0;
    for (const auto& landmass : generator.Landmasses())
        for (const auto& [key, list] : landmass->regions)
            sites += list.size();
    // The navigation grid has a byte for the site and seven bits for the
    // landmass, with 255 and 127 for none: larger indices are refused
    // rather than written wrapped.
    if (sites > 255)
        return luaL_error(L, "GetEncodedMap: %d sites on landmasses, at most 255 can be encoded", int(sites));
    if (generator.Landmasses().size() > 127)
        return luaL_error(L, "GetEncodedMap: %d landmasses, at most 127 can be encoded",
                          int(generator.Landmasses().size()));
    {
        // This has to precede both encodings, so that the tile string and the navigation grid are
        // taken from the same state of the map.
        CleanSpecks(*map);
        const std::string tiles = map->GetStringEncode();
        lua_pushlstring(L, tiles.data(), tiles.size());
    }
    // One list feeds both the navigation grid and the adjacency, which keeps the two built over
    // the same sites in the same order. Calling for it twice would make that depend on the order
    // repeating.
    const std::vector<NavSite> list = NavigationSites(generator);
    {
        TileGrid nav;
        BuildNavigationGrid(generator, *map, list, nav);
        const std::string text = nav.GetStringEncode();
        lua_pushlstring(L, text.data(), text.size());
    }
    const std::vector<std::vector<uint32_t>> adjacency = SiteAdjacency(list);
    lua_createtable(L, static_cast<int>(adjacency.size()), 0);
    for (size_t i = 0; i < adjacency.size(); ++i)
    {
        lua_createtable(L, static_cast<int>(adjacency[i].size()), 0);
        for (size_t k = 0; k < adjacency[i].size(); ++k)
        {
            // Native indices count from 0 and Lua's from 1, for the neighbours as well as for the
            // rows: if site 0 borders 1 and 2, the script sees row 1 holding 2 and 3.
            lua_pushinteger(L, static_cast<lua_Integer>(adjacency[i][k]) + 1);
            lua_rawseti(L, -2, static_cast<int>(k + 1));
        }
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 3;
}

int WorldSimActualLuaProxy::GetPointsForSite(lua_State* L)
{
    const NodeData* node = CheckSite(L, mWorld, 1);
    TileGrid& map = RequireTileMap(L, mWorld);
    const std::vector<FreeTile> tiles =
        PushFreeTiles(map, mWorld.GetWorldWidth(), mWorld.GetWorldHeight(), mWorld.GetMap().GetSitePoints(*node));
    return PushFreeTileTables(L, tiles);
}

int WorldSimActualLuaProxy::GetRandomPointsForSite(lua_State* L)
{
    const NodeData* node = CheckSite(L, mWorld, 1);
    const int64_t count = Integer(L, 2);
    TileGrid& map = RequireTileMap(L, mWorld);
    const std::vector<FreeTile> tiles = PushFreeTiles(map, mWorld.GetWorldWidth(), mWorld.GetWorldHeight(),
                                                      mWorld.GetMap().GetRandomPointsForSite(&map, count, *node));
    return PushFreeTileTables(L, tiles);
}

// The area is the number of points the site has, so this row works without a tile map.
int WorldSimActualLuaProxy::GetSiteArea(lua_State* L)
{
    const NodeData* node = CheckSite(L, mWorld, 1);
    lua_pushinteger(L, static_cast<lua_Integer>(mWorld.GetMap().GetSitePoints(*node).size()));
    return 1;
}

// Results are the number of roads, the constant 1, and the x and y tables of one road. The index
// counts from 0, and one out of range selects the first road: with three roads, both 5 and -1 give
// road 0. With no roads the count is 0 and both tables are empty.
int WorldSimActualLuaProxy::GetRoad(lua_State* L)
{
    const int64_t index = Integer(L, 1);
    const bool all = luaL_checkboolean(L, 2) != 0;
    const std::vector<Road> roads = mWorld.GetMap().GetRoads(all);
    const size_t n = roads.size();
    lua_pushinteger(L, static_cast<lua_Integer>(n));
    lua_pushinteger(L, 1);
    // A named object is needed because the reference below may bind to it and is used until the
    // end of the method.
    const Road empty;
    const Road& road = n == 0 ? empty : roads[index >= 0 && static_cast<size_t>(index) < n ? index : 0];
    lua_createtable(L, static_cast<int>(road.size()), 0);
    lua_createtable(L, static_cast<int>(road.size()), 0);
    for (size_t k = 0; k < road.size(); ++k)
    {
        lua_pushnumber(L, road[k].first);
        lua_rawseti(L, -3, static_cast<int>(k + 1));
        lua_pushnumber(L, road[k].second);
        lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    return 4;
}

int WorldSimActualLuaProxy::GetWormholes(lua_State* L)
{
    const NodeData* a = CheckSite(L, mWorld, 1);
    const NodeData* b = CheckSite(L, mWorld, 2);
    TileGrid& map = RequireTileMap(L, mWorld);
    if (a->landmass == b->landmass)
    {
        for (int i = 0; i < 4; ++i)
            lua_pushnil(L);
        return 4;
    }
    const BoostMap& generator = mWorld.GetMap();
    // The ends are handled one after the other, so the square reserved for the first is already in
    // the grid when the second is sought. Each end is tried at one random point and reported
    // separately, so one pair can be nil while the other holds a position.
    for (const NodeData* node : {a, b})
    {
        int32_t x = 0, y = 0;
        ReserveRequest request;
        request.radius = 1.0f;
        request.impassable = generator.GetImpassibleTileType();
        const bool found = ReserveSquare(map, generator.GetRandomPointsForSite(&map, 1, *node), request, x, y);
        PushPointOrNil(L, found, x, y);
    }
    return 4;
}

// Links all landmasses into one tree. It starts from the last landmass and ties each of the others
// to a random one already in the tree, which gives n - 1 links. With four landmasses, 0 is tied to
// 3, then 1 to either 3 or 0, then 2 to one of 3, 0 and 1.
int WorldSimActualLuaProxy::GetWormholesExtra(lua_State* L)
{
    TileGrid& map = RequireTileMap(L, mWorld);
    const BoostMap& generator = mWorld.GetMap();
    const auto& landmasses = generator.Landmasses();
    const size_t n = landmasses.size();
    if (n < 2)
    {
        for (int i = 0; i < 4; ++i)
            lua_pushnil(L);
        return 4;
    }
    // An absolute stack index, so that pushing values does not shift it. Called with no arguments,
    // the four tables stand at 1 to 4: x and y of the first end, then x and y of the second.
    const int x1 = lua_gettop(L) + 1;
    for (int t = 0; t < 4; ++t)
        lua_createtable(L, static_cast<int>(n - 1), 0);
    std::vector<const Landmass*> joined{landmasses.back().get()};
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const Landmass* a = joined[static_cast<size_t>(VornRand()) % joined.size()];
        const Landmass* b = landmasses[i].get();
        int column = x1;
        for (const Landmass* end : {a, b})
        {
            int32_t x = 0, y = 0;
            // An end without a free square leaves its two entries nil, so the tables can have
            // holes and their length operator is not a reliable link count.
            if (WormholeEnd(generator, map, *end, 0.5f, x, y))
            {
                lua_pushinteger(L, x);
                lua_rawseti(L, column, static_cast<int>(i + 1));
                lua_pushinteger(L, y);
                lua_rawseti(L, column + 1, static_cast<int>(i + 1));
            }
            // Advancing outside the test keeps the second end in its own two tables even when the
            // first end found nothing.
            column += 2;
        }
        // Added only after the partner was drawn, so a landmass cannot be tied to itself.
        joined.push_back(b);
    }
    return 4;
}

int WorldSimActualLuaProxy::ReserveSpace(lua_State* L)
{
    const NodeData* node = CheckSite(L, mWorld, 1);
    const float radius = CheckMeasure(L, 2, Number(L, 2));
    const int64_t acceptAny = Integer(L, 3);
    const int64_t ignore = Integer(L, 4);
    const int64_t mode = Integer(L, 5);
    // The margin may be left out: a table in sixth place is not a number, so the margin is 0 and
    // that table serves as the tile list. With a margin given, the list comes seventh.
    const float margin = lua_isnumber(L, 6) ? CheckMeasure(L, 6, lua_tonumber(L, 6)) : 0.0f;
    const int top = lua_gettop(L);
    const bool hasList = top >= 1 && lua_istable(L, top);
    size_t count = 0;
    if (hasList)
    {
        // Every value is checked before the list is made.
        lua_pushnil(L);
        while (lua_next(L, top))
        {
            if (!lua_isnumber(L, -1))
                return luaL_error(L, "ReserveSpace: the tile list holds a value that is not a number");
            ++count;
            // Only the value is popped; lua_next needs the key left on the stack to find the
            // following entry.
            lua_pop(L, 1);
        }
    }
    TileGrid& map = RequireTileMap(L, mWorld);
    int32_t x = 0, y = 0;
    bool found = false;
    {
        ReserveRequest request;
        request.radius = radius;
        request.margin = margin;
        // Only the low eight bits of this and the mask survive the cast, so 257 counts as 1.
        request.acceptAny = static_cast<uint8_t>(acceptAny);
        request.ignoreMask = static_cast<uint8_t>(ignore);
        request.impassable = mWorld.GetImpassableTileType();
        request.tiles.reserve(count);
        if (hasList)
        {
            lua_pushnil(L);
            while (lua_next(L, top))
            {
                request.tiles.push_back(static_cast<uint32_t>(Integer(L, -1)));
                lua_pop(L, 1);
            }
        }
        const BoostMap& generator = mWorld.GetMap();
        Road candidates = generator.GetSitePoints(*node);
        // Mode 1 keeps just the candidates on the site's own tile, compared by whole coordinates:
        // for a site at (12.7, 30.2), the point (12, 30) stays and (13, 30) goes. A node without a
        // site is left with no candidates.
        if (mode == 1)
        {
            Road own;
            if (node->site)
                for (const PolyPoint& p : candidates)
                    if (std::trunc(p.first) == std::trunc(node->site->x) &&
                        std::trunc(p.second) == std::trunc(node->site->y))
                        own.push_back(p);
            candidates = std::move(own);
        }
        found = ::ReserveSquare(map, std::move(candidates), request, x, y);
    }
    PushPointOrNil(L, found, x, y);
    return 2;
}

int WorldSimActualLuaProxy::DetectDisconnect(lua_State* L)
{
    TileGrid& map = RequireTileMap(L, mWorld);
    const NodeData* start = mWorld.GetMap().FindNode("START");
    if (!start || !start->site)
        return luaL_error(L, "DetectDisconnect: no site named \"START\" to flood from");
    lua_pushinteger(L, ::DetectDisconnect(map, start->site->x, start->site->y));
    return 1;
}

int WorldSimActualLuaProxy::SetTileMap(lua_State* L)
{
    if (lua_isnoneornil(L, 1))
    {
        mWorld.ClearTileMap();
        return 0;
    }
    // Kept outside the block so that the std::function is gone before the argument error is
    // raised. A refused value reaches neither LendTileMap nor ClearTileMap.
    bool lent = false;
    if (mLender)
    {
        std::function<TileGrid*()> grid;
        lent = mLender->Lend(L, 1, grid);
        if (lent)
            mWorld.LendTileMap(std::move(grid));
    }
    if (!lent)
        return luaL_argerror(L, 1,
                             mLender ? "a Map, or the tile map a live Map's GetTileMap gave, or nil"
                                     : "nil (this state has no maps to lend)");
    return 0;
}

bool SetWorldSimTileMapLender(lua_State* L, std::unique_ptr<TileMapLender> lender)
{
    lua_getglobal(L, "WorldSim");
    WorldSimActualLuaProxy* world = LuaBinding<WorldSimActualLuaProxy>::Test(L, -1);
    // Popping before the test leaves the stack as it was on both paths. The pointer remains good
    // because the global still holds the object.
    lua_pop(L, 1);
    if (!world)
        return false;
    // Any earlier lender is destroyed by this assignment. When the function returns false instead,
    // the one passed in is destroyed with the parameter.
    world->mLender = std::move(lender);
    return true;
}
