/*
 * Paints sites into the tile grid, then reserves, cuts, floods, cleans and reads that grid in
 * separate passes that hand results on through tile types and mark bits. RasteriseSites gives the
 * site grid pointers into the name set, and DeleteSpecifiedTiles reads the texts through them, so
 * the set must stay alive and unchanged between the two. ReserveSquare sets the reserved bit that
 * PushFreeTiles and later ReserveSquare calls respect. The list from NavigationSites fixes the
 * numbering used by both BuildNavigationGrid and SiteAdjacency, so they need the same unaltered
 * list.
 */
#include "worldgenlib/sitetiles.h"

#include "maplib/boostmap/shuffle.h"
#include "maplib/roadbuilder.h"
#include "maplib/tilegrid.h"
#include "systemlib/random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace
{
// Types 0, 1 and everything from 128 up are not land here; CleanSpecks uses a narrower range of
// its own.
bool IsGeneratedLand(uint8_t type)
{
    return type >= 2 && type <= 127;
}

// A tile at truncated float coordinates, or null off the grid.
const Tile* TileAtPoint(const TileGrid& grid, float x, float y)
{
    // The negated form also turns NaN away, and -0.5 is refused here instead of truncating to tile
    // 0.
    if (!(x >= 0.0f && y >= 0.0f))
        return nullptr;
    // Compared as doubles before the cast, since converting a huge or infinite value to uint32_t
    // is undefined.
    const double tx = std::trunc(x), ty = std::trunc(y);
    if (tx >= grid.Width() || ty >= grid.Height())
        return nullptr;
    return grid.At(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty));
}

// Counts of blocking tiles over rectangles in constant time.
class BlockedSums
{
public:
    // One extra row and column stay zero, so Count needs no special case for rectangles that start
    // at 0.
    BlockedSums(const TileGrid& grid, const ReserveRequest& r) : mWidth(grid.Width() + 1)
    {
        mSums.assign(static_cast<size_t>(mWidth) * (grid.Height() + 1), 0);
        for (uint32_t y = 0; y < grid.Height(); ++y)
            for (uint32_t x = 0; x < grid.Width(); ++x)
            {
                const Tile& t = *grid.At(x, y);
                const uint8_t m = r.ignoreMask;
                // Each set bit of the mask lifts one test: 1 the blocking types, 2 the edge mark,
                // 4 the reserved mark, 8 water. A mask of 5 leaves only the edge and water tests.
                const bool blocked =
                    (!(m & 1) && (t.mType == 255 || t.mType == 1 || t.mType == 50 || t.mType == r.impassable)) ||
                    (!(m & 2) && (t.mData & TileBits::kEdge)) || (!(m & 4) && (t.mData & TileBits::kReserved)) ||
                    (!(m & 8) && IsWaterTileType(t.mType));
                // Cell(x + 1, y + 1) holds the blocked tiles from the origin through (x, y). The
                // cells above and to the left must be final, which the row-by-row order ensures;
                // their shared part is counted twice and so subtracted once.
                Cell(x + 1, y + 1) = Cell(x, y + 1) + Cell(x + 1, y) - Cell(x, y) + (blocked ? 1 : 0);
            }
    }
    // Blocking tiles of [x0, x1) x [y0, y1).
    uint32_t Count(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const
    {
        // The corner block is taken off twice and added back once. Needs x0 <= x1 and y0 <= y1; an
        // empty rectangle gives 0.
        return Get(x1, y1) - Get(x0, y1) - Get(x1, y0) + Get(x0, y0);
    }

private:
    uint32_t& Cell(uint32_t x, uint32_t y) { return mSums[static_cast<size_t>(y) * mWidth + x]; }
    uint32_t Get(uint32_t x, uint32_t y) const { return mSums[static_cast<size_t>(y) * mWidth + x]; }
    size_t mWidth;
    std::vector<uint32_t> mSums;
};
} // namespace

