/*
 * Writes types and flag bits straight into the tiles of a grid. The filling, framing and edge
 * passes share one helper for the cell block, do nothing on an empty grid and work in place, so
 * the edge pass acts on whatever types and wall bits it finds. Painting goes point by point
 * instead: it settles a type, sets or clears the wall and reserved bits together, and notes the
 * region key's number in the parallel site grid.
 */
#include "worldgenlib/tilepasses.h"

#include "maplib/tilegrid.h"
#include "mathlib/noise.h"
#include "systemlib/random.h"

#include <cmath>

namespace
{
// The grid's cells as one row-major block (null for an empty grid): the
// passes walk rows directly instead of checking every access.
Tile* Cells(TileGrid& grid)
{
    return grid.Width() && grid.Height() ? grid.At(0u) : nullptr;
}

// Five land types have an edge type of their own; the rest share 151.
uint8_t EdgeTypeFor(uint8_t t)
{
    switch (t)
    {
    case 4:
        return 152;
    case 8:
        return 153;
    case 13:
        return 154;
    case 14:
        return 155;
    case 15:
        return 156;
    default:
        return 151;
    }
}

struct Threshold
{
    double below;
    uint8_t type;
};

// Bands are tried in order and the first bound above n wins, so each table must ascend. The test
// is strict: a value equal to a bound falls into the next band, and one past the last bound gives
// `last`.
template <size_t N>
uint8_t Pick(const Threshold (&table)[N], uint8_t last, double n)
{
    for (const Threshold& t : table)
        if (n < t.below)
            return t.type;
    return last;
}
} // namespace

void FillTiles(TileGrid& grid, uint8_t type)
{
    Tile* cells = Cells(grid);
    if (!cells)
        return;
    const size_t count = static_cast<size_t>(grid.Width()) * grid.Height();
    const uint8_t wall = type > 128 ? TileBits::kWall : 0;
    const uint8_t keep = 0x10; // the visited bit is the map's, not the pass's
    for (size_t i = 0; i < count; ++i)
    {
        Tile& tile = cells[i];
        tile.mType = type;
        tile.mData = static_cast<uint8_t>((tile.mData & keep) | (VornRand() & TileBits::kVariant) | wall);
    }
}

void FrameWithImpassable(TileGrid& grid)
{
    Tile* cells = Cells(grid);
    if (!cells)
        return;
    // Cells has ruled out a zero side, so w - 1 and h - 1 below cannot wrap.
    const uint32_t w = grid.Width();
    const uint32_t h = grid.Height();
    for (uint32_t y = 0; y < h; ++y)
    {
        cells[static_cast<size_t>(y) * w].mType = Tile::kImpassable;
        cells[static_cast<size_t>(y) * w + w - 1].mType = Tile::kImpassable;
    }
    for (uint32_t x = 0; x < w; ++x)
    {
        cells[x].mType = Tile::kImpassable;
        cells[static_cast<size_t>(h - 1) * w + x].mType = Tile::kImpassable;
    }
}

void MarkEdgeTiles(TileGrid& grid)
{
    Tile* cells = Cells(grid);
    if (!cells || grid.Width() < 3 || grid.Height() < 3)
        return;
    const size_t w = grid.Width();
    const size_t h = grid.Height();
    // Centres stay off the border so that all eight neighbours exist; border tiles can still be
    // changed as neighbours.
    for (size_t y = 1; y + 1 < h; ++y)
    {
        Tile* row = cells + y * w;
        for (size_t x = 1; x + 1 < w; ++x)
        {
            const uint8_t t = row[x].mType;
            // Edge types are themselves above 128, so a tile converted earlier in the scan is only
            // marked here and does not spread further.
            if (t >= 128)
            {
                row[x].mData |= TileBits::kEdge;
                continue;
            }
            const uint8_t e = EdgeTypeFor(t);
            // Columns outer, rows inner, as the scan order decides which land
            // a tile between two kinds takes its edge from.
            for (size_t nx = x - 1; nx <= x + 1; ++nx)
                for (size_t ny = y - 1; ny <= y + 1; ++ny)
                {
                    if (nx == x && ny == y)
                        continue;
                    Tile& n = cells[ny * w + nx];
                    if (n.mType >= 128 || (n.mData & TileBits::kWall))
                    {
                        // A later land centre overwrites an earlier one's choice: a special tile
                        // at x = 2 between type 4 at x = 1 and type 8 at x = 3 in the same row
                        // becomes 152, then 153.
                        n.mData |= TileBits::kEdge;
                        n.mType = e;
                    }
                }
        }
    }
}

