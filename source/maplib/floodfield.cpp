#include "maplib/floodfield.h"

#include "systemlib/base64.h"
#include "systemlib/logger.h"
#include "systemlib/random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr uint32_t kMaxMapSide = 4096;

// Tile types on which a puddle source at depth 0 dries up once water is asked for.
bool DriesSource(int32_t type)
{
    return type == 2 || type == 10 || type == 11 || type == 12 || type == 35;
}

// Tide mode keeps these unblocked while dry.
bool TideFloods(int32_t type)
{
    return type == 45 || (type >= 55 && type <= 63);
}
} // namespace

bool FloodField::Init(uint32_t mapWidth, uint32_t mapHeight)
{
    if (mapWidth > kMaxMapSide || mapHeight > kMaxMapSide)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Flooding: refused map size %u x %u", mapWidth, mapHeight);
        return false;
    }
    const uint32_t w = 2 * mapWidth, h = 2 * mapHeight;
    mCells.Resize(w, h);
    mCells.mOriginX = -1;
    mCells.mOriginZ = -1;
    mCells.mTileSize = kCellSize;
    if (mCells.Data())
        std::memset(static_cast<void*>(mCells.Data()), 0, size_t(w) * h * sizeof(Tile));
    mBlocksPerRow = (w + kBlockCells - 1) / kBlockCells;
    mBlockRows = (h + kBlockCells - 1) / kBlockCells;
    mDirty.assign(size_t(mBlocksPerRow) * mBlockRows, 1);
    mCursor = 0;
    return true;
}

void FloodField::FillTideMode(const TileGrid& map)
{
    mAppliedMode = kTideMode;
    const int32_t w = int32_t(mCells.Width()), h = int32_t(mCells.Height());
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y)
        {
            Tile& cell = CellAt(x, y);
            const int32_t t = MapTypeOfCell(map, x, y);
            if (t >= 0 && IsOceanTileType(t))
                cell = Tile(kSource, 0);
            else if (t == 45)
                cell = Tile(kDry, kFarDistance);
            else
            {
                cell.mType = kBlocked;
                SetDepth(cell, 0);
            }
        }
    std::fill(mDirty.begin(), mDirty.end(), 1);
}

void FloodField::FillFloodMode(const TileGrid& map)
{
    mAppliedMode = kFloodMode;
    const int32_t w = int32_t(mCells.Width()), h = int32_t(mCells.Height());
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y)
        {
            Tile& cell = CellAt(x, y);
            const int32_t t = MapTypeOfCell(map, x, y);
            if (t < 0 || IsWaterTileType(t))
            {
                cell.mType = kBlocked;
                SetDepth(cell, 0);
                continue;
            }
            // The engine's 15-bit generator, so the frequency is the chance
            // it reads as (one source in 200 cells at 0.005).
            const double r = double(VornRand()) / double(VORN_RAND_MAX);
            if (double(mSpawnerFrequency) >= r)
                cell = Tile(kSource, 0);
            else
                cell = Tile(kDry, kFarDistance);
        }
    std::fill(mDirty.begin(), mDirty.end(), 1);
}

void FloodField::MarkDirty(int32_t x, int32_t y)
{
    const int32_t bx = x / int32_t(kBlockCells), by = y / int32_t(kBlockCells);
    const int32_t bw = int32_t(mBlocksPerRow), bh = int32_t(mBlockRows);
    auto mark = [&](int32_t cx, int32_t cy) {
        if (cx >= 0 && cy >= 0 && cx < bw && cy < bh)
            mDirty[size_t(cy) * mBlocksPerRow + size_t(cx)] = 1;
    };
    mark(bx, by);
    mark(bx - 1, by);
    mark(bx + 1, by);
    mark(bx, by - 1);
    mark(bx, by + 1);
}

void FloodField::MarkDirtyAt(size_t index)
{
    const uint32_t w = mCells.Width();
    MarkDirty(int32_t(index % w), int32_t(index / w));
}

// Inline: it is most of the work of a flow.
inline void FloodField::AddWaterAt(size_t index, int32_t delta)
{
    Tile& cell = mCells.Data()[index];
    const int32_t depth = std::clamp(int32_t(Depth(cell)) + delta, 0, 15);
    SetDepth(cell, uint32_t(depth));
    if (IsSource(cell) || cell.mType == kBlocked)
        return;
    if (depth == 0)
    {
        if (cell.mType != kDry)
        {
            cell.mType = kDry;
            MarkDirtyAt(index);
        }
    }
    else if (cell.mType != kWet)
    {
        // The transfer that wets a dry cell is lost: it is wet at depth 0.
        cell.mType = kWet;
        SetDepth(cell, 0);
        MarkDirtyAt(index);
    }
}

void FloodField::AddWater(int32_t x, int32_t y, int32_t delta)
{
    AddWaterAt(size_t(y) * mCells.Width() + size_t(x), delta);
}

void FloodField::Flow(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    const size_t w = mCells.Width();
    FlowAt(size_t(ay) * w + size_t(ax), size_t(by) * w + size_t(bx));
}