void RasteriseSites(const BoostMap& map, TileGrid& grid, SiteGrid& sites, std::set<std::string>& names)
{
    fprintf(stderr, "[ConvertToTileMap]\n");
    fflush(stderr);
    // The site grid's texts go with the set: it is cleared first.
    sites.Reset(sites.mWidth, sites.mHeight);
    names.clear();
    FillTiles(grid, map.GetImpassibleTileType());
    for (const SitePoint& p : map.Points())
    {
        const NodeData* node = p.pData;
        if (!node || node->type == 3 || node->type == 1 || !node->parent)
            continue;
        const Road points = map.GetSitePoints(*node);
        // Elements of a std::set never move, so the address stays valid while more names go in.
        // Sites with the same region key share one address.
        const std::string& key = *names.insert(RegionKey(p.name)).first;
        // A tile value of -1 stands for the impassable type; other values keep their low byte.
        const uint8_t type = node->tile == -1 ? map.GetImpassibleTileType() : static_cast<uint8_t>(node->tile);
        PaintSiteTiles(grid, sites, points, &key, type);
    }
}

bool ReserveSquare(TileGrid& grid, std::vector<PolyPoint> candidates, const ReserveRequest& r, int32_t& outX,
                   int32_t& outY)
{
    if (!std::isfinite(r.radius) || !std::isfinite(r.margin))
        return false;
    VornShuffle(candidates);
    const double radius = r.radius;
    // A negative margin would reserve more than was checked.
    const double outer = radius + std::max(0.0, double(r.margin));
    const double w = grid.Width(), h = grid.Height();
    // Built only when a candidate passes the cheaper tests, then reused. It cannot go stale,
    // because the grid changes only for the accepted candidate, after which the function returns.
    std::unique_ptr<BlockedSums> sums;
    for (const PolyPoint& p : candidates)
    {
        const Tile* at = TileAtPoint(grid, p.first, p.second);
        // Water under the point itself rules the candidate out, even when the mask tolerates water
        // elsewhere in the square.
        if (!at || IsWaterTileType(at->mType))
            continue;
        if (!(r.acceptAny & 1) && (at->mType == 255 || at->mType == 1 || at->mType == 50))
            continue;
        // Bounds are rounded to the nearest tile and the upper one is exclusive. A point at 10.3
        // with radius 2 and margin 1 checks tiles 7 to 12 and reserves 8 to 11.
        const double x0 = std::floor(p.first - outer + 0.5), x1 = std::floor(p.first + outer + 0.5);
        const double y0 = std::floor(p.second - outer + 0.5), y1 = std::floor(p.second + outer + 0.5);
        // Keeps the square off the map's border. With a width of 100, x0 is at least 1 and x1 at
        // most 98, so the last tile checked is 97.
        if (!(0 < x0 && x1 < w - 1 && 0 < y0 && y1 < h - 1))
            continue;
        // A negative radius can put x1 below x0; the larger of the two makes that an empty
        // rectangle.
        const uint32_t ux0 = static_cast<uint32_t>(x0), ux1 = static_cast<uint32_t>(std::max(x0, x1));
        const uint32_t uy0 = static_cast<uint32_t>(y0), uy1 = static_cast<uint32_t>(std::max(y0, y1));
        if (!sums)
            sums = std::make_unique<BlockedSums>(grid, r);
        if (sums->Count(ux0, uy0, ux1, uy1) != 0)
            continue;
        // Inside the checked square: the margin is not negative.
        const int32_t X0 = static_cast<int32_t>(std::floor(p.first - radius + 0.5));
        const int32_t X1 = static_cast<int32_t>(std::floor(p.first + radius + 0.5));
        const int32_t Y0 = static_cast<int32_t>(std::floor(p.second - radius + 0.5));
        const int32_t Y1 = static_cast<int32_t>(std::floor(p.second + radius + 0.5));
        size_t k = 0;
        // The tile list runs column by column: in a 4 x 4 square, entry 5 is the tile at X0 + 1,
        // Y0 + 1. A zero entry, or a list that is too short, reserves the tile but keeps its type.
        for (int32_t x = X0; x < X1; ++x)
            for (int32_t y = Y0; y < Y1; ++y, ++k)
            {
                Tile& t = *grid.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                t.mData |= TileBits::kReserved;
                if (k < r.tiles.size() && r.tiles[k] != 0)
                    t.mType = static_cast<uint8_t>(r.tiles[k] & 0xFF);
            }
        if (r.centre)
        {
            // Bounds 8 and 12 give 10, the upper of the two middle tiles when the side is even.
            outX = X1 > X0 ? (X1 - X0) / 2 + X0 : X0;
            outY = Y1 > Y0 ? (Y1 - Y0) / 2 + Y0 : Y0;
        }
        else
        {
            outX = X0;
            outY = Y0;
        }
        return true;
    }
    return false;
}

