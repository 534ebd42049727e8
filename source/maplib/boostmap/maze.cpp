/*
 * Fills the area of a set of site polygons with a maze. The constructor gathers the whole-number
 * positions inside the polygons, and Run lays them out on mGrid, one tile each, then picks a
 * carver by mode: rooms of 8 by 8 tiles for 0, single tiles for 1 and 2, blocks of 2 by 2 for the
 * rest. The block carvers work on mCoarse. Positions found on the way go to mResult, first
 * relative to the area's corner and then moved to map coordinates by Run. Except in mode 0, the
 * tile types are copied into the map at the end.
 */
#include "maplib/boostmap/maze.h"

#include "maplib/boostmap/shuffle.h"
#include "systemlib/random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// One mData byte holds all of this: the four walls in the low bits, with the visited and outside
// marks above them.
constexpr uint8_t kWallBits = 0x0F;
constexpr uint8_t kVisited = 0x10;
constexpr uint8_t kOutside = 0x40;

// Wall bits: +y, +x, -y, -x.
constexpr uint8_t kWallPlusY = 1, kWallPlusX = 2, kWallMinusY = 4, kWallMinusX = 8;

// How often the long loops ask whether to stop.
constexpr uint32_t kStopEvery = 1024;

// Does no bounds check, and a negative coordinate would turn into a huge unsigned one. Test with
// Inside first wherever a neighbour may lie off the grid.
Tile& At(TileGrid& g, int32_t x, int32_t y)
{
    return *g.At(uint32_t(x), uint32_t(y));
}

const Tile& At(const TileGrid& g, int32_t x, int32_t y)
{
    return *g.At(uint32_t(x), uint32_t(y));
}

bool Inside(const TileGrid& g, int32_t x, int32_t y)
{
    // The sizes are cast to signed so that the comparison with a signed coordinate stays a signed
    // one.
    return x >= 0 && y >= 0 && x < int32_t(g.Width()) && y < int32_t(g.Height());
}

// A grid of every byte 255 (its tiles still draw their variant first).
void MakeGrid(TileGrid& g, int32_t w, int32_t h)
{
    g.mTileSize = 4.0f;
    g.Resize(uint32_t(w), uint32_t(h));
    // With all bits set, a new tile reads as walled, visited and outside. Callers have to clear
    // the marks they do not want before carving.
    for (uint32_t k = 0; k < g.Width() * g.Height(); ++k)
        *g.At(k) = Tile(255, 255);
}

// Opens the wall between two adjacent tiles on both of its sides. Going from (3,3) to (2,3) clears
// the +x wall of (2,3) and the -x wall of (3,3). A diagonal step, which mode 2 allows, matches no
// branch and leaves the walls standing. Only the target becomes kPath here; callers mark the tile
// they stand on.
void CarvePassage(TileGrid& g, std::pair<int32_t, int32_t> from, std::pair<int32_t, int32_t> to)
{
    Tile& t = At(g, to.first, to.second);
    Tile& f = At(g, from.first, from.second);
    t.mType = MazeType::kPath;
    auto clear = [](Tile& tile, uint8_t bit) { tile.mData = static_cast<uint8_t>(tile.mData & ~bit); };
    if (to.first == from.first - 1 && to.second == from.second)
    {
        clear(t, kWallPlusX);
        clear(f, kWallMinusX);
    }
    else if (to.second == from.second - 1 && to.first == from.first)
    {
        clear(t, kWallPlusY);
        clear(f, kWallMinusY);
    }
    else if (to.first == from.first + 1 && to.second == from.second)
    {
        clear(t, kWallMinusX);
        clear(f, kWallPlusX);
    }
    else if (to.second == from.second + 1 && to.first == from.first)
    {
        clear(t, kWallMinusY);
        clear(f, kWallPlusY);
    }
}

// Starts from four and takes one off for each neighbouring passage, so the grid's border counts as
// wall. The direction is that of the last passage found, which makes it clear-cut only when the
// result is 3, and it is not written at all when the result is 4. Its codes are not the wall bits:
// 2 means -x here, while kWallPlusX is 2.
int32_t CountWalls(const TileGrid& c, int32_t x, int32_t y, int32_t& direction)
{
    int32_t walls = 4;
    const struct
    {
        int32_t dx, dy, d;
    } sides[] = {{-1, 0, 2}, {1, 0, 8}, {0, -1, 4}, {0, 1, 1}};
    for (const auto& s : sides)
        if (Inside(c, x + s.dx, y + s.dy) && At(c, x + s.dx, y + s.dy).mType == MazeType::kPassage)
        {
            --walls;
            direction = s.d;
        }
    return walls;
}

