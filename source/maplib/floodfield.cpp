/*
 * Moves water through a grid of cells in place, with rules that touch one cell and its four side
 * neighbours at a time. Update runs a fill when the requested mode differs from the applied one,
 * then a slice of the sweep that resumes at mCursor, then the window round the player. Both passes
 * go through StepCell, which sets a source's depth before the flows run. Since cells change where
 * they stand, the order of visits is part of the result. Init has to come first: it sizes the
 * cells, the dirty flags and the window's copy.
 */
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
// With 4096 tiles a side the grid is 8192 x 8192 = 67,108,864 cells, so the 32-bit total and
// cursor in StepSweep cannot overflow.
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

// A refused size returns before anything is touched, so an earlier grid stays as it was. The mode
// fields are left alone.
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
    // Rounded up, so a partial block at the edge still has a flag: 200 cells across give 13
    // blocks, the last holding 8.
    mBlocksPerRow = (w + kBlockCells - 1) / kBlockCells;
    mBlockRows = (h + kBlockCells - 1) / kBlockCells;
    mDirty.assign(size_t(mBlocksPerRow) * mBlockRows, 1);
    // Made with a value: a default Tile draws a random variant.
    const size_t side = 2 * kWindow + 2;
    // 82 cells a side: the window's 80 plus one neighbour on either side. StepWindow copies into
    // this without checking its size, so the two must change together.
    mWindowCells.assign(side * side, Tile(kDry, 0));
    mCursor = 0;
    return true;
}

// Ocean tiles become sources that start empty; SourceStepCell fills them later. Type 45 starts dry
// at distance 15, the largest the four bits hold, so that flows can lower it step by step from a
// source. Other tiles, and cells off the map, are blocked.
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
            // A frequency of 1 makes every cell that gets here a source. Blocked cells draw no
            // number, so the map and the column-by-column order decide which draw falls on which
            // cell.
            if (double(mSpawnerFrequency) >= r)
                cell = Tile(kSource, 0);
            else
                cell = Tile(kDry, kFarDistance);
        }
    std::fill(mDirty.begin(), mDirty.end(), 1);
}

// Marks the cell's block and the four beside it, not the diagonal ones. Cell (35, 5) is in block
// (2, 0), so (1, 0), (3, 0) and (2, 1) are marked too, while (2, -1) is off the grid and dropped.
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

// The rules below run for every cell of every update; a call for each flow
// costs as much as the flow itself, so they are inlined into the sweep's and
// the window's loops whatever the compiler would judge.
#define FLOOD_INLINE [[gnu::always_inline]] inline

// The new depth is stored first, held to 0..15, and the kind follows from it. Sources and blocked
// cells keep their kind whatever their depth. A block is marked when the kind changes; a wet cell
// going from depth 3 to 5 marks nothing.
FLOOD_INLINE void FloodField::AddWaterTo(Tile& cell, int32_t x, int32_t y, int32_t delta)
{
    const int32_t depth = std::clamp(int32_t(Depth(cell)) + delta, 0, 15);
    SetDepth(cell, uint32_t(depth));
    if (IsSource(cell) || cell.mType == kBlocked)
        return;
    if (depth == 0)
    {
        if (cell.mType != kDry)
        {
            cell.mType = kDry;
            MarkDirty(x, y);
        }
    }
    else if (cell.mType != kWet)
    {
        // The transfer that wets a dry cell is lost: it is wet at depth 0.
        cell.mType = kWet;
        SetDepth(cell, 0);
        MarkDirty(x, y);
    }
}

void FloodField::AddWater(int32_t x, int32_t y, int32_t delta)
{
    AddWaterTo(CellAt(x, y), x, y, delta);
}

void FloodField::Flow(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    FlowBetween(CellAt(ax, ay), ax, ay, CellAt(bx, by), bx, by);
}