bool DeleteSpecifiedTiles(TileGrid& grid, const SiteGrid& sites, const std::map<std::string, std::string>& islands,
                          uint32_t& deleted)
{
    deleted = 0;
    if (grid.Width() != sites.mWidth || grid.Height() != sites.mHeight)
        return false;
    // The island of each region text, looked up once per text.
    std::unordered_map<const std::string*, const std::string*> islandOf;
    const auto island = [&](uint32_t x, uint32_t y) -> const std::string* {
        const std::string* key = sites.KeyAt(static_cast<size_t>(y) * sites.mWidth + x);
        if (!key)
            return nullptr;
        // Null goes in first, so a text without an island is remembered as well and not searched
        // for again.
        auto [it, added] = islandOf.emplace(key, nullptr);
        if (added)
        {
            const auto found = islands.find(*key);
            it->second = found == islands.end() ? nullptr : &found->second;
        }
        return it->second;
    };
    const uint32_t w = grid.Width(), h = grid.Height();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const std::string* own = island(x, y);
            // Tiles without a region or an island neither start a cut nor count as a foreign
            // neighbour.
            if (!own)
                continue;
            bool any = false;
            for (uint32_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, h - 1); ++ny)
                for (uint32_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, w - 1); ++nx)
                {
                    const std::string* other = island(nx, ny);
                    if (other && *other != *own)
                    {
                        Tile& t = *grid.At(nx, ny);
                        // A tile can be hit from several neighbours; testing the type before
                        // writing counts it once. Cuts do not affect later comparisons, which read
                        // the site grid and not the tile types.
                        deleted += t.mType != 1;
                        t.mType = 1;
                        any = true;
                    }
                }
            if (any)
            {
                Tile& t = *grid.At(x, y);
                deleted += t.mType != 1;
                t.mType = 1;
            }
        }
    return true;
}

std::vector<FreeTile> PushFreeTiles(const TileGrid& grid, int32_t worldWidth, int32_t worldHeight,
                                    std::vector<PolyPoint> points)
{
    VornShuffle(points);
    std::vector<FreeTile> kept;
    for (const auto& [px, py] : points)
    {
        // The negated form drops NaN too. The world size is tested apart from the grid size, as
        // the two may differ.
        if (!(px >= 0.0f && py >= 0.0f && px < worldWidth && py < worldHeight))
            continue;
        const Tile* t = TileAtPoint(grid, px, py);
        if (!t || (t->mData & (TileBits::kReserved | TileBits::kWall)) || t->mType == 1 || t->mType == 255)
            continue;
        kept.push_back(
            FreeTile{static_cast<int32_t>(px), static_cast<int32_t>(py), (t->mData & TileBits::kEdge) ? 2 : t->mType});
    }
    return kept;
}

