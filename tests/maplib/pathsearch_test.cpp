/*
 * Checks a path finder on a grid where a tile holding walls is split into 4 x 4 cells, using rules
 * and records kept in the tests themselves. Random worlds are set up through a fake map and a core
 * and then searched; the routes are tested step by step and against a Dijkstra run. Small fixtures
 * pin down wall entry, point conversion, lines against a Python reference, and logging. The budget
 * tests submit searches and then call Update once a tick, which is where searches advance and old
 * results are erased.
 */
#include "maplib/pathfindercore.h"

#include "support/fakepathmap.h"
#include "support/logcapture.h"
#include "support/pythonreference.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace
{
using Neighbours = std::vector<AStarNeighbour<PathNodeIndex>>;

PathNodeIndex TileNode(int32_t x, int32_t y)
{
    return {PathNodeIndex::kTile, x, y};
}
PathNodeIndex CellNode(int32_t x, int32_t y)
{
    return {PathNodeIndex::kCell, x, y};
}

// The world point at the centre of tile (x, y) of a w x h map, plus an offset.
Vector3 TilePoint(int32_t w, int32_t h, int32_t x, int32_t y, float ox = 0.0f, float oz = 0.0f)
{
    // Tiles are 4 units wide and the map is centred on the origin: tile 2 of a map 5 wide has its
    // centre at 2 * 4 - 10 = -2 and spans -4 to 0. Offsets smaller than 2 stay inside the tile.
    return Vector3(x * 4.0f - 2.0f * w + ox, 0.0f, y * 4.0f - 2.0f * h + oz);
}

// Rounds down, where C++ division rounds towards zero: cells -4 to -1 give tile -1 and cell -5
// gives -2. Plain v / 4 would put cell -1 in tile 0.
int32_t FloorDiv4(int32_t v)
{
    return v >= 0 ? v / 4 : -((-v + 3) / 4);
}

// A random 32 x 32 world: impassable tiles, tiles without ground, holes in
// the navigation grid, walled tiles with random wall cells, creep.
struct RandomWorld
{
    static constexpr int32_t kSize = 32;
    FakePathMap map{kSize, kSize};
    PathfinderCore core;
    // These four sets repeat in plain form what is put into the map and the core. Passable,
    // OnCreep and LegalStep read them without asking the core, so a wrong lookup in the core
    // cannot confirm itself.
    std::set<std::pair<int32_t, int32_t>> walls;
    std::set<std::pair<int32_t, int32_t>> walledTiles;
    std::set<std::pair<int32_t, int32_t>> creep;
    std::set<std::pair<int32_t, int32_t>> blockedTiles;
    PathSearchOptions options;

    explicit RandomWorld(std::mt19937& rng)
    {
        core.SetMap(&map);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
            {
                // One draw chooses among the three ways to block a tile, so they exclude each
                // other: 12% impassable, 4% without ground, 4% not walkable. A draw of 0.17 gives
                // an unwalkable tile.
                const double r = unit(rng);
                if (r < 0.12)
                    map.SetType(x, y, Tile::kImpassable);
                else if (r < 0.16)
                    map.SetType(x, y, Tile::kNone);
                else if (r < 0.2)
                    map.SetWalkable(x, y, false);
                if (r < 0.2)
                    blockedTiles.insert({x, y});
                if (unit(rng) < 0.1)
                {
                    creep.insert({x, y});
                    map.SetCreep(x, y, true);
                }
                if (unit(rng) < 0.15)
                {
                    walledTiles.insert({x, y});
                    bool any = false;
                    // The loop runs past 16 until a wall has been placed, because a tile recorded
                    // as walled must hold at least one. The cell then wraps round: c = 21 gives
                    // column 1 and row (21 / 4) % 4 = 1 again.
                    for (int32_t c = 0; c < 16 || !any; ++c)
                        if (unit(rng) < 0.3)
                        {
                            const PathNodeIndex cell = CellNode(4 * x + c % 4, 4 * y + (c / 4) % 4);
                            core.AddWall(cell);
                            walls.insert({cell.mX, cell.mY});
                            any = true;
                        }
                }
            }
        options.mIgnoreCreep = unit(rng) < 0.3;
        options.mIgnoreWalls = unit(rng) < 0.2;
    }

    // Takes no account of mIgnoreWalls: that option makes wall cells passable, but the tile is
    // still crossed cell by cell.
    bool Walled(int32_t x, int32_t y) const { return walledTiles.count({x, y}) != 0; }

    // Passability from the test's own records.
    bool Passable(const PathNodeIndex& n) const
    {
        const int32_t tx = n.mKind == PathNodeIndex::kCell ? FloorDiv4(n.mX) : n.mX;
        const int32_t ty = n.mKind == PathNodeIndex::kCell ? FloorDiv4(n.mY) : n.mY;
        if (tx < 0 || ty < 0 || tx >= kSize || ty >= kSize || blockedTiles.count({tx, ty}))
            return false;
        return n.mKind != PathNodeIndex::kCell || options.mIgnoreWalls || !walls.count({n.mX, n.mY});
    }

    bool OnCreep(const PathNodeIndex& n) const
    {
        const int32_t tx = n.mKind == PathNodeIndex::kCell ? FloorDiv4(n.mX) : n.mX;
        const int32_t ty = n.mKind == PathNodeIndex::kCell ? FloorDiv4(n.mY) : n.mY;
        return creep.count({tx, ty}) != 0;
    }

    // The price belongs to the node entered, so the start of a route costs nothing. A cell costs
    // 0.5 and a tile 1, five times as much on creep unless creep is ignored; a cell on creep costs
    // 2.5.
    double StepCost(const PathNodeIndex& to) const
    {
        const double base = to.mKind == PathNodeIndex::kCell ? 0.5 : 1.0;
        return !options.mIgnoreCreep && OnCreep(to) ? base * 5.0 : base;
    }

    // Whether a route may step from a to b (b the goal or passable), by the
    // rules of tiles, walled tiles and cells.
    bool LegalStep(const PathNodeIndex& a, const PathNodeIndex& b, const PathNodeIndex& goal) const
    {
        // The goal is let through even when blocked, so a route may end on an impassable tile or a
        // wall cell. The rules of shape below still hold for it.
        if (b != goal && !Passable(b))
            return false;
        if (a.mKind == PathNodeIndex::kCell)
        {
            const int32_t d = std::abs(b.mX - a.mX) + std::abs(b.mY - a.mY);
            if (b.mKind == PathNodeIndex::kCell)
                return d == 1 && Walled(FloorDiv4(b.mX), FloorDiv4(b.mY));
            // Leaving for a plain tile needs a cell at the border: from cell (11, 9), dx = 1 gives
            // cell (12, 9), which lies in tile (3, 2). An inner cell finds its own tile on all
            // four sides, and that one is walled.
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                if (TileNode(FloorDiv4(a.mX + dx), FloorDiv4(a.mY + dy)) == b && !Walled(b.mX, b.mY))
                    return true;
            return false;
        }
        const int32_t tx = b.mKind == PathNodeIndex::kCell ? FloorDiv4(b.mX) : b.mX;
        const int32_t ty = b.mKind == PathNodeIndex::kCell ? FloorDiv4(b.mY) : b.mY;
        const int32_t dx = tx - a.mX;
        const int32_t dy = ty - a.mY;
        if (std::abs(dx) > 1 || std::abs(dy) > 1 || (dx == 0 && dy == 0))
            return false;
        // A diagonal needs both tiles beside it to be free of walls; from (1, 2) to (2, 3) these
        // are (1, 3) and (2, 2). A side tile that is blocked but has no walls does not bar it.
        if (dx != 0 && dy != 0 && (Walled(a.mX, a.mY + dy) || Walled(a.mX + dx, a.mY)))
            return false;
        if (b.mKind == PathNodeIndex::kTile)
            return !Walled(tx, ty);
        if (!Walled(tx, ty))
            return false;
        const int32_t ox = b.mX - 4 * tx;
        const int32_t oy = b.mY - 4 * ty;
        // The cell must lie on the side facing the tile being left. Going east (dx = 1) asks for
        // column 0, going west for column 3, and an axis without movement accepts all four. On a
        // diagonal both conditions leave one corner cell.
        const bool xEdge = dx == 0 || ox == (dx > 0 ? 0 : 3);
        const bool yEdge = dy == 0 || oy == (dy > 0 ? 0 : 3);
        return xEdge && yEdge;
    }
};

struct KeyHash
{
    size_t operator()(const PathNodeIndex& n) const { return std::hash<PathNodeIndex>()(n); }
};

// Dijkstra over the domain's neighbour rules: the cheapest cost to the goal,
// infinite when it cannot be reached (the plain reachability of a BFS).
double CheapestCost(const PathfinderCore& core, const PathSearchOptions& options, const PathNodeIndex& start,
                    const PathNodeIndex& goal)
{
    std::unordered_map<PathNodeIndex, double, KeyHash> dist{{start, 0.0}};
    using Entry = std::pair<double, PathNodeIndex>;
    auto later = [](const Entry& a, const Entry& b) { return a.first > b.first; };
    std::priority_queue<Entry, std::vector<Entry>, decltype(later)> open(later);
    open.push({0.0, start});
    Neighbours neighbours;
    while (!open.empty())
    {
        const auto [d, node] = open.top();
        open.pop();
        // Step costs are not negative, so the goal's cost is final when it is first taken from the
        // queue. If start and goal are the same, this returns 0 at once.
        if (node == goal)
            return d;
        // Finding a cheaper way pushes the node again and leaves the older, dearer entry in the
        // queue; this drops it.
        if (d > dist[node])
            continue;
        neighbours.clear();
        // The neighbours come from the core under test, so a wrong rule there would affect this
        // result too. LegalStep is what checks the rules independently.
        core.GetNeighbours(node, options, goal, neighbours);
        for (const auto& n : neighbours)
        {
            const auto it = dist.find(n.mKey);
            if (it == dist.end() || d + n.mCost < it->second)
            {
                dist[n.mKey] = d + n.mCost;
                open.push({d + n.mCost, n.mKey});
            }
        }
    }
    return std::numeric_limits<double>::infinity();
}

Vector3 RandomPoint(std::mt19937& rng)
{
    std::uniform_int_distribution<int32_t> tile(0, RandomWorld::kSize - 1);
    // A tile reaches 2 units from its centre, so these offsets keep the point inside the tile
    // drawn while spreading it over the cells.
    std::uniform_real_distribution<float> offset(-1.9f, 1.9f);
    return TilePoint(RandomWorld::kSize, RandomWorld::kSize, tile(rng), tile(rng), offset(rng), offset(rng));
}

TEST(PathSearch, RoutesOnRandomMapsAreFoundExactlyWhenReachableAndTakeOnlyLegalSteps)
{
    std::mt19937 rng(120);
    int found = 0;
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE(round);
        RandomWorld world(rng);
        const Vector3 start = RandomPoint(rng);
        const Vector3 end = RandomPoint(rng);
        const PathNodeIndex startKey = world.core.GetPathNodeFromPoint(start);
        const PathNodeIndex goalKey = world.core.GetPathNodeFromPoint(end);
        PathSearchContext context(world.core, world.options, start, end, startKey, goalKey);
        AStarSearch<PathSearchContext> search;
        search.Start(context);
        search.Step(std::numeric_limits<uint32_t>::max());
        const double cheapest = CheapestCost(world.core, world.options, startKey, goalKey);
        if (!std::isfinite(cheapest))
        {
            EXPECT_EQ(search.GetState(), ASTAR_FAILED);
            continue;
        }
        ASSERT_EQ(search.GetState(), ASTAR_FOUND);
        ++found;
        // The result runs from goal to start, so it is read backwards to get the walking order.
        std::vector<PathNodeIndex> route(search.GetResult().rbegin(), search.GetResult().rend());
        ASSERT_EQ(route.front(), startKey);
        ASSERT_EQ(route.back(), goalKey);
        double cost = 0.0;
        for (size_t i = 1; i < route.size(); ++i)
        {
            EXPECT_TRUE(world.LegalStep(route[i - 1], route[i], goalKey))
                << route[i - 1].mKind << " " << route[i - 1].mX << "," << route[i - 1].mY << " -> " << route[i].mKind
                << " " << route[i].mX << "," << route[i].mY;
            cost += world.StepCost(route[i]);
        }
        // The route need not be the cheapest, but it cannot cost less than Dijkstra's figure. A
        // lower sum would mean that StepCost and the core's neighbour costs disagree. The margin
        // allows for rounding.
        EXPECT_GE(cost, cheapest - 1e-3);

        // The smoothed route keeps its ends, is a part of the route, keeps
        // each change between tiles and cells, and its lines are clear.
        PathSearch smoothed(world.core, world.options, start, end, startKey, goalKey);
        smoothed.Step(std::numeric_limits<uint32_t>::max(), 0.0);
        const std::vector<PathNodeIndex>& steps = smoothed.GetSteps();
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front(), startKey);
        EXPECT_EQ(steps.back(), goalKey);
        // Nodes are ordered by their place in the route, so std::includes tests for a subsequence:
        // of A, B, C, D, the steps A, C, D pass. A node not on the route compares as past its end
        // and fails the test. This needs a node to appear once in the route.
        EXPECT_TRUE(std::includes(route.begin(), route.end(), steps.begin(), steps.end(),
                                  [&](const PathNodeIndex& a, const PathNodeIndex& b) {
                                      return std::find(route.begin(), route.end(), a) <
                                             std::find(route.begin(), route.end(), b);
                                  }));
        // A line between a tile and a cell never counts as clear, so smoothing cannot span the
        // change. For tile (1, 2) followed by cell (8, 9), both must remain, with nothing between
        // them.
        for (size_t i = 1; i < route.size(); ++i)
        {
            if (route[i - 1].mKind == route[i].mKind)
                continue;
            const auto at = std::find(steps.begin(), steps.end(), route[i - 1]);
            ASSERT_NE(at, steps.end());
            ASSERT_NE(at + 1, steps.end());
            EXPECT_EQ(*(at + 1), route[i]);
        }
    }
    EXPECT_GT(found, 100) << "the maps should mostly connect";
}

