/*
 * Finds routes with A* over a graph that mixes whole tiles with the 4 x 4 cells of tiles that hold
 * walls. SubmitSearch turns two points into nodes and files a search under an id; Update, called
 * with the current time, shares a budget of iterations among the running ones, and callers poll by
 * id until the result expires. A search that reaches its goal has its steps put in order and
 * smoothed before it counts as found. Walls are kept twice, as a mask per tile and as a set of
 * cells, and the mask decides which kind of node a place is.
 */
#include "maplib/pathfindercore.h"

#include "maplib/pathmap.h"
#include "maplib/tilegrid.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <cmath>

namespace
{
// Nodes made from points stay well inside 32 bits, so a neighbour's
// coordinates (and a tile's cells, four to a side) never overflow.
constexpr float kMaxCell = 1073741824.0f; // 2^30
constexpr float kMaxTile = kMaxCell / PathfinderCore::kCellsPerTile;

// trunc(value) when it is finite and within (-limit, limit).
bool TruncateInRange(float value, float limit, int32_t& out)
{
    // The range is checked before the cast because converting a float that does not fit is
    // undefined; out stays untouched on failure. The cast rounds towards zero, so -0.5 and 0.5
    // both give 0.
    if (!std::isfinite(value) || value <= -limit || value >= limit)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

uint16_t CellBit(int32_t cx, int32_t cy)
{
    // Cell (5, 6) is column 1, row 2 of its tile and so bit 1 + 4 * 2 = 9. The masking also works
    // left of the grid: -1 & 3 is 3, the last column of tile -1.
    return static_cast<uint16_t>(1u << ((cx & 3) + 4 * (cy & 3)));
}

constexpr int32_t kTileDirections[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
constexpr int32_t kCellDirections[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// The offset within a tile of the cells along the edge a step enters.
int32_t EdgeOffset(int32_t d, int32_t j)
{
    // Going right, a step enters a tile by its column 0; going left, by column 3. Along an axis
    // that does not move, j picks the cell.
    return d == 0 ? j : (d > 0 ? 0 : 3);
}
} // namespace

void PathfinderCore::TileOf(const PathNodeIndex& node, int32_t& x, int32_t& y)
{
    if (node.mKind == PathNodeIndex::kCell)
    {
        // Floor division, the same split the wall mask's bits use, so cells
        // left of or below the grid lie in tiles of their own.
        x = node.mX >> 2;
        // -1 >> 2 is -1, where -1 / 4 would give 0 and mix the cell into the first tile.
        y = node.mY >> 2;
        return;
    }
    x = node.mX;
    y = node.mY;
}

// Searches ------------------------------------------------------------------

uint32_t PathfinderCore::SubmitSearch(const Vector3& start, const Vector3& end, const PathSearchOptions& options)
{
    // An id is handed out even for a search that fails at once, so callers learn of it by polling
    // like any other. The two nodes are fixed now: walls added later do not change the start or
    // the goal.
    const uint32_t id = mNextSearchId++;
    auto search = std::make_unique<PathSearch>(*this, options, start, end, GetPathNodeFromPoint(start),
                                               GetPathNodeFromPoint(end));
    // The count includes finished searches that are still kept. The time passed is that of the
    // last Update.
    if (mSearches.size() >= kMaxSearches)
        search->Fail(mNow);
    mSearches[id] = std::move(search);
    return id;
}

const PathSearch* PathfinderCore::FindSearch(uint32_t id) const
{
    const auto it = mSearches.find(id);
    return it == mSearches.end() ? nullptr : it->second.get();
}

bool PathfinderCore::GetSearchStatus(uint32_t id, int32_t& state) const
{
    const PathSearch* search = FindSearch(id);
    if (!search)
        return false;
    state = search->GetState();
    return true;
}

// True means the search is over, not that it found a route: a failed one also gives true, so the
// state has to be asked for separately. An unknown id, or one already killed or expired, gives
// false.
bool PathfinderCore::GetSearchResult(uint32_t id, std::vector<PathNodeIndex>& steps) const
{
    const PathSearch* search = FindSearch(id);
    if (!search || search->GetState() == ASTAR_SEARCHING)
        return false;
    steps = search->GetSteps();
    return true;
}

void PathfinderCore::KillSearch(uint32_t id)
{
    mSearches.erase(id);
}

void PathfinderCore::Update(double now)
{
    mNow = now;
    // Expired results go first, in a loop of their own. A search that finishes below is therefore
    // still there for callers after this Update, even with a short keeping time.
    for (auto it = mSearches.begin(); it != mSearches.end();)
    {
        const PathSearch& search = *it->second;
        if (search.GetState() != ASTAR_SEARCHING && now - search.GetFinishTime() > kKeepSeconds)
            it = mSearches.erase(it);
        else
            ++it;
    }
    // Iterations spent by all searches in this call. Each call starts again at the front of the
    // container, so searches further on wait while earlier ones use up the budget.
    uint32_t used = 0;
    for (auto& [id, search] : mSearches)
    {
        if (search->GetState() != ASTAR_SEARCHING)
            continue;
        if (!mMap)
        {
            search->Fail(now);
            continue;
        }
        // The smaller of what the call and the search have left: with 300 and 500 remaining, the
        // search gets 300. Neither subtraction wraps below zero, because the loop ends once the
        // call's budget is spent and a search that used up its own is failed just below.
        const uint32_t budget = std::min(kTickBudget - used, kSearchBudget - search->GetIterations());
        used += search->Step(budget, now);
        // The state is asked again since the last permitted iteration may have reached the goal;
        // such a search stays found.
        if (search->GetState() == ASTAR_SEARCHING && search->GetIterations() >= kSearchBudget)
            search->Fail(now);
        if (used >= kTickBudget)
            break;
    }
}

// Walls ---------------------------------------------------------------------

void PathfinderCore::AddWall(const PathNodeIndex& cell)
{
    if (cell.mKind != PathNodeIndex::kCell)
        return;
    int32_t tx = 0;
    int32_t ty = 0;
    TileOf(cell, tx, ty);
    // The mask and the set must change together: TileHasWalls reads the one and HasWall the other.
    // Adding a cell twice sets the same bit again.
    mWallMask[{tx, ty}] |= CellBit(cell.mX, cell.mY);
    mWalls.insert({cell.mX, cell.mY});
}

void PathfinderCore::RemoveWall(const PathNodeIndex& cell)
{
    if (cell.mKind != PathNodeIndex::kCell)
        return;
    int32_t tx = 0;
    int32_t ty = 0;
    TileOf(cell, tx, ty);
    const auto it = mWallMask.find({tx, ty});
    if (it != mWallMask.end())
    {
        // Clears one cell's bit and drops the entry with the last one, which makes the tile a
        // single node again for neighbours and points looked up from now on.
        it->second &= static_cast<uint16_t>(~CellBit(cell.mX, cell.mY));
        if (it->second == 0)
            mWallMask.erase(it);
    }
    mWalls.erase({cell.mX, cell.mY});
}

bool PathfinderCore::HasWall(const PathNodeIndex& cell) const
{
    return cell.mKind == PathNodeIndex::kCell && mWalls.count({cell.mX, cell.mY}) != 0;
}

bool PathfinderCore::TileHasWalls(int32_t x, int32_t y) const
{
    if (mWallMask.empty())
        return false;
    const auto it = mWallMask.find({x, y});
    return it != mWallMask.end() && it->second != 0;
}

// Points and nodes ----------------------------------------------------------

bool PathfinderCore::TileAtPoint(const Vector3& point, int32_t& x, int32_t& y) const
{
    const TileGrid* grid = mMap ? mMap->GetPathTileGrid() : nullptr;
    // Written as a negation so that a NaN tile size is refused along with zero and negative ones
    // before the divisions below.
    if (!grid || !(grid->mTileSize > 0.0f))
        return false;
    const float ts = grid->mTileSize;
    const float w = static_cast<float>(static_cast<int32_t>(grid->Width()));
    const float h = static_cast<float>(static_cast<int32_t>(grid->Height()));
    // Tiles are centred on their positions, hence the added half tile. With 100 tiles of size 4, x
    // = 0 gives (0 + 2 + 200) / 4 = 50.5, so tile 50, which spans -2 to 2. The result is not
    // checked against the grid's size and may lie outside it.
    return TruncateInRange((point.x + ts / 2 + w * ts / 2) / ts, kMaxTile, x) &&
           TruncateInRange((point.z + ts / 2 + h * ts / 2) / ts, kMaxTile, y);
}

PathNodeIndex PathfinderCore::GetPathTileIndexFromPoint(const Vector3& point) const
{
    const TileGrid* grid = mMap ? mMap->GetPathTileGrid() : nullptr;
    if (!grid)
        return {};
    const float w = static_cast<float>(static_cast<int32_t>(grid->Width()));
    const float h = static_cast<float>(static_cast<int32_t>(grid->Height()));
    PathNodeIndex cell{PathNodeIndex::kCell, 0, 0};
    // The 2 is half of a tile's four cells and matches the half tile in TileAtPoint. With 100
    // tiles of size 4 and cells of size 1, x = 0 gives cell 202, and 202 >> 2 is tile 50 again.
    if (!TruncateInRange((kCellsPerTile * w * 0.5f + point.x) / kCellSize + 2.0f, kMaxCell, cell.mX) ||
        !TruncateInRange((kCellsPerTile * h * 0.5f + point.z) / kCellSize + 2.0f, kMaxCell, cell.mY))
        return {};
    return cell;
}

// The same point can give a tile now and a cell after a wall is added to that tile, so nodes from
// different moments need not compare equal.
PathNodeIndex PathfinderCore::GetPathNodeFromPoint(const Vector3& point) const
{
    PathNodeIndex tile{PathNodeIndex::kTile, 0, 0};
    if (!TileAtPoint(point, tile.mX, tile.mY))
        return {};
    return TileHasWalls(tile.mX, tile.mY) ? GetPathTileIndexFromPoint(point) : tile;
}

// The inverse of the point lookups, with the height always 0. On 100 tiles of size 4, tile 50 is
// at 50 * 4 - 200 = 0. With cells of size 1, cell 202 is at 202 + 0.5 - 200 - 2 = 0.5, its middle.
// A false return leaves out unchanged.
bool PathfinderCore::GetNodePosition(const PathNodeIndex& node, Vector3& out) const
{
    const TileGrid* grid = mMap ? mMap->GetPathTileGrid() : nullptr;
    if (!grid || node.mKind == PathNodeIndex::kOffMap)
        return false;
    const float w = static_cast<float>(static_cast<int32_t>(grid->Width()));
    const float h = static_cast<float>(static_cast<int32_t>(grid->Height()));
    if (node.mKind == PathNodeIndex::kTile)
    {
        const float ts = grid->mTileSize;
        out = Vector3(node.mX * ts - w * ts / 2, 0.0f, node.mY * ts - h * ts / 2);
        return true;
    }
    // Cells outside the grid have a centre by the same rule.
    out = Vector3(node.mX * kCellSize + 0.5f - kCellsPerTile * w * 0.5f - 2.0f, 0.0f,
                  node.mY * kCellSize + 0.5f - kCellsPerTile * h * 0.5f - 2.0f);
    return true;
}

void PathfinderCore::LogPathNodeFromPoint(const Vector3& point) const
{
    int32_t tx = 0;
    int32_t ty = 0;
    // This also fails without a map, so mMap can be used below without another test.
    if (!TileAtPoint(point, tx, ty))
        return;
    LogMessage(LOG_INFO, LOG_GENERAL, "Tile Index <%d, %d> at location <%f, %f, %f>", tx, ty, point.x, point.y,
               point.z);
    const PathNodeIndex node = GetPathNodeFromPoint(point);
    if (TileHasWalls(tx, ty))
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "Tile Index Has Wall");
        if (HasWall(node))
            LogMessage(LOG_INFO, LOG_GENERAL, "Path Index Has Wall");
    }
    int32_t nx = 0;
    int32_t ny = 0;
    TileOf(node, nx, ny);
    if (PassesNavTest(nx, ny))
        LogMessage(LOG_INFO, LOG_GENERAL, "Nav Is Walkable");
    LogMessage(LOG_INFO, LOG_GENERAL, "Tile Type is %d", mMap->GetPathTileType(nx, ny));
}

// The domain's rules ----------------------------------------------------------

const TileGrid* PathfinderCore::GetNavGridIfMatching() const
{
    // Callers must have checked mMap. Nodes are numbered by the tile grid, so a navigation grid of
    // another size would be read at the wrong places and is not used at all.
    const TileGrid* nav = mMap->GetPathNavGrid();
    const TileGrid* grid = mMap->GetPathTileGrid();
    if (!nav || !grid)
        return nullptr;
    if (nav->Width() == grid->Width() && nav->Height() == grid->Height())
        return nav;
    // This runs for every node tested, so the warning is given once and the flag, changed even in
    // this const method, holds back the rest.
    if (!mLoggedNavMismatch)
    {
        mLoggedNavMismatch = true;
        LogMessage(LOG_WARNING, LOG_GENERAL,
                   "Pathfinder: the navigation grid is %ux%u but the tile grid %ux%u; routes ignore it", nav->Width(),
                   nav->Height(), grid->Width(), grid->Height());
    }
    return nullptr;
}

// Navigation data can only take tiles away: with no usable grid, or for a tile outside it, the
// test passes. Inside the grid the top bit of the data byte must be set. Without a map nothing
// passes.
bool PathfinderCore::PassesNavTest(int32_t tileX, int32_t tileY) const
{
    if (!mMap)
        return false;
    const TileGrid* nav = GetNavGridIfMatching();
    if (!nav || !nav->Contains(tileX, tileY))
        return true;
    const Tile* cell = nav->At(static_cast<uint32_t>(tileX), static_cast<uint32_t>(tileY));
    return cell && (cell->mData & 128) != 0;
}

bool PathfinderCore::IsPassable(const PathNodeIndex& node, const PathSearchOptions& options) const
{
    if (!mMap || node.mKind == PathNodeIndex::kOffMap)
        return false;
    int32_t tx = 0;
    int32_t ty = 0;
    TileOf(node, tx, ty);
    const uint8_t type = mMap->GetPathTileType(tx, ty);
    if (type == Tile::kNone || type == mMap->GetPathImpassableType())
        return false;
    if (!PassesNavTest(tx, ty))
        return false;
    // Walls are tested for cells alone. A tile node passes even if its tile holds walls, so
    // callers that care ask TileHasWalls, as IsLineCellClear does.
    return node.mKind != PathNodeIndex::kCell || options.mIgnoreWalls || !HasWall(node);
}

// Creep is known per tile, so all 16 cells of a tile give the same answer.
bool PathfinderCore::IsOnCreep(const PathNodeIndex& node) const
{
    if (!mMap || node.mKind == PathNodeIndex::kOffMap)
        return false;
    int32_t tx = 0;
    int32_t ty = 0;
    TileOf(node, tx, ty);
    return mMap->IsPathCreepAtTile(tx, ty);
}

void PathfinderCore::GetNeighbours(const PathNodeIndex& node, const PathSearchOptions& options,
                                   const PathNodeIndex& goal, std::vector<AStarNeighbour<PathNodeIndex>>& out) const
{
    if (!mMap)
        return;
    if (node.mKind == PathNodeIndex::kTile)
        AddTileNeighbours(node, options, goal, out);
    else if (node.mKind == PathNodeIndex::kCell)
        AddCellNeighbours(node, options, goal, out);
}

void PathfinderCore::AddTileNeighbours(const PathNodeIndex& node, const PathSearchOptions& options,
                                       const PathNodeIndex& goal, std::vector<AStarNeighbour<PathNodeIndex>>& out) const
{
    const int32_t x = node.mX;
    const int32_t y = node.mY;
    for (const auto& d : kTileDirections)
    {
        const int32_t dx = d[0];
        const int32_t dy = d[1];
        const int32_t nx = x + dx;
        const int32_t ny = y + dy;
        // No corner cutting past a walled side tile.
        if (dx != 0 && dy != 0 && (TileHasWalls(x, y + dy) || TileHasWalls(x + dx, y)))
            continue;
        // A tile with walls is entered by its cells. From tile (6, 2) a step right to (7, 2)
        // offers the four cells (28, 8) to (28, 11), the edge they share; a diagonal step to (7,
        // 3) offers just the corner cell (28, 12).
        if (TileHasWalls(nx, ny))
        {
            const int32_t count = dx != 0 && dy != 0 ? 1 : kCellsPerTile;
            for (int32_t j = 0; j < count; ++j)
            {
                const PathNodeIndex cell{PathNodeIndex::kCell, kCellsPerTile * nx + EdgeOffset(dx, j),
                                         kCellsPerTile * ny + EdgeOffset(dy, j)};
                // The goal is let through even when it is impassable, so a route can end on a
                // blocked place without ever crossing one.
                if (cell != goal && !IsPassable(cell, options))
                    continue;
                out.push_back({!options.mIgnoreCreep && IsOnCreep(cell) ? 2.5f : 0.5f, cell});
            }
            continue;
        }
        const PathNodeIndex tile{PathNodeIndex::kTile, nx, ny};
        if (tile != goal && !IsPassable(tile, options))
            continue;
        // Creep makes a step five times as dear, here and for cells, so a detour wins when it is
        // short enough. Diagonal steps cost the same as straight ones.
        out.push_back({!options.mIgnoreCreep && IsOnCreep(tile) ? 5.0f : 1.0f, tile});
    }
}

// Cells link to their four sides, with no diagonals, so a route cannot slip between two walls that
// touch at a corner.
void PathfinderCore::AddCellNeighbours(const PathNodeIndex& node, const PathSearchOptions& options,
                                       const PathNodeIndex& goal, std::vector<AStarNeighbour<PathNodeIndex>>& out) const
{
    for (const auto& d : kCellDirections)
    {
        const int32_t nx = node.mX + d[0];
        const int32_t ny = node.mY + d[1];
        const PathNodeIndex cell{PathNodeIndex::kCell, nx, ny};
        int32_t tx = 0;
        int32_t ty = 0;
        TileOf(cell, tx, ty);
        const bool walled = TileHasWalls(tx, ty);
        // Leaving a walled tile returns to whole tiles: from cell (31, 9), a step right lands in
        // tile (8, 2), and if that has no walls the neighbour is the tile itself, at the cost of a
        // full tile.
        const PathNodeIndex next = walled ? cell : PathNodeIndex{PathNodeIndex::kTile, tx, ty};
        if (next != goal && !IsPassable(next, options))
            continue;
        float cost = walled ? 0.5f : 1.0f;
        if (!options.mIgnoreCreep && IsOnCreep(next))
            cost *= 5.0f;
        out.push_back({cost, next});
    }
}

// Stricter than the search's own test: creep, which a route may cross at a price, blocks a line
// unless it is ignored. Otherwise smoothing could lead straight over creep that the search had
// paid to avoid.
bool PathfinderCore::IsLineCellClear(const PathNodeIndex& node, const PathSearchOptions& options) const
{
    if (!IsPassable(node, options))
        return false;
    if (!options.mIgnoreCreep && IsOnCreep(node))
        return false;
    return node.mKind != PathNodeIndex::kTile || options.mIgnoreWalls || !TileHasWalls(node.mX, node.mY);
}

// Every point of the line is read as a node of a's kind, so both ends must be of one kind; Smooth
// sees to that. The line's 64-bit coordinates are checked before they are narrowed.
bool PathfinderCore::IsClear(const PathNodeIndex& a, const PathNodeIndex& b, const PathSearchOptions& options) const
{
    return WalkPathLine(a, b, [&](int64_t x, int64_t y) {
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
            return false;
        return IsLineCellClear({a.mKind, static_cast<int32_t>(x), static_cast<int32_t>(y)}, options);
    });
}

void PathfinderCore::Smooth(std::vector<PathNodeIndex>& steps, const PathSearchOptions& options) const
{
    size_t anchor = 0;
    size_t candidate = 1;
    // For steps A, B, C, D: if the line from A to C is clear, B is erased, C slides into its place
    // and A is tried against D. If not, B becomes the anchor and C the candidate. The first and
    // last steps are never removed.
    while (candidate + 1 < steps.size())
    {
        // Only steps of the anchor's kind are dropped: a line between two
        // tiles can pass a cell step whose walled tile it never tests, and
        // the change between tiles and cells must stay on the route.
        const uint32_t kind = steps[anchor].mKind;
        if (steps[candidate].mKind == kind && steps[candidate + 1].mKind == kind &&
            IsClear(steps[anchor], steps[candidate + 1], options))
            steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(candidate));
        else
            anchor = candidate++;
    }
}

