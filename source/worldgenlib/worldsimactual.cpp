/*
 * Holds the world under construction for the generation script: first a BoostMap of sites, then
 * the square tile grid that ConvertToTileMap rasterises from it. The tile grid is either owned
 * here or lent through a function, and the tile queries reach it through GetTileMap, so they work
 * the same on both. Positions and indices are range-checked before use, and a missing grid or an
 * outside tile gives a fallback value instead of an error.
 */
#include "worldgenlib/worldsimactual.h"

#include "maplib/tilegrid.h"
#include "worldgenlib/generationcontrol.h"
#include "worldgenlib/sitetiles.h"

#include <algorithm>
#include <cmath>

namespace
{
// The upper bound is one past the limit because callers truncate: a fraction above kMaxTileMapSide
// still becomes kMaxTileMapSide.
bool IsSide(double v)
{
    return std::isfinite(v) && v >= 1.0 && v < static_cast<double>(WorldGenLimits::kMaxTileMapSide) + 1.0;
}

// trunc(v) as a 32-bit integer; false when v is not finite or out of range.
bool TruncToInt(double v, int32_t& out)
{
    // The negated range test also turns away NaN, and it must precede the cast, which is undefined
    // out of range.
    const double t = std::trunc(v);
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
        return false;
    out = static_cast<int32_t>(t);
    return true;
}
} // namespace

WorldSimActual::WorldSimActual(const GenerationControl* control) : mControl(control)
{
    MakeMap();
}

// Each new map needs the stop test installed again, which is why ResetAll comes through here. The
// lambda holds the bare control pointer, so the control must outlive the map.
void WorldSimActual::MakeMap()
{
    mMap = std::make_unique<BoostMap>(kDefaultWorldSize, kDefaultWorldSize);
    if (const GenerationControl* control = mControl)
        mMap->SetStopTest([control] { return control->StopReason() != nullptr; });
}

WorldSimActual::~WorldSimActual()
{
    ClearTileMap();
}

// Replaces only the site map; a tile map already made or lent stays.
void WorldSimActual::ResetAll()
{
    MakeMap();
}

bool WorldSimActual::SetWorldSize(double width, double height)
{
    if (!IsSide(width) || !IsSide(height))
        return false;
    mMap->SetWorldSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    return true;
}

// The side is the largest of size, world width and world height, then capped by the maximum. A 300
// by 200 world with size 250 and maximum 240 gets side 240 and is scaled by 0.8 and 1.2. Every
// check comes before ClearTileMap, so a refused call leaves the old tile map in place.
bool WorldSimActual::ConvertToTileMap(double size, bool hasMaximum, double maximum)
{
    // Read before SetWorldSize below, as the scale factors need the old sides.
    const double w = GetWorldWidth(), h = GetWorldHeight();
    double s = std::max(size, w);
    s = std::max(s, h);
    if (hasMaximum)
    {
        if (!std::isfinite(maximum))
            return false;
        // The cap would make an infinite size finite, so size itself is tested again below.
        s = std::min(s, maximum);
    }
    // max() passes a NaN size through unchanged only when it comes first.
    if (!std::isfinite(size) || !IsSide(s))
        return false;
    const int32_t side = static_cast<int32_t>(s);
    ClearTileMap();
    mMap->SetWorldSize(static_cast<uint32_t>(side), static_cast<uint32_t>(side));
    mMap->ScaleAndCentre(w > 0 ? static_cast<float>(side / w) : 1.0f, h > 0 ? static_cast<float>(side / h) : 1.0f);
    mTileMap = new TileGrid();
    mOwnsTileMap = true;
    mTileMap->mOriginX = 0;
    mTileMap->mOriginZ = 0;
    mTileMap->mTileSize = 4.0f;
    mTileMap->Resize(static_cast<uint32_t>(side), static_cast<uint32_t>(side));
    // Must match the tile map's sides, so that both grids share one cell index.
    mSiteGrid.Reset(static_cast<uint32_t>(side), static_cast<uint32_t>(side));
    RasteriseSites(*mMap, *mTileMap, mSiteGrid, mNames);
    return true;
}

TileGrid* WorldSimActual::GetTileMap() const
{
    if (!mLent)
        return mTileMap;
    // The lender is asked on every call, so the pointer should not be kept. Once it answers null
    // it is dropped, and later calls return mTileMap, which LendTileMap left null.
    TileGrid* grid = mLent();
    if (!grid)
        mLent = nullptr;
    return grid;
}

void WorldSimActual::ClearTileMap()
{
    // A map lent by its owner stays the owner's.
    if (mOwnsTileMap)
        delete mTileMap;
    mTileMap = nullptr;
    mOwnsTileMap = false;
    mLent = nullptr;
    mSiteGrid.Reset(0, 0);
}

void WorldSimActual::LendTileMap(std::function<TileGrid*()> lent)
{
    // Has to come first: ClearTileMap also drops mLent and would discard the new lender. It
    // empties the site grid too, so a lent map has no region keys.
    ClearTileMap();
    mLent = std::move(lent);
}