uint32_t DetectDisconnect(TileGrid& grid, float startX, float startY)
{
    const uint32_t w = grid.Width(), h = grid.Height();
    const size_t count = static_cast<size_t>(w) * h;
    // The draws a work grid of fresh tiles would take.
    VornRandSkip(count);
    Tile* tiles = grid.Data();
    // Visited: everything that is not land starts visited.
    std::vector<uint8_t> visited(count);
    // After the flood, a zero left here means land that was not reached.
    for (size_t i = 0; i < count; ++i)
        visited[i] = !IsGeneratedLand(tiles[i].mType);
    // Which tiles the flood reaches does not depend on the order it takes
    // them in: rows outer keeps the neighbours in cache.
    std::vector<uint32_t> stack;
    uint8_t* seen = visited.data();
    // The bound keeps the casts to int64_t and the index arithmetic in range. Without a usable
    // start nothing is flooded, and all land becomes type 1.
    const bool started =
        std::isfinite(startX) && std::isfinite(startY) && std::fabs(startX) < 1e9f && std::fabs(startY) < 1e9f;
    if (started && w >= 3 && h >= 3)
    {
        // The start's neighbours first: the start itself is reached only from
        // them.
        const int64_t sx = static_cast<int64_t>(startX), sy = static_cast<int64_t>(startY);
        for (int64_t ny = sy - 1; ny <= sy + 1; ++ny)
            for (int64_t nx = sx - 1; nx <= sx + 1; ++nx)
                if (!(nx == sx && ny == sy) && nx >= 1 && ny >= 1 && nx <= w - 2 && ny <= h - 2 && !seen[ny * w + nx])
                {
                    seen[ny * w + nx] = 1;
                    stack.push_back(static_cast<uint32_t>(ny * w + nx));
                }
    }
    // A reached tile is marked, so the middle of each 3 x 3 block needs no
    // test of its own.
    while (!stack.empty())
    {
        const uint32_t i = stack.back();
        stack.pop_back();
        const uint32_t x = i % w, y = i / w;
        for (uint32_t ny = y - 1; ny <= y + 1; ++ny)
            for (uint32_t nx = x - 1; nx <= x + 1; ++nx)
            {
                // The outermost ring is never entered, so land on it always becomes type 1. It
                // also means that stacked tiles have x and y of at least 1, and the subtractions
                // above cannot wrap.
                if (nx < 1 || ny < 1 || nx > w - 2 || ny > h - 2)
                    continue;
                const uint32_t j = ny * w + nx;
                if (!seen[j])
                {
                    // Marked when pushed, not when popped, so a tile enters the stack at most
                    // once.
                    seen[j] = 1;
                    stack.push_back(j);
                }
            }
    }
    uint32_t changed = 0;
    for (size_t i = 0; i < count; ++i)
        if (!visited[i])
        {
            tiles[i].mType = 1;
            ++changed;
        }
    return changed;
}

void DrawRoads(BoostMap& map, TileGrid& grid, int32_t iterations, const float v[5], bool all)
{
    fprintf(stderr, "[DrawRoads]\n");
    fflush(stderr);
    const std::vector<Road> roads = map.GetRoads(all);
    RoadBuilder builder;
    const double w = grid.Width(), h = grid.Height();
    for (const Road& road : roads)
    {
        if (road.size() < 2)
            continue;
        builder.BeginRoad();
        // Rounding goes down, not towards zero: on a map 200 wide, x = 100.33 gives 1.3 and x =
        // 99.67 gives -1.4.
        for (const auto& [x, y] : road)
            builder.AddControlPoint(Vector2(static_cast<float>(std::floor((x - w * 0.5) * 4.0 * 10.0) / 10.0),
                                            static_cast<float>(std::floor((y - h * 0.5) * 4.0 * 10.0) / 10.0)));
        // A negative count is no count: the builder refuses zero.
        builder.BuildRoadStrips(iterations > 0 ? static_cast<uint32_t>(iterations) : 0u, v[0], v[1], v[2], v[3], v[4],
                                true);
        builder.RasterizeRoad(grid, v[0], v[1], v[2], v[3]);
    }
}