// Settles one pair of neighbours: picks how far from a source water may stand, brings the two
// distances within one of each other, empties a cell beyond that reach, and otherwise moves half
// the difference in depth. Any cell emptied here ends the exchange for this pair.
FLOOD_INLINE void FloodField::FlowBetween(Tile& a, int32_t ax, int32_t ay, Tile& b, int32_t bx, int32_t by)
{
    if (a.mType == kBlocked || b.mType == kBlocked)
        return;
    // The target depth doubles as the reach, counted in cells from a source. The order of the
    // cases matters: a held source beside a slow cell gives 2, not 1. A plain source with a target
    // below 2 gives 0, so its neighbours drain.
    int32_t reach = mTargetDepth;
    if (a.mType == kHeldSource || b.mType == kHeldSource)
        reach = 2;
    else if (a.mType == kSlow || b.mType == kSlow)
        reach = 1;
    else if ((a.mType == kSource || b.mType == kSource) && mTargetDepth < 2)
        reach = 0;
    const uint32_t da = Dist(a), db = Dist(b);
    // Distances can only fall here: 0 beside 15 becomes 0 and 1. SourceStepCell is what raises one
    // again, when a source dries up.
    if (da + 1 < db)
        SetDist(b, da + 1);
    else if (db + 1 < da)
        SetDist(a, db + 1);
    bool drained = false;
    // With a target of 3, a cell at distance 4 loses all its water at once. From a target of 15
    // on, no stored distance exceeds the target.
    if (int32_t(Dist(a)) > reach)
    {
        AddWaterTo(a, ax, ay, -int32_t(Depth(a)));
        drained = true;
    }
    if (int32_t(Dist(b)) > reach)
    {
        AddWaterTo(b, bx, by, -int32_t(Depth(b)));
        return;
    }
    if (drained)
        return;
    const int32_t depthA = Depth(a), depthB = Depth(b);
    const int32_t d = std::abs(depthA - depthB);
    // Depths 7 and 2 differ by 5, so 2 units move and leave 5 and 4. A difference of 1 would move
    // nothing, yet a call with delta 0 would turn a wet cell at depth 0 back to dry, so the pair
    // is left alone.
    if (d < 2)
        return;
    const int32_t half = d / 2;
    if (depthA < depthB)
    {
        AddWaterTo(a, ax, ay, half);
        AddWaterTo(b, bx, by, -half);
    }
    else
    {
        AddWaterTo(a, ax, ay, -half);
        AddWaterTo(b, bx, by, half);
    }
}

void FloodField::UpdateTile(int32_t x, int32_t y, const TileGrid& map)
{
    UpdateCell(&CellAt(x, y), mCells.Width(), x, y, map);
}

FLOOD_INLINE void FloodField::UpdateCell(Tile* cell, size_t stride, int32_t x, int32_t y, const TileGrid& map)
{
    if (cell->mType == kBlocked)
        return;
    // An empty cell on a tile that tide does not flood is blocked here, and no flow or source rule
    // unblocks it afterwards.
    if (mAppliedMode == kTideMode && Depth(*cell) == 0 && !TideFloods(MapTypeOfCell(map, x, y)))
    {
        cell->mType = kBlocked;
        return;
    }
    // The edge tests use grid coordinates even when the cell lies in the window's copy, so the
    // copy must hold every neighbour that exists in the grid.
    if (x > 0)
        FlowBetween(*cell, x, y, cell[-1], x - 1, y);
    if (uint32_t(x) + 1 < mCells.Width())
        FlowBetween(*cell, x, y, cell[1], x + 1, y);
    if (y > 0)
        FlowBetween(*cell, x, y, *(cell - stride), x, y - 1);
    if (uint32_t(y) + 1 < mCells.Height())
        FlowBetween(*cell, x, y, *(cell + stride), x, y + 1);
}

void FloodField::SourceStep(int32_t x, int32_t y, const TileGrid& map, const std::bitset<512>& flooring)
{
    SourceStepCell(CellAt(x, y), x, y, map, flooring);
}

void FloodField::SourceStepCell(Tile& cell, int32_t x, int32_t y, const TileGrid& map, const std::bitset<512>& flooring)
{
    // Tested only while the source is empty, so one that already holds water stays a source. Its
    // distance goes to 15 because it no longer feeds its neighbours. The check on t keeps -1 away
    // from the bitset, whose test throws when out of range.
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
    // A held source stands at depth 2 while the target is below 2, and turns into a plain source
    // once the target reaches 2. Nothing here turns it back, so a later lower target empties it
    // like any other.
    if (cell.mType == kHeldSource)
    {
        if (mTargetDepth < 2)
            delta = 2 - int64_t(Depth(cell));
        else
            cell.mType = kSource;
    }
    else if (mTargetDepth < 2)
        delta = -int64_t(Depth(cell));
    // The bound of 64 lies outside the depth range and does not alter the result: target 20 at
    // depth 3 asks for 17, and AddWaterTo stops at 15.
    AddWaterTo(cell, x, y, int32_t(std::clamp<int64_t>(delta, -64, 64)));
}

FLOOD_INLINE void FloodField::StepCell(Tile* cell, size_t stride, int32_t x, int32_t y, const TileGrid& map,
                                       const std::bitset<512>& flooring)
{
    // The source goes first: in tide mode UpdateCell could block a new source still at depth 0,
    // before it was ever filled.
    if (IsSource(*cell))
        SourceStepCell(*cell, x, y, map, flooring);
    UpdateCell(cell, stride, x, y, map);
}