void FloodField::FlowAt(size_t ia, size_t ib)
{
    Tile& a = mCells.Data()[ia];
    Tile& b = mCells.Data()[ib];
    if (a.mType == kBlocked || b.mType == kBlocked)
        return;
    int32_t reach = mTargetDepth;
    if (a.mType == kHeldSource || b.mType == kHeldSource)
        reach = 2;
    else if (a.mType == kSlow || b.mType == kSlow)
        reach = 1;
    else if ((a.mType == kSource || b.mType == kSource) && mTargetDepth < 2)
        reach = 0;
    const uint32_t da = Dist(a), db = Dist(b);
    if (da + 1 < db)
        SetDist(b, da + 1);
    else if (db + 1 < da)
        SetDist(a, db + 1);
    bool drained = false;
    if (int32_t(Dist(a)) > reach)
    {
        AddWaterAt(ia, -int32_t(Depth(a)));
        drained = true;
    }
    if (int32_t(Dist(b)) > reach)
    {
        AddWaterAt(ib, -int32_t(Depth(b)));
        return;
    }
    if (drained)
        return;
    const int32_t depthA = Depth(a), depthB = Depth(b);
    const int32_t d = std::abs(depthA - depthB);
    if (d < 2)
        return;
    const int32_t half = d / 2;
    if (depthA < depthB)
    {
        AddWaterAt(ia, half);
        AddWaterAt(ib, -half);
    }
    else
    {
        AddWaterAt(ia, -half);
        AddWaterAt(ib, half);
    }
}

void FloodField::UpdateTile(int32_t x, int32_t y, const TileGrid& map)
{
    const size_t w = mCells.Width();
    const size_t index = size_t(y) * w + size_t(x);
    Tile& cell = mCells.Data()[index];
    if (cell.mType == kBlocked)
        return;
    if (mAppliedMode == kTideMode && Depth(cell) == 0 && !TideFloods(MapTypeOfCell(map, x, y)))
    {
        cell.mType = kBlocked;
        return;
    }
    if (x > 0)
        FlowAt(index, index - 1);
    if (size_t(x) + 1 < w)
        FlowAt(index, index + 1);
    if (y > 0)
        FlowAt(index, index - w);
    if (uint32_t(y) + 1 < mCells.Height())
        FlowAt(index, index + w);
}

void FloodField::SourceStep(int32_t x, int32_t y, const TileGrid& map, const std::bitset<512>& flooring)
{
    Tile& cell = CellAt(x, y);
    if (Depth(cell) == 0 && mTargetDepth >= 1)
    {
        const int32_t t = MapTypeOfCell(map, x, y);
        if (DriesSource(t) || (t >= 0 && flooring.test(size_t(t))))
        {
            cell.mType = kDry;
            SetDist(cell, kFarDistance);
            return;
        }
    }
    int64_t delta = int64_t(mTargetDepth) - Depth(cell);
    if (cell.mType == kHeldSource)
    {
        if (mTargetDepth < 2)
            delta = 2 - int64_t(Depth(cell));
        else
            cell.mType = kSource;
    }
    else if (mTargetDepth < 2)
        delta = -int64_t(Depth(cell));
    AddWater(x, y, int32_t(std::clamp<int64_t>(delta, -64, 64)));
}

void FloodField::StepCell(int32_t x, int32_t y, const TileGrid& map, const std::bitset<512>& flooring)
{
    if (IsSource(CellAt(x, y)))
        SourceStep(x, y, map, flooring);
    UpdateTile(x, y, map);
}

bool FloodField::CellOfPoint(const Vector3& point, int32_t& x, int32_t& y) const
{
    if (!std::isfinite(point.x) || !std::isfinite(point.z))
        return false;
    mCells.PointToTile(point, x, y);
    return true;
}

void FloodField::Update(const TileGrid& map, const std::bitset<512>& flooring, const Vector3& player)
{
    if (!HasCells())
        return;
    if (mRequestedMode != mAppliedMode)
    {
        if (mRequestedMode == kTideMode)
            FillTideMode(map);
        else
            FillFloodMode(map);
    }
    const uint32_t w = mCells.Width(), h = mCells.Height();
    const uint32_t total = w * h;
    for (uint32_t n = 0; n < kSweepCells; ++n)
    {
        if (mCursor >= total)
            mCursor = 0;
        StepCell(int32_t(mCursor % w), int32_t(mCursor / w), map, flooring);
        ++mCursor;
        if (mCursor >= total)
            mCursor = 0;
    }
    int32_t px = 0, py = 0;
    if (!CellOfPoint(player, px, py))
        return;
    // Only the part of the window inside the grid, in the window's order.
    const int64_t x0 = std::max<int64_t>(int64_t(px) - kWindow, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(px) + kWindow - 1, int64_t(w) - 1);
    const int64_t y0 = std::max<int64_t>(int64_t(py) - kWindow, 0);
    const int64_t y1 = std::min<int64_t>(int64_t(py) + kWindow - 1, int64_t(h) - 1);
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t y = y0; y <= y1; ++y)
            StepCell(int32_t(x), int32_t(y), map, flooring);
}

void FloodField::SetTargetDepth(double depth)
{
    // Truncated and never negative; not a number is 0, and a huge one is
    // held below the 32-bit ceiling.
    if (!(depth > 0.0))
        mTargetDepth = 0;
    else if (depth >= double(std::numeric_limits<int32_t>::max()))
        mTargetDepth = std::numeric_limits<int32_t>::max();
    else
        mTargetDepth = int32_t(depth);
}

std::string FloodField::GetAsString() const
{
    return Base64Encode(mCells.Data(), size_t(mCells.Width()) * mCells.Height() * sizeof(Tile));
}

bool FloodField::SetFromString(const std::string& text)
{
    const size_t size = size_t(mCells.Width()) * mCells.Height() * sizeof(Tile);
    // A text far longer than the grid's string is refused before decoding.
    const std::string bytes = text.size() > (size + 2) / 3 * 4 + 4 ? std::string() : Base64Decode(text);
    if (bytes.size() != size || text.empty() != (size == 0))
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Flooding: SetFromString refused: %s", kLengthFailure);
        return false;
    }
    if (size)
        std::memcpy(static_cast<void*>(mCells.Data()), bytes.data(), size);
    return true;
}