// A 5 x 5 map whose centre tile (2, 2) is walled by one cell.
struct WalledCentre : ::testing::Test
{
    FakePathMap map{5, 5};
    PathfinderCore core;
    const PathNodeIndex wall = CellNode(8, 10);
    void SetUp() override
    {
        core.SetMap(&map);
        core.AddWall(wall);
    }
    std::set<std::pair<int32_t, int32_t>> CellsOfCentre(const PathNodeIndex& from, const PathSearchOptions& options)
    {
        Neighbours out;
        // The goal is exempt from the passability rule, so it is placed far off the map, where it
        // cannot add a neighbour of its own.
        core.GetNeighbours(from, options, CellNode(-100, -100), out);
        std::set<std::pair<int32_t, int32_t>> cells;
        for (const auto& n : out)
            if (n.mKey.mKind == PathNodeIndex::kCell)
            {
                EXPECT_EQ(n.mCost, 0.5f);
                cells.insert({n.mKey.mX, n.mKey.mY});
            }
        return cells;
    }
};

TEST_F(WalledCentre, AWalledTileIsEnteredByTheCellsAlongTheEdgeStepped)
{
    using Cells = std::set<std::pair<int32_t, int32_t>>;
    const struct
    {
        PathNodeIndex from;
        Cells cells;
    } cases[] = {
        {TileNode(1, 2), {{8, 8}, {8, 9}, {8, 11}}},              // east: column 0, less the wall
        {TileNode(3, 2), {{11, 8}, {11, 9}, {11, 10}, {11, 11}}}, // west: column 3
        {TileNode(2, 1), {{8, 8}, {9, 8}, {10, 8}, {11, 8}}},     // south: row 0
        {TileNode(1, 1), {{8, 8}}},                               // diagonal: the corner
        {TileNode(3, 3), {{11, 11}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellsOfCentre(c.from, {}), c.cells) << c.from.mX << "," << c.from.mY;
    PathSearchOptions ignoreWalls;
    ignoreWalls.mIgnoreWalls = true;
    EXPECT_EQ(CellsOfCentre(TileNode(1, 2), ignoreWalls), (Cells{{8, 8}, {8, 9}, {8, 10}, {8, 11}}))
        << "wall cells are passable, but the walled tile still opens into cells";
}

TEST_F(WalledCentre, NoDiagonalCutsPastAWalledSideTile)
{
    Neighbours out;
    core.GetNeighbours(TileNode(1, 2), {}, CellNode(-100, -100), out);
    for (const auto& n : out)
    {
        EXPECT_NE(n.mKey, TileNode(2, 3));
        EXPECT_NE(n.mKey, TileNode(2, 1));
    }
    // A cell steps out of its walled tile into the plain tile beside it.
    out.clear();
    core.GetNeighbours(CellNode(11, 9), {}, CellNode(-100, -100), out);
    // Cell (11, 9) is in the last column of its tile, so its four sides are one tile and three
    // cells. The order is tested as well: the +x side comes first, then the -x side.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].mKey, TileNode(3, 2));
    EXPECT_EQ(out[0].mCost, 1.0f);
    EXPECT_EQ(out[1].mKey, CellNode(10, 9));
}

TEST_F(WalledCentre, PointsBecomeTilesOrTheCellsOfWalledTiles)
{
    EXPECT_EQ(core.GetPathNodeFromPoint(TilePoint(5, 5, 1, 1)), TileNode(1, 1));
    // The centre of tile (2, 2) lies on the corner of its cells (10, 10).
    EXPECT_EQ(core.GetPathNodeFromPoint(TilePoint(5, 5, 2, 2)), CellNode(10, 10));
    // Here x = -2 - 0.5 = -2.5 falls in cell 9, which spans -3 to -2, and z = -1.5 falls in cell
    // 10, which spans -2 to -1.
    EXPECT_EQ(core.GetPathNodeFromPoint(TilePoint(5, 5, 2, 2, -0.5f, 0.5f)), CellNode(9, 10));
    Vector3 at;
    ASSERT_TRUE(core.GetNodePosition(CellNode(9, 10), at));
    EXPECT_EQ(core.GetPathTileIndexFromPoint(at), CellNode(9, 10));
    ASSERT_TRUE(core.GetNodePosition(CellNode(-3, 25), at)) << "a cell off the grid has a centre by the same rule";
    // The centre is the index plus a half, less half the map's width (10) and half a tile (2), so
    // -3 becomes -14.5 and 25 becomes 13.5.
    EXPECT_EQ(at.x, -3.0f + 0.5f - 10.0f - 2.0f);
    EXPECT_EQ(at.z, 25.0f + 0.5f - 10.0f - 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values that are not finite, or whose cell index would not fit in 32 bits, give the default
    // node. The tile form refuses them too, although -3e9 / 4 would fit. That node has no
    // position.
    for (const Vector3& off : {Vector3(nan, 0, 0), Vector3(0, 0, INFINITY), Vector3(1e20f, 0, 0), Vector3(0, 0, -3e9f)})
    {
        EXPECT_EQ(core.GetPathNodeFromPoint(off), PathNodeIndex{}) << off.x << " " << off.z;
        EXPECT_EQ(core.GetPathTileIndexFromPoint(off), PathNodeIndex{});
        EXPECT_FALSE(core.GetNodePosition(core.GetPathNodeFromPoint(off), at));
    }
}

TEST_F(WalledCentre, WallsComeAndGoCellByCell)
{
    EXPECT_TRUE(core.HasWall(wall));
    EXPECT_TRUE(core.TileHasWalls(2, 2));
    core.AddWall(CellNode(8, 8));
    core.RemoveWall(wall);
    EXPECT_FALSE(core.HasWall(wall));
    EXPECT_TRUE(core.TileHasWalls(2, 2));
    core.RemoveWall(CellNode(8, 8));
    EXPECT_FALSE(core.TileHasWalls(2, 2));
    // A cell left of the grid lies in a tile of its own, so its bit never
    // stands for a cell of tile (0, 0).
    core.AddWall(CellNode(3, 0));
    // Cells (3, 0) and (-1, 0) are both in the last column of their tiles, 0 and -1. Division
    // towards zero would put -1 in tile 0 as well, and the two could then be confused.
    core.AddWall(CellNode(-1, 0));
    core.RemoveWall(CellNode(-1, 0));
    EXPECT_TRUE(core.TileHasWalls(0, 0));
    EXPECT_TRUE(core.HasWall(CellNode(3, 0)));
    // Far cells are kept like any other, at once.
    core.AddWall(CellNode(1000000000, -1000000000));
    EXPECT_TRUE(core.HasWall(CellNode(1000000000, -1000000000)));
}

// The walk's cells against the Python transcription, on random lines of
// tiles and cells; then IsClear on blocked ground answers whether every
// cell the walk visits is clear.
TEST(PathLine, WalksTheCellsOfThePythonTranscriptionAndIsClearOnlyWhenAllAreClear)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> coordinate(-6, 70);
    std::vector<std::array<int32_t, 5>> lines;
    std::ostringstream input;
    for (int i = 0; i < 600; ++i)
    {
        std::array<int32_t, 5> l{coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng),
                                 i % 3 == 0 ? 1 : 2};
        // Equal differences in x and y lead the line through the corners where cells meet, which
        // random ends seldom do. From (2, 3) to y = 10, the end's x becomes 2 + 7 = 9.
        if (i % 7 == 0)
            l[2] = l[0] + (l[3] - l[1]); // exact diagonals
        lines.push_back(l);
        input << l[0] << " " << l[1] << " " << l[2] << " " << l[3] << " " << l[4] << "\n";
    }
    TempFolder folder;
    const auto rows = RunPythonReference(folder, WL_LINE_REFERENCE, input.str());
    ASSERT_EQ(rows.size(), lines.size());

    FakePathMap map(16, 16);
    PathfinderCore core;
    core.SetMap(&map);
    std::mt19937 pick(9);
    for (int i = 0; i < 30; ++i)
        map.SetType(pick() % 16, pick() % 16, Tile::kImpassable);
    for (int i = 0; i < 30; ++i)
        core.AddWall(CellNode(pick() % 64, pick() % 64));
    for (int i = 0; i < 10; ++i)
        map.SetCreep(pick() % 16, pick() % 16, true);

    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& l = lines[i];
        const PathNodeIndex a{static_cast<uint32_t>(l[4]), l[0], l[1]};
        const PathNodeIndex b{static_cast<uint32_t>(l[4]), l[2], l[3]};
        std::vector<double> walked;
        // The coordinates are kept as doubles to compare directly with the Python rows. x and y
        // alternate in one flat list, so the loop below advances by two.
        WalkPathLine(a, b, [&](int64_t x, int64_t y) {
            walked.push_back(static_cast<double>(x));
            walked.push_back(static_cast<double>(y));
            return true;
        });
        ASSERT_EQ(walked, rows[i]) << "line " << i;
        bool allClear = true;
        for (size_t c = 0; c < walked.size(); c += 2)
        {
            const PathNodeIndex n{a.mKind, static_cast<int32_t>(walked[c]), static_cast<int32_t>(walked[c + 1])};
            // A clear line asks for more than passable ground. Creep breaks it, though a route may
            // cross creep at a higher price, and a tile with walls breaks a line of tiles, since
            // it has to be crossed by its cells.
            allClear = allClear && core.IsPassable(n, {}) && !core.IsOnCreep(n) &&
                       (n.mKind == PathNodeIndex::kCell || !core.TileHasWalls(n.mX, n.mY));
        }
        EXPECT_EQ(core.IsClear(a, b, {}), allClear) << "line " << i;
    }
    EXPECT_FALSE(core.IsClear(TileNode(3, 3), CellNode(12, 12), {})) << "a tile and a cell";
    EXPECT_TRUE(core.IsClear(CellNode(20, 21), CellNode(20, 21), {}) == core.IsPassable(CellNode(20, 21), {}));
    // A line a million cells long ends at the first blocked cell.
    EXPECT_FALSE(core.IsClear(CellNode(10, 10), CellNode(1000010, 10), {}));
    // The ends are 2^32 - 1 apart on each axis, more than a signed 32-bit difference can hold. The
    // first cell is already off the map, so the answer is false from the start.
    EXPECT_FALSE(core.IsClear(CellNode(INT32_MIN, INT32_MIN), CellNode(INT32_MAX, INT32_MAX), {}));
}