void CleanSpecks(TileGrid& grid)
{
    const uint32_t w = grid.Width(), h = grid.Height();
    if (w < 3 || h < 3)
        return;
    const auto land = [](uint8_t t) { return t >= 2 && t <= 123; };
    // Type 0 is neither land nor blocker, so it is never replaced and one such neighbour keeps a
    // speck as it is.
    const auto blocker = [](uint8_t t) { return t == 1 || t >= 124; };
    // Changes are made in place, so a tile sees the new types of its left and upper neighbours;
    // another loop order could give another result.
    for (uint32_t x = 1; x + 1 < w; ++x)
        for (uint32_t y = 1; y + 1 < h; ++y)
        {
            Tile& t = *grid.At(x, y);
            const uint8_t l = grid.At(x - 1, y)->mType, r = grid.At(x + 1, y)->mType;
            const uint8_t u = grid.At(x, y - 1)->mType, d = grid.At(x, y + 1)->mType;
            const uint8_t before = t.mType;
            if (land(before) && blocker(l) && blocker(r) && blocker(u) && blocker(d))
                t.mType = l;
            if (blocker(before) && land(l) && land(r) && land(u) && land(d))
                t.mType = l;
        }
}

std::vector<NavSite> NavigationSites(const BoostMap& map)
{
    std::vector<NavSite> sites;
    uint32_t k = 0;
    for (const auto& landmass : map.Landmasses())
    {
        for (const auto& [key, list] : landmass->regions)
            for (const NodeData* node : list)
                sites.push_back(NavSite{node, k});
        // Counts landmasses without sites too, so the number stays the position in Landmasses().
        ++k;
    }
    return sites;
}

void BuildNavigationGrid(const BoostMap& map, const TileGrid& grid, const std::vector<NavSite>& sites, TileGrid& nav)
{
    nav.mOriginX = grid.mOriginX;
    nav.mOriginZ = grid.mOriginZ;
    nav.mTileSize = 4.0f;
    nav.Resize(grid.Width(), grid.Height());
    const size_t count = static_cast<size_t>(nav.Width()) * nav.Height();
    Tile* cells = nav.Data();
    // Type 255 means no site, which is why a site index must stay below it.
    for (size_t i = 0; i < count; ++i)
        cells[i] = Tile(255, 255);
    // Where two sites share a tile, the later one in the list wins.
    for (size_t s = 0; s < sites.size(); ++s)
        for (const auto& [px, py] : map.GetSitePoints(*sites[s].node))
        {
            const Tile* t = TileAtPoint(grid, px, py);
            if (!t || !IsGeneratedLand(t->mType))
                continue;
            Tile& cell = *nav.At(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
            cell.mType = static_cast<uint8_t>(s);
            // The landmass sits in the low seven bits with the top bit set: landmass 3 is stored
            // as 131. The value 127 in those bits is used for water.
            cell.mData = static_cast<uint8_t>(sites[s].landmass | 0x80);
        }
    const Tile* tiles = grid.Data();
    // Runs after the sites, so water replaces a site index written to the same cell.
    for (size_t i = 0; i < count; ++i)
    {
        if (IsOceanTileType(tiles[i].mType))
            cells[i] = Tile(255, 127);
        else if (IsWaterTileType(tiles[i].mType))
            cells[i] = Tile(255, 127 | 0x80);
    }
}

std::vector<std::vector<uint32_t>> SiteAdjacency(const std::vector<NavSite>& sites)
{
    std::unordered_map<const NodeData*, uint32_t> index;
    for (size_t s = 0; s < sites.size(); ++s)
        index.emplace(sites[s].node, static_cast<uint32_t>(s));
    std::vector<std::vector<uint32_t>> adjacency(sites.size());
    for (size_t s = 0; s < sites.size(); ++s)
        for (const NodeLink& link : sites[s].node->landmassLinks)
        {
            // Links to nodes that are not in the list are dropped; the others keep their link
            // order.
            const auto found = index.find(link.node);
            if (found != index.end())
                adjacency[s].push_back(found->second);
        }
    return adjacency;
}