// Anything off the grid is no passage, so callers can ask about neighbours of border cells freely.
bool IsPassage(const TileGrid& c, int32_t x, int32_t y)
{
    return Inside(c, x, y) && At(c, x, y).mType == MazeType::kPassage;
}

// Lets a cell open only when exactly one side touches a passage. A second one would close a loop:
// passages at -x and +x give m = 3, which is refused. With diagonal set, the two cells diagonally
// ahead, away from that passage, must not be passages either.
bool CanBecomePassage(const TileGrid& c, int32_t x, int32_t y, bool diagonal)
{
    const int32_t w = int32_t(c.Width()), h = int32_t(c.Height());
    const int32_t m = (IsPassage(c, x - 1, y) ? 1 : 0) + (IsPassage(c, x + 1, y) ? 2 : 0) +
                      (IsPassage(c, x, y - 1) ? 4 : 0) + (IsPassage(c, x, y + 1) ? 8 : 0);
    if (!diagonal)
        return m == 1 || m == 2 || m == 4 || m == 8;
    switch (m)
    {
    case 1:
        // On the far border there is nothing ahead to touch, so the diagonal test is over. The
        // other cases do the same for their own direction.
        if (x >= w - 1)
            return true;
        if (y > 0 && IsPassage(c, x + 1, y - 1))
            return false;
        return y >= h - 1 || !IsPassage(c, x + 1, y + 1);
    case 2:
        if (x < 1)
            return true;
        if (y > 0 && IsPassage(c, x - 1, y - 1))
            return false;
        return y >= h - 1 || !IsPassage(c, x - 1, y + 1);
    case 4:
        if (y >= h - 1)
            return true;
        if (x > 0 && IsPassage(c, x - 1, y + 1))
            return false;
        return x >= w - 1 || !IsPassage(c, x + 1, y + 1);
    case 8:
        if (y < 1)
            return true;
        if (x > 0 && IsPassage(c, x - 1, y - 1))
            return false;
        return x >= w - 1 || !IsPassage(c, x + 1, y - 1);
    default:
        return false;
    }
}

// Opens a cell and puts its untouched neighbours on the active list in random order. Marking them
// kFrontier at once keeps a cell from being listed twice, and since kWall is not kUnprocessed, a
// refused cell does not come back.
void GrowCell(TileGrid& c, std::vector<std::pair<int32_t, int32_t>>& active, std::pair<int32_t, int32_t> cell)
{
    At(c, cell.first, cell.second).mType = MazeType::kPassage;
    std::vector<std::pair<int32_t, int32_t>> collected;
    const int32_t d[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& s : d)
    {
        const int32_t x = cell.first + s[0], y = cell.second + s[1];
        if (Inside(c, x, y) && !(At(c, x, y).mData & kOutside) && At(c, x, y).mType == MazeType::kUnprocessed)
        {
            At(c, x, y).mType = MazeType::kFrontier;
            collected.emplace_back(x, y);
        }
    }
    VornShuffle(collected);
    active.insert(active.end(), collected.begin(), collected.end());
}
} // namespace