// One search ----------------------------------------------------------------

float PathSearchContext::Heuristic(const Key& key) const
{
    Vector3 at;
    // The two ends are measured from the exact points asked for, not from their nodes' centres.
    // Other nodes have height 0, so the end point's own height counts in their distance.
    if (key == mStartKey)
        at = mStartPoint;
    else if (key == mGoalKey)
        at = mEndPoint;
    else if (!mOwner->GetNodePosition(key, at))
        return 0.0f;
    const Vector3 d = at - mEndPoint;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void PathSearchContext::GetNeighbours(const Key& key, std::vector<AStarNeighbour<Key>>& out) const
{
    mOwner->GetNeighbours(key, mOptions, mGoalKey, out);
}

PathSearch::PathSearch(const PathfinderCore& owner, const PathSearchOptions& options, const Vector3& start,
                       const Vector3& end, const PathNodeIndex& startKey, const PathNodeIndex& goalKey)
    : mContext(owner, options, start, end, startKey, goalKey)
{
    mSearch.Start(mContext);
}

// Returns the iterations really spent, which Update charges to its shared budget; a finished
// search costs nothing.
uint32_t PathSearch::Step(uint32_t budget, double now)
{
    if (mState != ASTAR_SEARCHING)
        return 0;
    const uint32_t done = mSearch.Step(budget);
    mIterations += done;
    if (mSearch.GetState() == ASTAR_FOUND)
    {
        mFinishTime = now;
        const std::vector<PathNodeIndex>& result = mSearch.GetResult();
        // The result is copied back to front, so that the steps run from start to goal. Smoothing
        // happens now, against the walls and creep of this moment, and needs at least three steps
        // to have one to drop.
        mSteps.assign(result.rbegin(), result.rend());
        if (mSteps.size() > 2)
            mContext.GetOwner().Smooth(mSteps, mContext.GetOptions());
        mState = ASTAR_FOUND;
    }
    else if (mSearch.GetState() == ASTAR_FAILED)
        Fail(now);
    return done;
}

void PathSearch::Fail(double now)
{
    // The first outcome stands: a search that was found or has already failed keeps its state and
    // its finish time, from which Update counts how long to keep it.
    if (mState != ASTAR_SEARCHING)
        return;
    mState = ASTAR_FAILED;
    mFinishTime = now;
    // A failed search keeps no nodes while it waits to be collected.
    mSearch.Clear();
}