void FloodField::StepSweep(const TileGrid& map, const std::bitset<512>& flooring)
{
    const uint32_t w = mCells.Width(), total = w * mCells.Height();
    // The cursor is a public field and may lie past the end, so it is brought back before use. The
    // grid must not be empty, or the division below would be by zero; Update checks that.
    if (mCursor >= total)
        mCursor = 0;
    // The cursor's column and row follow it, so no cell costs a division.
    int32_t x = int32_t(mCursor % w), y = int32_t(mCursor / w);
    // A grid of 1024 x 1024 cells takes 1049 updates for a full round, while one of 400 cells is
    // gone over two and a half times in one update.
    for (uint32_t n = 0; n < kSweepCells; ++n)
    {
        StepCell(mCells.Data() + mCursor, w, x, y, map, flooring);
        if (++mCursor >= total)
        {
            mCursor = 0;
            x = y = 0;
        }
        else if (uint32_t(++x) == w)
        {
            x = 0;
            ++y;
        }
    }
}

void FloodField::StepWindow(int32_t px, int32_t py, const TileGrid& map, const std::bitset<512>& flooring)
{
    // Only the part of the window inside the grid, in the window's order.
    const int64_t w = mCells.Width(), h = mCells.Height();
    // The window runs from 40 cells before the player's to 39 after. At px = 10 on a wide grid it
    // is columns 0 to 49, and the copy takes 0 to 50.
    const int64_t x0 = std::max<int64_t>(int64_t(px) - kWindow, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(px) + kWindow - 1, w - 1);
    const int64_t y0 = std::max<int64_t>(int64_t(py) - kWindow, 0);
    const int64_t y1 = std::min<int64_t>(int64_t(py) + kWindow - 1, h - 1);
    if (x0 > x1 || y0 > y1)
        return;
    // Its cells and their neighbours in the grid go to the copy, rows of
    // `span` cells, are stepped there in the same order, and come back.
    const int64_t cx0 = std::max<int64_t>(x0 - 1, 0), cx1 = std::min<int64_t>(x1 + 1, w - 1);
    const int64_t cy0 = std::max<int64_t>(y0 - 1, 0), cy1 = std::min<int64_t>(y1 + 1, h - 1);
    const size_t span = size_t(cx1 - cx0 + 1), rows = size_t(cy1 - cy0 + 1);
    Tile* copy = mWindowCells.data();
    Tile* grid = mCells.Data() + size_t(cy0) * size_t(w) + size_t(cx0);
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(static_cast<void*>(copy + r * span), grid + r * size_t(w), span * sizeof(Tile));
    for (int64_t x = x0; x <= x1; ++x)
    {
        Tile* column = copy + size_t(x - cx0);
        for (int64_t y = y0; y <= y1; ++y)
            StepCell(column + size_t(y - cy0) * span, span, int32_t(x), int32_t(y), map, flooring);
    }
    // The outer ring goes back as well, since flows change neighbours. Until then the grid holds
    // old values, so nothing in the loop above may reach cells through CellAt.
    for (size_t r = 0; r < rows; ++r)
        std::memcpy(static_cast<void*>(grid + r * size_t(w)), copy + r * span, span * sizeof(Tile));
}

bool FloodField::CellOfPoint(const Vector3& point, int32_t& x, int32_t& y) const
{
    // Infinity and NaN have no integer cell. The height is not looked at.
    if (!std::isfinite(point.x) || !std::isfinite(point.z))
        return false;
    mCells.PointToTile(point, x, y);
    return true;
}

void FloodField::Update(const TileGrid& map, const std::bitset<512>& flooring, const Vector3& player)
{
    // An empty grid would make StepSweep divide by zero.
    if (!HasCells())
        return;
    if (mRequestedMode != mAppliedMode)
    {
        if (mRequestedMode == kTideMode)
            FillTideMode(map);
        else
            FillFloodMode(map);
    }
    StepSweep(map, flooring);
    int32_t px = 0, py = 0;
    if (CellOfPoint(player, px, py))
        StepWindow(px, py, map, flooring);
}

// The test is written as a negation because NaN fails every comparison. A depth of 2.9 becomes 2,
// the lowest target at which plain sources hold water.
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
    // A text refused for its length arrives here as an empty string and fails the size test. For
    // an empty grid that test would pass, so the second one demands that an empty text goes with
    // an empty grid and with no other.
    if (bytes.size() != size || text.empty() != (size == 0))
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Flooding: SetFromString refused: %s", kLengthFailure);
        return false;
    }
    if (size)
        std::memcpy(static_cast<void*>(mCells.Data()), bytes.data(), size);
    return true;
}