// Sets mValid only at the very end, so an area with no usable polygon or an unfit size leaves
// early and Run then has nothing to do.
Maze::Maze(const std::vector<const NodeData*>& sites, int32_t mode, int32_t bias) : mMode(mode), mBias(bias)
{
    std::vector<const NodeData*> usable;
    for (const NodeData* s : sites)
        if (s && s->site && IsRegionPolygon(s->poly))
            usable.push_back(s);
    if (usable.empty())
        return;
    for (const NodeData* s : usable)
        for (const PolyPoint& p : s->poly)
        {
            mMinX = std::min(mMinX, p.first);
            mMinY = std::min(mMinY, p.second);
            mMaxX = std::max(mMaxX, p.first);
            mMaxY = std::max(mMaxY, p.second);
        }
    const float w = std::trunc(mMaxX - mMinX), h = std::trunc(mMaxY - mMinY);
    // Written as a negated test so that a NaN size fails it as well. It also has to come before
    // the casts to int.
    if (!(w >= 1.0f && h >= 1.0f && w <= kMaxSide && h <= kMaxSide))
        return;
    mW = int32_t(w);
    mH = int32_t(h);
    // The last whole step is left out: from 10 to 50, x runs from 10 to 48. A position has to be
    // within 20 of a site and inside that site's polygon. One that suits two sites is stored
    // twice.
    for (float x = std::trunc(mMinX); x < std::trunc(mMaxX) - 1; ++x)
        for (float y = std::trunc(mMinY); y < std::trunc(mMaxY) - 1; ++y)
            for (const NodeData* s : usable)
            {
                const float dx = x - s->site->x, dy = y - s->site->y;
                if (std::sqrt(dx * dx + dy * dy) < 20.0f && PointInPolygon(x, y, s->poly))
                    mCells.emplace_back(x, y);
            }
    mValid = true;
}

// Collects the neighbours that are neither visited nor outside, replacing what out held. Mode 2
// adds the diagonals, whose tighter bounds keep them out of row 0 and column 0.
void Maze::OpenNeighbours(const TileGrid& g, Cell c, int32_t mode, std::vector<Cell>& out) const
{
    out.clear();
    const int32_t x = c.first, y = c.second, w = int32_t(g.Width()), h = int32_t(g.Height());
    auto add = [&](int32_t nx, int32_t ny) {
        if (!(At(g, nx, ny).mData & (kVisited | kOutside)))
            out.emplace_back(nx, ny);
    };
    if (y > 0)
        add(x, y - 1);
    if (y + 1 < h)
        add(x, y + 1);
    if (x + 1 < w)
        add(x + 1, y);
    if (x > 0)
        add(x - 1, y);
    if (mode != 2)
        return;
    if (y - 1 > 0 && x + 1 < w)
        add(x + 1, y - 1);
    if (x + 1 < w && y + 1 < h)
        add(x + 1, y + 1);
    if (y + 1 < h && x - 1 > 0)
        add(x - 1, y + 1);
    if (y - 1 >= 1 && x - 1 >= 1)
        add(x - 1, y - 1);
}

// Returns false only when stop asked for an end, and then mResult is empty and the map untouched.
// An invalid or empty area counts as finished.
bool Maze::Run(TileGrid& map, const std::function<bool()>& stop)
{
    mResult.clear();
    if (!mValid || mCells.empty())
        return true;
    MakeGrid(mGrid, mW, mH);
    // The fill is for tiles outside the area. In the growing tree modes it is kPassage, and
    // GrowingTreeMaze hands it on to blocks that start outside, where it counts as a neighbouring
    // passage.
    const uint8_t fill = mMode >= 0 && mMode <= 2 ? MazeType::kUnprocessed : MazeType::kPassage;
    for (uint32_t k = 0; k < mGrid.Width() * mGrid.Height(); ++k)
    {
        Tile& t = *mGrid.At(k);
        t.mData = static_cast<uint8_t>((t.mData | kWallBits | kOutside) & ~kVisited);
        t.mType = fill;
    }
    for (const auto& [x, y] : mCells)
    {
        // A fractional corner can put the first positions below zero: with mMinX at 10.5, x = 10
        // gives -0.5 and is dropped, while x = 11 gives 0.5 and lands in column 0.
        const float i = x - mMinX, j = y - mMinY;
        if (i >= 0 && j >= 0 && i < float(mW) && j < float(mH))
        {
            Tile& t = At(mGrid, int32_t(i), int32_t(j));
            t.mData = static_cast<uint8_t>(t.mData & ~kOutside);
            t.mType = MazeType::kUnprocessed;
        }
    }
    bool finished;
    if (mMode == 0)
        finished = MetaMaze(stop);
    else if (mMode == 1 || mMode == 2)
        finished = FloodMaze(stop);
    else
        finished = GrowingTreeMaze(stop);
    if (!finished)
    {
        mResult.clear();
        return false;
    }
    // The carvers store positions from the area's corner, so the corner is added back here.
    for (auto& [key, points] : mResult)
        for (auto& p : points)
        {
            p.first += mMinX;
            p.second += mMinY;
        }
    // Mode 0 leaves the map alone and delivers its rooms through mResult only.
    if (mMode != 0)
        CopyMazeToTileMap(map, mMode == 5);
    return true;
}

