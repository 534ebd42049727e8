#pragma once

// Flooding as a grid at twice the map's resolution: every map tile is 2 x 2
// flood cells. A cell's first byte is its kind (dry, blocked, wet, a source,
// and two kinds that only saved strings bring), its second byte its distance
// from the nearest source (low four bits) and its water depth (high four).
// Sources are held at a target depth, depths even out between neighbours
// within a reach of a source, and beyond it water drains. Each update steps
// 1000 cells of a steady sweep and every cell of an 80 x 80 window round the
// player, with constant work per cell and no allocation. The game's Flooding
// component owns one and draws its blocks; tests and benchmarks drive it
// alone. A field keeps no state outside itself.

#include "maplib/tilegrid.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

class FloodField
{
public:
    enum Kind : uint8_t
    {
        kDry = 0,
        kBlocked = 1,
        kWet = 2,
        kSource = 4,
        kSlow = 8,
        kHeldSource = 12,
    };
    enum Mode : uint32_t
    {
        kFloodMode = 0,
        kTideMode = 1,
    };
    static constexpr uint32_t kBlockCells = 16;
    static constexpr uint32_t kSweepCells = 1000;
    static constexpr int32_t kWindow = 40;
    static constexpr float kCellSize = 2.0f;
    static constexpr float kNearDistance = 80.0f;
    static constexpr uint8_t kFarDistance = 15;
    static constexpr const char* kLengthFailure = "decoded_string.length() == data_size";

    // The cells of a w x h map: 2w x 2h, all dry at distance and depth 0,
    // every block dirty. A map past the ceiling is refused (false).
    bool Init(uint32_t mapWidth, uint32_t mapHeight);
    // Whether there are cells to step (none before Init or for an empty map).
    bool HasCells() const { return mCells.Width() > 0 && mCells.Height() > 0; }
    const TileGrid& Cells() const { return mCells; }
    TileGrid& Cells() { return mCells; }

    // The map tile (x div 2, y div 2) that holds the cell's centre, and its
    // type there (-1 off the map).
    static int32_t MapTypeOfCell(const TileGrid& map, int32_t x, int32_t y) { return map.TypeAt(x >> 1, y >> 1); }

    // The fills: every cell by its map tile, then every block dirty.
    void FillTideMode(const TileGrid& map);
    void FillFloodMode(const TileGrid& map);

    // The cell rules (cells inside the grid; the callers check).
    void AddWater(int32_t x, int32_t y, int32_t delta);
    void Flow(int32_t ax, int32_t ay, int32_t bx, int32_t by);
    void UpdateTile(int32_t x, int32_t y, const TileGrid& map);
    void SourceStep(int32_t x, int32_t y, const TileGrid& map, const std::bitset<512>& flooring);
    void MarkDirty(int32_t x, int32_t y);

    // One update: the fill of a changed mode, the sweep and the window.
    void Update(const TileGrid& map, const std::bitset<512>& flooring, const Vector3& player);
    // The flood cell of a point (possibly outside the grid); false for a
    // point that is no number.
    bool CellOfPoint(const Vector3& point, int32_t& x, int32_t& y) const;

    // The dirty blocks near the player, in the drawing's order (rows outer);
    // each is handed to rebuild (its first cell) and its flag cleared.
    template <typename Rebuild>
    void TakeNearDirtyBlocks(const Vector3& player, Rebuild&& rebuild);

    // The flood string: base64 of the raw cells, no header; reading it
    // copies every cell as it is. A text of the wrong decoded length is
    // logged and changes nothing (false).
    std::string GetAsString() const;
    bool SetFromString(const std::string& text);

    // The state scripts set and read.
    void SetTargetDepth(double depth);
    int32_t GetTargetDepth() const { return mTargetDepth; }
    uint32_t mAppliedMode = kTideMode;
    uint32_t mRequestedMode = kTideMode;
    float mSpawnerFrequency = 0.005f;
    uint32_t mCursor = 0;

