/*
 * Spreads and withers creep over a tile grid whose cells hold 0 or 1. Init must succeed before the
 * other entry points do anything. Step flags the blocks of tiles near the player, copies mGrid to
 * mNext, seeds mGrid and rebuilds the bitmap of tiles in spawner reach. StepCell then reads mGrid
 * and writes changes to mNext, and the two swap. The string calls save and restore mGrid alone.
 */
#include "maplib/creepfield.h"

#include "systemlib/base64.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The ceiling of a grid side, as the map's.
constexpr uint32_t kMaxSide = 4096;

bool Finite(const Vector3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
} // namespace

bool CreepField::Init(uint32_t width, uint32_t height)
{
    // Cleared first, so a refused size leaves the field switched off even if an earlier Init had
    // succeeded.
    mReady = false;
    if (width > kMaxSide || height > kMaxSide)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "GroundCreep: refused grid size %u x %u", width, height);
        return false;
    }
    for (TileGrid* grid : {&mGrid, &mNext})
    {
        grid->Resize(width, height);
        grid->mOriginX = 0;
        grid->mOriginZ = 0;
        grid->mTileSize = kTileSize;
        if (grid->Data())
            std::memset(static_cast<void*>(grid->Data()), 0, size_t(width) * height * sizeof(Tile));
    }
    mCellsPerRow = (width + kCellTiles - 1) / kCellTiles;
    mCellRows = (height + kCellTiles - 1) / kCellTiles;
    mDirty.assign(size_t(mCellsPerRow) * mCellRows, 1);
    // One bit for a tile, rounded up to whole words: 10 x 10 tiles need (100 + 63) / 64 = 2.
    mReach.assign((size_t(width) * height + 63) / 64, 0);
    mReady = true;
    return true;
}

bool CreepField::IsCreepAt(const Vector3& point) const
{
    if (!mReady || !std::isfinite(point.x) || !std::isfinite(point.z))
        return false;
    int32_t i, j;
    mGrid.PointToTile(point, i, j);
    return mGrid.TypeAt(i, j) > 0;
}

std::string CreepField::GetAsString() const
{
    if (!mReady)
        return std::string();
    return Base64Encode(mGrid.Data(), size_t(mGrid.Width()) * mGrid.Height() * sizeof(Tile));
}

// Both length checks come before the first write, so a refused text leaves the grid as it was.
bool CreepField::SetFromString(const std::string& text)
{
    if (!mReady)
        return false;
    const size_t size = size_t(mGrid.Width()) * mGrid.Height() * sizeof(Tile);
    // A text longer than any grid's string would decode to more than the
    // grid holds: it is refused before it is decoded.
    if (text.size() > (size + 2) / 3 * 4 + 4)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "GroundCreep: SetFromString refused: %s", kLengthFailure);
        return false;
    }
    const std::string bytes = Base64Decode(text);
    if (bytes.size() != size)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "GroundCreep: SetFromString refused: %s", kLengthFailure);
        return false;
    }
    Tile* cells = mGrid.Data();
    for (size_t k = 0; k < size / 2; ++k)
    {
        // Joins two bytes, low one first, and cuts a value above 1 to 1: bytes 0 and 1 make 256,
        // stored as 1. StepCell's neighbour counts rely on this.
        const uint16_t value = uint16_t(uint8_t(bytes[2 * k])) | uint16_t(uint16_t(uint8_t(bytes[2 * k + 1])) << 8);
        cells[k].mType = value > 1 ? 1 : uint8_t(value);
        cells[k].mData = 0;
    }
    return true;
}