bool Maze::FloodMaze(const std::function<bool()>& stop)
{
    std::vector<std::pair<float, float>> list = mCells;
    VornShuffle(list);
    Cell current{int32_t(list.back().first - mMinX), int32_t(list.back().second - mMinY)};
    if (!Inside(mGrid, current.first, current.second))
        return true;
    At(mGrid, current.first, current.second).mData |= kVisited;
    size_t visited = 1;
    std::vector<Cell> stack, n;
    // The stack is empty before the first step, so the count of 1 lets the loop begin.
    for (uint32_t steps = 0; !stack.empty() || visited == 1; ++steps)
    {
        if (steps % kStopEvery == 0 && stop && stop())
            return false;
        OpenNeighbours(mGrid, current, mMode, n);
        At(mGrid, current.first, current.second).mType = MazeType::kPath;
        if (!n.empty())
        {
            VornShuffle(n);
            const Cell next = n.back();
            stack.push_back(current);
            CarvePassage(mGrid, current, next);
            // Neighbours not chosen are claimed straight away, so no other tile can take them, and
            // they turn into kPath when they come off the stack. With four open neighbours, the
            // stack grows by four, the current tile and three queued ones, and visited rises by
            // four.
            for (size_t k = 0; k + 1 < n.size(); ++k)
            {
                Tile& t = At(mGrid, n[k].first, n[k].second);
                t.mType = MazeType::kQueuedRoom;
                t.mData |= kVisited;
                stack.push_back(n[k]);
            }
            visited += n.size() - 1;
            current = next;
            At(mGrid, current.first, current.second).mData |= kVisited;
            ++visited;
        }
        else
        {
            // A start with no open neighbour has nothing to flood: the pass
            // ends instead of popping an empty stack.
            if (stack.empty())
                break;
            current = stack.back();
            stack.pop_back();
        }
    }
    return true;
}