// Budgets -----------------------------------------------------------------

struct Budgets : ::testing::Test
{
    static constexpr int32_t kSize = 64;
    FakePathMap map{kSize, kSize};
    PathfinderCore core;
    uint32_t ticks = 0;
    void SetUp() override { core.SetMap(&map); }
    double Now() const { return ticks / 30.0; }
    void Tick()
    {
        ++ticks;
        core.Update(Now());
    }
    // Tile (60, 60) behind a ring of impassable tiles.
    void FenceGoal()
    {
        // The ring is one tile thick and its corners are filled. A step moves at most one tile
        // along each axis, so no route can reach the 3 x 3 tiles inside.
        for (int32_t y = 58; y <= 62; ++y)
            for (int32_t x = 58; x <= 62; ++x)
                if (x == 58 || x == 62 || y == 58 || y == 62)
                    map.SetType(x, y, Tile::kImpassable);
    }
    Vector3 At(int32_t x, int32_t y) const { return TilePoint(kSize, kSize, x, y); }
    int32_t Status(uint32_t id) const
    {
        int32_t state = -1;
        return core.GetSearchStatus(id, state) ? state : -1;
    }
};

TEST_F(Budgets, AnUnreachableGoalFailsAfterAThousandIterationsOverTenTicksAndIsKeptOneSecond)
{
    FenceGoal();
    const uint32_t id = core.SubmitSearch(At(2, 2), At(60, 60), {});
    uint32_t failedAt = 0;
    // The limit of 100 ticks ends the loop even if the search does not. failedAt holds the last
    // tick run, which is the one that ended the search.
    for (int i = 0; i < 100 && Status(id) == ASTAR_SEARCHING; ++i)
    {
        Tick();
        failedAt = ticks;
    }
    ASSERT_EQ(Status(id), ASTAR_FAILED);
    // Outside the ring there are 4096 - 25 = 4071 free tiles, far more than a thousand, so the
    // search stops on its iteration count and not for want of tiles.
    EXPECT_EQ(core.FindSearch(id)->GetIterations(), PathfinderCore::kSearchBudget);
    EXPECT_GE(failedAt, 10u);
    // The vector starts with a node in it, so finding it empty afterwards shows that the call
    // clears what the caller passed in.
    std::vector<PathNodeIndex> steps{TileNode(0, 0)};
    EXPECT_TRUE(core.GetSearchResult(id, steps));
    EXPECT_TRUE(steps.empty());
    // The status is checked before each Tick, so the last Tick of the loop is the first update
    // more than kKeepSeconds after the failure. The search must survive until then and be gone
    // right after.
    while (Now() - failedAt / 30.0 <= PathfinderCore::kKeepSeconds)
    {
        EXPECT_EQ(Status(id), ASTAR_FAILED) << ticks;
        Tick();
    }
    EXPECT_EQ(Status(id), -1) << "erased by the first update more than a second later";
    EXPECT_FALSE(core.GetSearchResult(id, steps));
}