// For type 125, n = 0.3 passes the bounds 0.25 and 0.26 and stops at 0.35, giving 3; n = 0.5 gives
// 7, and 0.75 or more gives 8. Some bands of 126 and 127 give types above 128, which
// PaintSiteTiles turns into walls.
uint8_t NoiseTileType(uint8_t type, double n)
{
    static const Threshold k119[] = {{0.5, 41}};
    static const Threshold k120[] = {{0.5, 33}};
    static const Threshold k123[] = {{0.4, 4}};
    static const Threshold k124[] = {{0.75, 1}, {0.85, 13}};
    // The type 5 (below 0.22) stands after the test below 0.4 and so never
    // occurs: kept out, as it could not change a result.
    static const Threshold k125[] = {{0.25, 1}, {0.26, 2}, {0.35, 3}, {0.4, 4}, {0.5, 6}, {0.75, 7}};
    static const Threshold k126[] = {{0.25, 156}, {0.4, 13}, {0.7, 16}};
    static const Threshold k127[] = {{0.25, 154}, {0.35, 17}, {0.4, 4}, {0.45, 14}, {0.55, 4}, {0.65, 16}};
    switch (type)
    {
    case 119:
        return Pick(k119, 4, n);
    case 120:
        return Pick(k120, 4, n);
    case 123:
        return Pick(k123, 31, n);
    case 124:
        return Pick(k124, 154, n);
    case 125:
        return Pick(k125, 8, n);
    case 126:
        return Pick(k126, 155, n);
    case 127:
        return Pick(k127, 151, n);
    default:
        return type;
    }
}

void PaintSiteTiles(TileGrid& grid, SiteGrid& sites, const std::vector<std::pair<float, float>>& points,
                    const std::string* regionKey, uint8_t type)
{
    const bool noise = type == 119 || type == 120 || (type >= 123 && type <= 127);
    // Looked up once for all points, so the key is entered even if no point lands on the grid.
    const uint16_t key = sites.KeyIndex(regionKey);
    for (const auto& [px, py] : points)
    {
        // Written as a negated test so that NaN is skipped too.
        if (!(px >= 0.0f && py >= 0.0f))
            continue;
        const double tx = std::trunc(px);
        const double ty = std::trunc(py);
        // Compared as doubles before the casts, since converting a float too large for uint32_t is
        // undefined.
        if (tx >= grid.Width() || ty >= grid.Height())
            continue;
        const uint32_t x = static_cast<uint32_t>(tx);
        const uint32_t y = static_cast<uint32_t>(ty);
        uint8_t result = type;
        // Without a noise generator the tile keeps the noise type's own number.
        if (noise && sPerlinNoise)
        {
            // Sampled at the untruncated point, so two points in one tile can give different
            // types, and the later one stays.
            const double n = sPerlinNoise->Noise(px * (1.0 / 64.0) * 8.0, py * (1.0 / 64.0) * 8.0, 0.0);
            result = NoiseTileType(type, n);
        }
        Tile* tile = grid.At(x, y);
        if (!tile)
            continue;
        if (result >= 128)
            tile->mData |= TileBits::kWall | TileBits::kReserved;
        else
            tile->mData &= static_cast<uint8_t>(~(TileBits::kWall | TileBits::kReserved));
        tile->mType = result;
        const size_t index = static_cast<size_t>(y) * sites.mWidth + x;
        // The site grid has its own size and stride, so it is checked separately from the tile
        // grid. A null regionKey writes 0 and so erases an earlier site's key.
        if (x < sites.mWidth && y < sites.mHeight)
            sites.mCells[index] = key;
    }
}