// Grows passages on blocks of 2 by 2 tiles. A width of 39.7 gives 19 blocks over 38 of the 39
// columns; the leftover column stays kUnprocessed and is not copied to the map.
bool Maze::GrowingTreeMaze(const std::function<bool()>& stop)
{
    const int32_t b = 2;
    const int32_t cw = int32_t(std::trunc((mMaxX - mMinX) / b)), ch = int32_t(std::trunc((mMaxY - mMinY) / b));
    if (cw <= 0 || ch <= 0)
        return true;
    MakeGrid(mCoarse, cw, ch);
    std::vector<Cell> candidates;
    for (int32_t cy = 0; cy < ch; ++cy)
        for (int32_t cx = 0; cx < cw; ++cx)
        {
            bool outside = false;
            for (int32_t j = 0; j < b; ++j)
                for (int32_t i = 0; i < b; ++i)
                    outside = outside || (At(mGrid, cx * b + i, cy * b + j).mData & kOutside);
            // One outside tile among the four is enough to shut the whole block out.
            Tile& t = At(mCoarse, cx, cy);
            t.mData = static_cast<uint8_t>((t.mData & ~(kOutside | kVisited)) | (outside ? kOutside | kVisited : 0));
            // The type comes from the block's first tile, so a block starting outside reads as a
            // passage. A frontier cell that touches it and also the passage it grew from then has
            // two passages and becomes wall.
            t.mType = At(mGrid, cx * b, cy * b).mType;
            if (!outside)
                candidates.emplace_back(cx, cy);
        }
    if (candidates.empty())
        return true;
    VornShuffle(candidates);
    std::vector<Cell> active;
    // One growth from the first candidate; when it finds no frontier the
    // maze is that one passage (repeating it would never fill the list).
    GrowCell(mCoarse, active, candidates.front());
    // e^-bias from the math library: a bias of a billion costs no loop.
    const double exponent = std::exp(-static_cast<double>(mBias));
    for (uint32_t steps = 0; !active.empty(); ++steps)
    {
        if (steps % kStopEvery == 0 && stop && stop())
            return false;
        const double u = VornRand() / 32767.0;
        // The list runs from oldest to newest, and the bias shifts the pick along it. With 11
        // entries and u = 0.5, bias 0 gives index 5, while bias 2 gives an exponent of about 0.135
        // and index 9. A large bias therefore follows the newest cells, and a strongly negative
        // one the oldest.
        const double pick = std::pow(u, exponent) * double(active.size() - 1);
        const size_t index = std::isfinite(pick) ? std::min(size_t(std::max(pick, 0.0)), active.size() - 1) : 0;
        const Cell cell = active[index];
        // Erasing in place keeps the list in order of age. Swapping with the last entry would be
        // quicker but would spoil the bias.
        active.erase(active.begin() + std::ptrdiff_t(index));
        if (CanBecomePassage(mCoarse, cell.first, cell.second, mMode == 3))
            GrowCell(mCoarse, active, cell);
        else
            At(mCoarse, cell.first, cell.second).mType = MazeType::kWall;
    }
    // Looks for dead ends, passages with three walls, and keeps those whose one neighbour has two
    // walls and so is a plain corridor rather than a junction. They go under key 0 as the position
    // of the block's first tile.
    for (int32_t y = ch - 1; y >= 0; --y)
        for (int32_t x = 0; x < cw; ++x)
        {
            int32_t d = 0;
            if (At(mCoarse, x, y).mType != MazeType::kPassage || CountWalls(mCoarse, x, y, d) != 3)
                continue;
            const int32_t px = d == 2 ? x - 1 : d == 8 ? x + 1 : x;
            const int32_t py = d == 1 ? y + 1 : d == 4 ? y - 1 : y;
            int32_t unused = 0;
            if (CountWalls(mCoarse, px, py, unused) == 2)
                mResult[0].emplace_back(float(x * b), float(y * b));
        }
    for (int32_t cy = 0; cy < ch; ++cy)
        for (int32_t cx = 0; cx < cw; ++cx)
        {
            Tile& t = At(mCoarse, cx, cy);
            // Blocks the growth never reached become solid before the types are spread over the
            // tiles.
            if (t.mType == MazeType::kUnprocessed)
                t.mType = MazeType::kWall;
            for (int32_t j = 0; j < b; ++j)
                for (int32_t i = 0; i < b; ++i)
                    At(mGrid, cx * b + i, cy * b + j).mType = t.mType;
        }
    return true;
}