TEST_F(Budgets, TheLowestIdTakesTheWholeBudgetUntilItEnds)
{
    FenceGoal();
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(core.SubmitSearch(At(2 + i, 2), At(60, 60), {}));
    Tick();
    EXPECT_EQ(core.FindSearch(ids[0])->GetIterations(), 100u);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(core.FindSearch(ids[i])->GetIterations(), 0u);
    // The first search spends its 1000 iterations in ticks 1 to 10. Tick 11 is the first to serve
    // the second search, which then stands at exactly 100.
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(Status(ids[0]), ASTAR_FAILED);
    EXPECT_EQ(core.FindSearch(ids[1])->GetIterations(), 100u);
}

TEST_F(Budgets, TenThousandSearchesAreServedInIdOrderWithinTheBudget)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> tile(0, kSize - 1);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 10000; ++i)
        ids.push_back(core.SubmitSearch(At(tile(rng), tile(rng)), At(tile(rng), tile(rng)), {}));
    std::vector<uint32_t> before(ids.size(), 0);
    for (int t = 0; t < 40; ++t)
    {
        Tick();
        uint32_t spent = 0;
        bool reachedWaiting = false;
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const PathSearch* search = core.FindSearch(ids[i]);
            // An erased search can no longer be asked, so its last known count is used and adds
            // nothing to this tick's spending.
            const uint32_t now = search ? search->GetIterations() : before[i];
            spent += now - before[i];
            // Once a search that is still running has been met, those with higher ids must not
            // have begun. The flag is set after this check, so the running search itself may have
            // iterations.
            EXPECT_TRUE(!reachedWaiting || now == 0) << "search " << i << " ran before a lower id ended";
            if (search && search->GetState() == ASTAR_SEARCHING)
                reachedWaiting = true;
            before[i] = now;
        }
        EXPECT_LE(spent, PathfinderCore::kTickBudget);
    }
    // Finished searches are kept for one second, which is 30 ticks, so 40 ticks are enough for one
    // that ended early to be erased.
    EXPECT_EQ(Status(ids[0]), -1) << "the first searches ended and were collected";
}