// Takes tile coordinates with centres on whole numbers, hence the added half. An impassable or
// walled tile looks to the neighbour it borders within 0.24 of a side: x = 5.4, y = 7 gives tile
// (5, 7) with fx = 0.9 and fy = 0.5, so tile (6, 7) is read.
int32_t WorldSimActual::GetVisualTileAtPosition(double x, double y) const
{
    const TileGrid* grid = GetTileMap();
    if (!grid)
        return 1;
    const TileGrid& map = *grid;
    int32_t ix, iy;
    if (!TruncToInt(x + 0.5, ix) || !TruncToInt(y + 0.5, iy) || !map.Contains(ix, iy))
        return 1;
    const Tile* tile = map.At(static_cast<uint32_t>(ix), static_cast<uint32_t>(iy));
    int32_t t = tile->mType;
    if (tile->mData & TileBits::kWall)
        t = 1;
    if (t != 1)
        return t;
    const float fx = static_cast<float>((x + 0.5) - ix);
    const float fy = static_cast<float>((y + 0.5) - iy);
    const int32_t dx = fx < 0.24f ? -1 : (fx > 0.76f ? 1 : 0);
    const int32_t dy = fy < 0.24f ? -1 : (fy > 0.76f ? 1 : 0);
    if (!map.Contains(ix + dx, iy + dy))
        return 1;
    const Tile* n = map.At(static_cast<uint32_t>(ix + dx), static_cast<uint32_t>(iy + dy));
    return n->mType > 1 ? n->mType : 1;
}

// The grid is centred on its origin. With tile size 4, width 100 and origin 0, x = 1 gives (1 + 2
// + 200) / 4 = 50.75, so column 50. The result may lie off the grid; callers must check it.
bool WorldSimActual::GetTileCoordsAtPoint(double x, double z, int32_t& i, int32_t& j) const
{
    const TileGrid* grid = GetTileMap();
    if (!grid)
        return false;
    const TileGrid& map = *grid;
    const double ts = map.mTileSize;
    const double w = map.Width();
    const double h = map.Height();
    return TruncToInt((x - map.mOriginX + ts / 2 + w * ts / 2) / ts, i) &&
           TruncToInt((z - map.mOriginZ + ts / 2 + h * ts / 2) / ts, j);
}

bool WorldSimActual::GetTileCenterPoint(double x, double z, float& cx, float& cz) const
{
    int32_t i, j;
    if (!GetTileCoordsAtPoint(x, z, i, j) || !GetTileMap()->Contains(i, j))
        return false;
    const TileGrid& map = *GetTileMap();
    const float ts = map.mTileSize;
    // The inverse of GetTileCoordsAtPoint: column 50 in that example gives 50 * 4 - 200 = 0.
    cx = i * ts - static_cast<float>(map.Width()) * ts / 2 + static_cast<float>(map.mOriginX);
    cz = j * ts - static_cast<float>(map.Height()) * ts / 2 + static_cast<float>(map.mOriginZ);
    return true;
}

// The range test is done in 64 bits, so the casts below cannot wrap a huge or negative script
// index onto a real tile.
Tile* WorldSimActual::ScriptTile(int64_t x, int64_t y) const
{
    // The first row and column count as outside for scripts.
    TileGrid* grid = GetTileMap();
    if (!grid || x < 1 || y < 1 || x >= grid->Width() || y >= grid->Height())
        return nullptr;
    return grid->At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

// Succeeds once per tile until SetTile clears the bit, and takes the wall away. Tiles that
// PaintSiteTiles gave a type of 128 or more are already reserved and are refused.
bool WorldSimActual::ReserveTile(int64_t x, int64_t y)
{
    Tile* tile = ScriptTile(x, y);
    if (!tile || (tile->mData & TileBits::kReserved))
        return false;
    tile->mData = static_cast<uint8_t>((tile->mData | TileBits::kReserved) & ~TileBits::kWall);
    return true;
}

bool WorldSimActual::IsTileReserved(int64_t x, int64_t y) const
{
    const Tile* tile = ScriptTile(x, y);
    return tile && (tile->mData & TileBits::kReserved);
}

// Leaves the wall bit alone, so GetVisualTileAtPosition still treats a walled tile as impassable
// after its type changes.
void WorldSimActual::SetTile(int64_t x, int64_t y, uint8_t type, bool reserved)
{
    Tile* tile = ScriptTile(x, y);
    if (!tile)
        return;
    tile->mType = type;
    tile->mData = static_cast<uint8_t>((tile->mData & ~TileBits::kReserved) | (reserved ? TileBits::kReserved : 0));
}

// Gives the stored type whatever the wall bit says; -1 marks a tile outside and cannot clash with
// a type.
int32_t WorldSimActual::GetTile(int64_t x, int64_t y) const
{
    const Tile* tile = ScriptTile(x, y);
    return tile ? tile->mType : -1;
}