    uint32_t BlocksPerRow() const { return mBlocksPerRow; }
    uint32_t BlockRows() const { return mBlockRows; }
    const std::vector<uint8_t>& DirtyBlocks() const { return mDirty; }
    std::vector<uint8_t>& DirtyBlocks() { return mDirty; }

    static uint8_t Dist(const Tile& t) { return t.mData & 15; }
    static uint8_t Depth(const Tile& t) { return t.mData >> 4; }
    static void SetDist(Tile& t, uint32_t d) { t.mData = uint8_t((t.mData & 0xF0) | (d & 15)); }
    static void SetDepth(Tile& t, uint32_t d) { t.mData = uint8_t((t.mData & 0x0F) | ((d & 15) << 4)); }
    static bool IsSource(const Tile& t) { return (t.mType & kSource) != 0; }

private:
    Tile& CellAt(int32_t x, int32_t y) { return mCells.Data()[size_t(y) * mCells.Width() + size_t(x)]; }
    // The rules on cells the caller found, with their grid coordinates for
    // the dirty marks: the sweep hands cells of the grid, the window cells of
    // its copy. A cell's neighbours lie beside it in rows of `stride` cells.
    void AddWaterTo(Tile& cell, int32_t x, int32_t y, int32_t delta);
    void FlowBetween(Tile& a, int32_t ax, int32_t ay, Tile& b, int32_t bx, int32_t by);
    void UpdateCell(Tile* cell, size_t stride, int32_t x, int32_t y, const TileGrid& map);
    void SourceStepCell(Tile& cell, int32_t x, int32_t y, const TileGrid& map, const std::bitset<512>& flooring);
    void StepCell(Tile* cell, size_t stride, int32_t x, int32_t y, const TileGrid& map,
                  const std::bitset<512>& flooring);
    void StepSweep(const TileGrid& map, const std::bitset<512>& flooring);
    void StepWindow(int32_t px, int32_t py, const TileGrid& map, const std::bitset<512>& flooring);

    TileGrid mCells;
    // The window round the player and the ring of cells its flows reach,
    // copied out of the grid while they step: the grid's rows lie a power of
    // two apart on large maps (4 KiB at 1024 tiles), so a column of the
    // window in place falls on a few cache sets, while the copy's short rows
    // stay in the first-level cache.
    std::vector<Tile> mWindowCells;
    std::vector<uint8_t> mDirty;
    uint32_t mBlocksPerRow = 0;
    uint32_t mBlockRows = 0;
    int32_t mTargetDepth = 0;
};

template <typename Rebuild>
void FloodField::TakeNearDirtyBlocks(const Vector3& player, Rebuild&& rebuild)
{
    int32_t px = 0, py = 0;
    if (!HasCells() || !CellOfPoint(player, px, py))
        return;
    const int64_t y0 = std::max<int64_t>((int64_t(py) - kWindow) / int64_t(kBlockCells), 0);
    const int64_t y1 = std::min<int64_t>((int64_t(py) + kWindow) / int64_t(kBlockCells) + 1, int64_t(mBlockRows) - 1);
    const int64_t x0 = std::max<int64_t>((int64_t(px) - kWindow) / int64_t(kBlockCells), 0);
    const int64_t x1 =
        std::min<int64_t>((int64_t(px) + kWindow) / int64_t(kBlockCells) + 1, int64_t(mBlocksPerRow) - 1);
    for (int64_t by = y0; by <= y1; ++by)
        for (int64_t bx = x0; bx <= x1; ++bx)
        {
            uint8_t& flag = mDirty[size_t(by) * mBlocksPerRow + size_t(bx)];
            if (!flag)
                continue;
            const Vector3 c = mCells.TileToPoint(int32_t(bx) * int32_t(kBlockCells) + int32_t(kBlockCells / 2),
                                                 int32_t(by) * int32_t(kBlockCells) + int32_t(kBlockCells / 2));
            const float dx = c.x - player.x, dz = c.z - player.z;
            if (!(dx * dx + dz * dz < kNearDistance * kNearDistance))
                continue;
            rebuild(int32_t(bx) * int32_t(kBlockCells), int32_t(by) * int32_t(kBlockCells));
            flag = 0;
        }
}