TEST_F(Budgets, SearchesPastTheCeilingFailAtOnce)
{
    for (size_t i = 0; i < PathfinderCore::kMaxSearches; ++i)
        core.SubmitSearch(At(1, 1), At(1, 1), {});
    // The status is read before any Tick, so the failure has to come from SubmitSearch itself and
    // not from an update.
    const uint32_t beyond = core.SubmitSearch(At(1, 1), At(1, 1), {});
    EXPECT_EQ(Status(beyond), ASTAR_FAILED);
    Tick();
    EXPECT_EQ(Status(1), ASTAR_FOUND);
}

TEST_F(Budgets, OddRequestsAnswerPlainly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The offset stays within the tile, whose edge is 2 units away, and the height plays no part.
    // Start and goal are therefore one node, and the route is that node alone.
    const uint32_t same = core.SubmitSearch(At(5, 5), At(5, 5) + Vector3(1.0f, 3.0f, -1.0f), {});
    const uint32_t fromNowhere = core.SubmitSearch(Vector3(nan, 0, 0), At(5, 5), {});
    const uint32_t toFar = core.SubmitSearch(At(5, 5), Vector3(4e9f, 0, 0), {});
    const uint32_t nowhere = core.SubmitSearch(Vector3(nan, 0, 0), Vector3(0, 0, 1e30f), {});
    // A search that uses up its budget takes ten ticks, so twelve leave time for those behind it.
    // They also stay below the 30 ticks after which finished searches are erased and could not be
    // read.
    for (int i = 0; i < 12; ++i)
        Tick();
    std::vector<PathNodeIndex> steps;
    ASSERT_TRUE(core.GetSearchResult(same, steps));
    EXPECT_EQ(steps, (std::vector<PathNodeIndex>{TileNode(5, 5)}));
    EXPECT_EQ(Status(fromNowhere), ASTAR_FAILED);
    EXPECT_EQ(Status(toFar), ASTAR_FAILED);
    EXPECT_EQ(Status(nowhere), ASTAR_FOUND) << "both points give the same (off-map) node";
    for (uint32_t unknown : {0u, 999u})
    {
        EXPECT_EQ(Status(unknown), -1);
        EXPECT_FALSE(core.GetSearchResult(unknown, steps));
        core.KillSearch(unknown);
    }
    core.KillSearch(same);
    EXPECT_EQ(Status(same), -1);
}