// The look distance picks a range of blocks, then the distance in x and z from the player to a
// block's middle tile decides which are flagged. Flags are set here but not cleared, so Step
// clears them first.
void CreepField::MarkNearCells(const Vector3& player)
{
    int32_t px, py;
    mGrid.PointToTile(player, px, py);
    // 64-bit, so a player far off the grid gives an empty range.
    const int64_t x0 = std::max<int64_t>((int64_t(px) - kLookTiles) / int64_t(kCellTiles), 0);
    const int64_t x1 =
        std::min<int64_t>((int64_t(px) + kLookTiles) / int64_t(kCellTiles) + 1, int64_t(mCellsPerRow) - 1);
    const int64_t y0 = std::max<int64_t>((int64_t(py) - kLookTiles) / int64_t(kCellTiles), 0);
    const int64_t y1 = std::min<int64_t>((int64_t(py) + kLookTiles) / int64_t(kCellTiles) + 1, int64_t(mCellRows) - 1);
    const float near2 = kNearDistance * kNearDistance;
    for (int64_t cy = y0; cy <= y1; ++cy)
        for (int64_t cx = x0; cx <= x1; ++cx)
        {
            const int32_t tx = static_cast<int32_t>(std::floor((double(cx) + 0.5) * kCellTiles));
            const int32_t ty = static_cast<int32_t>(std::floor((double(cy) + 0.5) * kCellTiles));
            const Vector3 centre = mGrid.TileToPoint(tx, ty);
            const float dx = centre.x - player.x, dz = centre.z - player.z;
            if (dx * dx + dz * dz < near2)
                mDirty[size_t(cy) * mCellsPerRow + size_t(cx)] = 1;
        }
}

// Uses up a waiting trigger even when the spawner is disabled or its position is not finite; a
// sleeping spawner keeps its trigger. The tile is set in mGrid after mNext was copied, so StepCell
// sees it as a neighbour this step, but the tile itself is not carried over unless it had creep
// before.
void CreepField::Seed(std::vector<CreepSpawner>& spawners)
{
    for (CreepSpawner& spawner : spawners)
    {
        if (!spawner.mAwake || !spawner.mTriggered)
            continue;
        spawner.mTriggered = false;
        if (spawner.mDisabled || !Finite(spawner.mPosition))
            continue;
        int32_t i, j;
        mGrid.PointToTile(spawner.mPosition, i, j);
        if (mGrid.Contains(i, j))
            *mGrid.At(uint32_t(i), uint32_t(j)) = Tile(1, 0);
    }
}

// Neither mAwake nor mDisabled is looked at, so a disabled spawner still keeps the creep round it
// from withering.
void CreepField::MarkReach(const std::vector<CreepSpawner>& spawners)
{
    std::fill(mReach.begin(), mReach.end(), 0);
    const int64_t w = mGrid.Width(), h = mGrid.Height();
    // No reach is wider than the grid, so a huge radius costs the grid at most.
    const double bound = double(std::max(w, h)) + 2.0;
    for (const CreepSpawner& spawner : spawners)
    {
        const double r = spawner.mRadius;
        if (!Finite(spawner.mPosition) || std::isnan(r))
            continue;
        int32_t tx, ty;
        mGrid.PointToTile(spawner.mPosition, tx, ty);
        // Half width of the box to scan: a radius of 10 gives 1 - trunc(-2.5) = 3, so x runs from
        // tx - 3 to tx + 4. Clamping before the cast makes an infinite radius convertible.
        const int64_t k = static_cast<int64_t>(std::clamp(1.0 - std::trunc(-r / 4.0), -bound, bound));
        const int64_t x0 = std::max<int64_t>(int64_t(tx) - k, 0), x1 = std::min<int64_t>(int64_t(tx) + k + 1, w - 1);
        const int64_t y0 = std::max<int64_t>(int64_t(ty) - k, 0), y1 = std::min<int64_t>(int64_t(ty) + k + 1, h - 1);
        const float r2 = spawner.mRadius * spawner.mRadius;
        for (int64_t y = y0; y <= y1; ++y)
            for (int64_t x = x0; x <= x1; ++x)
            {
                const Vector3 c = mGrid.TileToPoint(int32_t(x), int32_t(y));
                const float dx = c.x - spawner.mPosition.x, dz = c.z - spawner.mPosition.z;
                if (dx * dx + dz * dz <= r2)
                {
                    // Tile 130, for example, is bit 2 of word 2.
                    const size_t k = size_t(y) * size_t(w) + size_t(x);
                    mReach[k >> 6] |= uint64_t(1) << (k & 63);
                }
            }
    }
}