// Walks depth first over rooms of 8 by 8 tiles, turning back where no unvisited room is left. A
// width of 39.7 gives 4 rooms, and the tiles past the last whole room are not used.
bool Maze::MetaMaze(const std::function<bool()>& stop)
{
    const int32_t b = 8;
    const int32_t mw = int32_t(std::trunc((mMaxX - mMinX) * 0.125f));
    const int32_t mh = int32_t(std::trunc((mMaxY - mMinY) * 0.125f));
    if (mw <= 0 || mh <= 0)
        return true;
    MakeGrid(mCoarse, mw, mh);
    std::vector<Cell> candidates;
    for (int32_t cy = 0; cy < mh; ++cy)
        for (int32_t cx = 0; cx < mw; ++cx)
        {
            bool outside = false;
            for (int32_t j = 0; j < b; ++j)
                for (int32_t i = 0; i < b; ++i)
                    outside = outside || (At(mGrid, cx * b + i, cy * b + j).mData & kOutside);
            Tile& t = At(mCoarse, cx, cy);
            t.mData = static_cast<uint8_t>(((t.mData | kWallBits) & ~(kOutside | kVisited)) |
                                           (outside ? kOutside | kVisited : 0));
            t.mType = MazeType::kQueuedRoom;
            if (!outside)
                candidates.emplace_back(cx, cy);
        }
    if (candidates.empty())
        return true;
    VornShuffle(candidates);
    Cell current = candidates.back();
    At(mCoarse, current.first, current.second).mData |= kVisited;
    size_t visited = 1;
    // True just after stepping into a new room and false after turning back. Without it, every
    // room passed on the way back would be listed as a dead end.
    bool fresh = true;
    std::vector<Cell> stack, n, deadEnds;
    for (uint32_t steps = 0; !stack.empty() || visited == 1; ++steps)
    {
        if (steps % kStopEvery == 0 && stop && stop())
            return false;
        OpenNeighbours(mCoarse, current, 0, n);
        At(mCoarse, current.first, current.second).mType = MazeType::kPath;
        if (n.empty())
        {
            if (stack.empty())
            {
                printf("cell_stack size is 0?!\n");
                fflush(stdout);
                break;
            }
            if (fresh)
                deadEnds.push_back(current);
            current = stack.back();
            stack.pop_back();
            fresh = false;
        }
        else
        {
            VornShuffle(n);
            const Cell next = n.back();
            stack.push_back(current);
            CarvePassage(mCoarse, current, next);
            // The second copy only makes the walk stop here once more. By then fresh is false, so
            // it adds no dead end.
            if (n.size() > 1)
                stack.push_back(current);
            fresh = true;
            current = next;
            At(mCoarse, current.first, current.second).mData |= kVisited;
            ++visited;
        }
    }
    auto open = [this](int32_t x, int32_t y, uint8_t bit) {
        Tile& t = At(mCoarse, x, y);
        t.mData = static_cast<uint8_t>(t.mData & ~bit);
    };
    // Opens one random exit in each of the four borders. This has to precede the filter below: a
    // dead end that receives an exit on a closed side now has two open sides and is dropped.
    open(VornRand() % mw, 0, kWallMinusY);
    open(VornRand() % mw, mh - 1, kWallPlusY);
    open(0, VornRand() % mh, kWallMinusX);
    open(mw - 1, VornRand() % mh, kWallPlusX);
    // A dead end stays one when the room beyond its single open side has
    // exactly two walls.
    std::vector<Cell> kept;
    for (const Cell& d : deadEnds)
    {
        // Inverting the wall bits gives the open sides. Walls of binary 1101 leave 2, so the room
        // opens to +x and the one beyond is at x + 1.
        const uint8_t openSides = static_cast<uint8_t>(~At(mCoarse, d.first, d.second).mData & kWallBits);
        const int32_t px = openSides == kWallPlusX ? d.first + 1 : openSides == kWallMinusX ? d.first - 1 : d.first;
        const int32_t py = openSides == kWallPlusY ? d.second + 1 : openSides == kWallMinusY ? d.second - 1 : d.second;
        const bool single = openSides == 1 || openSides == 2 || openSides == 4 || openSides == 8;
        if (single && Inside(mCoarse, px, py) && __builtin_popcount(At(mCoarse, px, py).mData & kWallBits) == 2)
            kept.push_back(d);
    }
    for (int32_t cy = 0; cy < mh; ++cy)
        for (int32_t cx = 0; cx < mw; ++cx)
        {
            const Tile& t = At(mCoarse, cx, cy);
            if (t.mData & kOutside)
                continue;
            // The key is the mask of open sides, negated for a kept dead end. A room open to +y
            // and -y goes under 5, a kept dead end open to +x under -2. A room with all four walls
            // has nothing to join and is left out.
            const int32_t k = ~t.mData & kWallBits;
            if (k == 0)
                continue;
            const bool dead = std::find(kept.begin(), kept.end(), Cell{cx, cy}) != kept.end();
            mResult[dead ? -k : k].emplace_back(float(cx * b), float(cy * b));
        }
    return true;
}

// Writes only the positions the constructor gathered, so the fill around them does not reach the
// map.
void Maze::CopyMazeToTileMap(TileGrid& map, bool invert) const
{
    for (const auto& [x, y] : mCells)
    {
        const float i = x - mMinX, j = y - mMinY;
        // Repeats the test Run made when it laid out the grid, so positions dropped there are
        // dropped here too.
        if (!(i >= 0 && j >= 0 && i < float(mW) && j < float(mH)))
        {
            fprintf(stderr, "Oi! src\n");
            continue;
        }
        if (!(x >= 0 && y >= 0 && x < float(map.Width()) && y < float(map.Height())))
        {
            fprintf(stderr, "Oi! target\n");
            continue;
        }
        const uint8_t t = At(mGrid, int32_t(i), int32_t(j)).mType;
        // A tile no carver touched keeps whatever the map already had.
        if (t == MazeType::kUnprocessed)
            continue;
        map.At(uint32_t(x), uint32_t(y))->mType =
            invert ? (t == MazeType::kWall ? MazeType::kPassage : MazeType::kWall) : t;
    }
}