TEST_F(Budgets, AWorldWithoutAMapFailsEverySearch)
{
    core.SetMap(nullptr);
    // Start and goal are the same, which is found at once on a map, so the failure comes from the
    // lack of a map.
    const uint32_t id = core.SubmitSearch(At(1, 1), At(1, 1), {});
    Tick();
    EXPECT_EQ(Status(id), ASTAR_FAILED);
    EXPECT_FALSE(core.IsClear(CellNode(1, 1), CellNode(1, 1), {}));
}

TEST(PathNav, ANavigationGridOfAnotherSizeIsIgnoredAndLoggedOnce)
{
    LogCapture log;
    FakePathMap map(8, 8);
    map.SetWalkable(3, 3, false);
    PathfinderCore core;
    core.SetMap(&map);
    EXPECT_FALSE(core.IsPassable(TileNode(3, 3), {}));
    // The grid is resized after SetMap and the core is not called again, so the new size has to be
    // noticed by a later query. A 4 x 8 grid has no entry for (7, 7), yet that tile must count as
    // passable.
    map.ResizeNav(4, 8);
    EXPECT_TRUE(core.IsPassable(TileNode(3, 3), {}));
    EXPECT_TRUE(core.IsPassable(TileNode(7, 7), {}));
    EXPECT_EQ(log.Count("the navigation grid is 4x8 but the tile grid 8x8"), 1u);
}

TEST(PathLog, TheNodeUnderAPointIsDescribed)
{
    LogCapture log;
    FakePathMap map(8, 8);
    PathfinderCore core;
    core.SetMap(&map);
    // The wall goes into the cell under the point that is logged. On this map -3.5 is the centre
    // of cell 14, since 14 + 0.5 - 16 - 2 = -3.5, and cell 14 lies in tile 3.
    core.AddWall(core.GetPathTileIndexFromPoint(TilePoint(8, 8, 3, 3, 0.5f, 0.5f)));
    core.LogPathNodeFromPoint(TilePoint(8, 8, 3, 3, 0.5f, 0.5f));
    const std::string text = log.Text();
    EXPECT_NE(text.find("Tile Index <3, 3> at location <-3.500000, 0.000000, -3.500000>"), std::string::npos);
    EXPECT_NE(text.find("Tile Index Has Wall"), std::string::npos);
    EXPECT_NE(text.find("Path Index Has Wall"), std::string::npos);
    EXPECT_NE(text.find("Nav Is Walkable"), std::string::npos);
    EXPECT_NE(text.find("Tile Type is 2"), std::string::npos);
}
} // namespace