// Reads mGrid and writes mNext, so tiles change together and the order of blocks does not matter.
// It writes changes only, which is why mNext must already hold a copy.
void CreepField::StepCell(uint32_t cx, uint32_t cy, const TileGrid& map, uint8_t impassable)
{
    const uint32_t w = mGrid.Width(), h = mGrid.Height();
    const uint32_t xEnd = std::min(w, (cx + 1) * kCellTiles), yEnd = std::min(h, (cy + 1) * kCellTiles);
    const Tile* cells = mGrid.Data();
    // How many of the eight neighbours have creep, and how many lie inside
    // the grid (those outside have no creep and are not free either).
    auto creepNeighbours = [&](uint32_t x, uint32_t y, uint32_t& inside) -> uint32_t {
        const Tile* c = cells + size_t(y) * w + x;
        // Away from the border the eight neighbours can be read directly; at the border these
        // offsets would leave the grid or wrap to another row.
        if (x > 0 && y > 0 && x + 1 < w && y + 1 < h)
        {
            inside = 8;
            return uint32_t(c[-int64_t(w) - 1].mType == 1) + (c[-int64_t(w)].mType == 1) +
                   (c[-int64_t(w) + 1].mType == 1) + (c[-1].mType == 1) + (c[1].mType == 1) +
                   (c[int64_t(w) - 1].mType == 1) + (c[w].mType == 1) + (c[w + 1].mType == 1);
        }
        uint32_t creep = 0;
        inside = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && mGrid.Contains(int32_t(x) + dx, int32_t(y) + dy))
                {
                    ++inside;
                    creep += mGrid.TypeAt(int32_t(x) + dx, int32_t(y) + dy) == 1;
                }
        return creep;
    };
    for (uint32_t y = cy * kCellTiles; y < yEnd; ++y)
        for (uint32_t x = cx * kCellTiles; x < xEnd; ++x)
        {
            const size_t k = size_t(y) * w + x;
            const uint8_t here = cells[k].mType;
            uint32_t inside = 0;
            if (!(mReach[k >> 6] & (uint64_t(1) << (k & 63))))
            {
                // Cells hold 0 or 1 only: the free neighbours are the inside
                // ones without creep.
                if (here > 0)
                {
                    const uint32_t creep = creepNeighbours(x, y, inside);
                    // Out of reach, creep withers when more than two neighbours are free: with 8
                    // inside and 5 covered, 3 are free and it goes; with 6 covered it stays. A
                    // corner tile has 3 neighbours, so it goes only when none has creep.
                    if (inside - creep > 2)
                        mNext.Data()[k] = Tile(0, 0);
                }
            }
            else if (here == 0)
            {
                const int32_t type = map.TypeAt(int32_t(x), int32_t(y));
                // One covered neighbour is enough to spread, diagonals included.
                if (type >= 0 && type != impassable && creepNeighbours(x, y, inside) > 0)
                    mNext.Data()[k] = Tile(1, 0);
            }
        }
}

void CreepField::Step(const Vector3& player, const TileGrid& map, uint8_t impassable,
                      std::vector<CreepSpawner>& spawners)
{
    if (!mReady)
        return;
    std::fill(mDirty.begin(), mDirty.end(), 0);
    MarkNearCells(player);
    const size_t bytes = size_t(mGrid.Width()) * mGrid.Height() * sizeof(Tile);
    // Blocks that are not flagged are skipped below, so this copy is what keeps their creep as it
    // was.
    if (bytes)
        std::memcpy(static_cast<void*>(mNext.Data()), mGrid.Data(), bytes);
    Seed(spawners);
    MarkReach(spawners);
    for (uint32_t cy = 0; cy < mCellRows; ++cy)
        for (uint32_t cx = 0; cx < mCellsPerRow; ++cx)
            if (mDirty[size_t(cy) * mCellsPerRow + cx])
                StepCell(cx, cy, map, impassable);
    // The next state becomes the grid; what the seeds wrote into the old
    // grid goes with it unless the step kept it.
    mGrid.SwapCells(mNext);
}
