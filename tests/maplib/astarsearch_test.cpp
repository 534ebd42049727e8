/*
 * Checks a resumable A* search against a plain Dijkstra on small random grids, and pins down how
 * its iterations are counted. A grid supplies start, goal, estimate and neighbours; a search is
 * given the grid by Start, then driven by Step until its state leaves ASTAR_SEARCHING, and only
 * then is its result read. Both algorithms take their edges from the same function, so a
 * difference in cost comes from the search and not from the grid. Random grids come from fixed
 * seeds, so a failing round can be repeated.
 */
#include "maplib/astarsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
// An 8-connected grid whose cells cost what it takes to enter them (0 is a
// wall); diagonal steps cost sqrt 2 times as much. The octile distance times
// the cheapest cost is a consistent heuristic.
struct ToyGrid
{
    using Key = int32_t;

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // Row by row: the cell at (x, y) is at y * mWidth + x, which is also its key.
    std::vector<int32_t> mCost;
    Key mStart = 0;
    Key mGoal = 0;

    Key StartKey() const { return mStart; }
    Key GoalKey() const { return mGoal; }

    // Assumes the cheapest cell cost, 1, for every step. With dx = 3 and dy = 1 that is 2 straight
    // steps and 1 diagonal, 3.414, scaled to about 3.411. The factor just below 1 keeps float
    // rounding from lifting the estimate above the true cost, which would break the promise of a
    // cheapest route.
    float Heuristic(Key key) const
    {
        const int32_t dx = std::abs(key % mWidth - mGoal % mWidth);
        const int32_t dy = std::abs(key / mWidth - mGoal / mWidth);
        const int32_t lo = std::min(dx, dy);
        const int32_t hi = std::max(dx, dy);
        return static_cast<float>((hi - lo) + lo * std::sqrt(2.0)) * 0.999f;
    }

    void GetNeighbours(Key key, std::vector<AStarNeighbour<Key>>& out) const
    {
        // Edges gives (key, cost) while AStarNeighbour takes the cost first, so the two are
        // swapped here. Entries are appended; `out` is not cleared.
        for (const auto& [n, cost] : Edges(key))
            out.push_back({cost, n});
    }

    // The cell being entered sets the price: a diagonal step into a cell of cost 4 costs about
    // 5.657, whatever the cell left behind costs. Walls are refused on entry only, so a start
    // placed on a wall can still be left, and a diagonal may pass between two walls.
    std::vector<std::pair<Key, float>> Edges(Key key) const
    {
        std::vector<std::pair<Key, float>> edges;
        const int32_t x = key % mWidth;
        const int32_t y = key / mWidth;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
            {
                const int32_t nx = x + dx;
                const int32_t ny = y + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= mWidth || ny >= mHeight)
                    continue;
                const int32_t cost = mCost[ny * mWidth + nx];
                if (cost == 0)
                    continue;
                edges.push_back(
                    {ny * mWidth + nx, static_cast<float>(dx != 0 && dy != 0 ? cost * std::sqrt(2.0) : cost)});
            }
        return edges;
    }
};

// Start and goal are drawn from all cells, so either may be a wall and both may be the same cell.
// The order of the draws decides the grid a seed gives; changing it changes every round after it.
ToyGrid RandomGrid(std::mt19937& rng)
{
    ToyGrid grid;
    grid.mWidth = std::uniform_int_distribution<int32_t>(1, 24)(rng);
    grid.mHeight = std::uniform_int_distribution<int32_t>(1, 24)(rng);
    const double walls = std::uniform_real_distribution<double>(0.0, 0.5)(rng);
    for (int32_t i = 0; i < grid.mWidth * grid.mHeight; ++i)
        grid.mCost.push_back(
            std::bernoulli_distribution(walls)(rng) ? 0 : std::uniform_int_distribution<int32_t>(1, 9)(rng));
    std::uniform_int_distribution<int32_t> cell(0, grid.mWidth * grid.mHeight - 1);
    grid.mStart = cell(rng);
    grid.mGoal = cell(rng);
    return grid;
}

// Every cell's distance from the start, by the plain O(n^2) Dijkstra.
std::vector<double> Dijkstra(const ToyGrid& grid)
{
    const size_t n = grid.mCost.size();
    std::vector<double> dist(n, std::numeric_limits<double>::infinity());
    std::vector<bool> done(n, false);
    dist[grid.mStart] = 0.0;
    for (;;)
    {
        // `n` is no valid index and stands for "none found yet".
        size_t best = n;
        for (size_t i = 0; i < n; ++i)
            if (!done[i] && std::isfinite(dist[i]) && (best == n || dist[i] < dist[best]))
                best = i;
        // No unfinished cell has a finite distance, so what is left can't be reached and keeps
        // infinity.
        if (best == n)
            return dist;
        done[best] = true;
        for (const auto& [next, cost] : grid.Edges(static_cast<int32_t>(best)))
            dist[next] = std::min(dist[next], dist[best] + cost);
    }
}

// The cost of a route (goal first), or -1 when a step is not an edge.
double RouteCost(const ToyGrid& grid, const std::vector<int32_t>& route)
{
    // The route must not be empty, or size() - 1 would wrap around; the caller asserts that first.
    // The walk runs from the back, the start, to the front, since an edge's price depends on its
    // direction. A route of one cell costs 0.
    double total = 0.0;
    for (size_t i = route.size() - 1; i > 0; --i)
    {
        const auto edges = grid.Edges(route[i]);
        const auto edge =
            std::find_if(edges.begin(), edges.end(), [&](const auto& e) { return e.first == route[i - 1]; });
        if (edge == edges.end())
            return -1.0;
        total += edge->second;
    }
    return total;
}

TEST(AStarSearch, FindsARouteExactlyWhenDijkstraReachesTheGoalAndAtItsCost)
{
    std::mt19937 rng(46);
    for (int round = 0; round < 300; ++round)
    {
        const ToyGrid grid = RandomGrid(rng);
        const std::vector<double> dist = Dijkstra(grid);
        AStarSearch<ToyGrid> search;
        search.Start(grid);
        // Small budgets, so a search is resumed across many steps.
        uint32_t iterations = 0;
        while (search.GetState() == ASTAR_SEARCHING)
            iterations += search.Step(7);
        SCOPED_TRACE(round);
        // The heuristic is consistent, so no cell has to be expanded twice and the number of cells
        // bounds the count.
        ASSERT_LE(iterations, grid.mCost.size());
        if (!std::isfinite(dist[grid.mGoal]))
        {
            EXPECT_EQ(search.GetState(), ASTAR_FAILED);
            continue;
        }
        ASSERT_EQ(search.GetState(), ASTAR_FOUND);
        const std::vector<int32_t>& route = search.GetResult();
        ASSERT_FALSE(route.empty());
        EXPECT_EQ(route.front(), grid.mGoal);
        EXPECT_EQ(route.back(), grid.mStart);
        // Several routes can share the lowest cost, so costs are compared and not the cells.
        EXPECT_NEAR(RouteCost(grid, route), dist[grid.mGoal], 1e-3);
        EXPECT_EQ(search.GetNodeCount(), 0u) << "nodes are freed once the goal is reached";
    }
}

TEST(AStarSearch, CountsIterationsButNotTheOneThatTakesTheGoal)
{
    ToyGrid line;
    line.mWidth = 5;
    line.mHeight = 1;
    line.mCost = {1, 1, 1, 1, 1};
    line.mStart = 0;
    line.mGoal = 4;
    AStarSearch<ToyGrid> search;
    EXPECT_EQ(search.Step(10), 0u) << "not started";
    search.Start(line);
    EXPECT_EQ(search.Step(0), 0u);
    // Cells 0, 1 and 2 are expanded here. The next call expands cell 3, counted as 1, and then
    // takes cell 4, the goal, uncounted.
    EXPECT_EQ(search.Step(3), 3u);
    EXPECT_EQ(search.GetState(), ASTAR_SEARCHING);
    EXPECT_EQ(search.Step(100), 1u);
    EXPECT_EQ(search.GetState(), ASTAR_FOUND);
    EXPECT_EQ(search.GetResult(), (std::vector<int32_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(search.Step(100), 0u) << "an ended search runs no more";

    // The same object is started again after it has ended. With start and goal equal, the first
    // cell taken is already the goal, so nothing is counted.
    line.mGoal = 0;
    search.Start(line);
    EXPECT_EQ(search.Step(100), 0u);
    EXPECT_EQ(search.GetResult(), (std::vector<int32_t>{0}));

    // A wall in the middle leaves cells 0 and 1 reachable, hence the count of 2.
    line.mCost[2] = 0;
    line.mGoal = 4;
    search.Start(line);
    EXPECT_EQ(search.Step(100), 2u) << "the iteration that finds the open list empty is not counted";
    EXPECT_EQ(search.GetState(), ASTAR_FAILED);
    EXPECT_TRUE(search.GetResult().empty());
}

// The generation thread searches beside the main thread: two threads, each
// with its own searches, must agree with the same searches run alone.
TEST(AStarSearch, SearchesOnTwoThreadsAtOnceAgreeWithSearchesRunAlone)
{
    std::mt19937 rng(7);
    std::vector<ToyGrid> grids;
    for (int i = 0; i < 60; ++i)
        grids.push_back(RandomGrid(rng));
    // Handles every second grid from `first` on, so the runs from 0 and from 1 cover all grids and
    // never write the same slot. `results` must already have its full size: growing it while two
    // threads write would be a race.
    auto runAll = [&grids](size_t first, std::vector<std::vector<int32_t>>& results) {
        for (size_t i = first; i < grids.size(); i += 2)
        {
            AStarSearch<ToyGrid> search;
            search.Start(grids[i]);
            while (search.GetState() == ASTAR_SEARCHING)
                search.Step(5);
            results[i] = search.GetResult();
        }
    };
    std::vector<std::vector<int32_t>> alone(grids.size());
    runAll(0, alone);
    runAll(1, alone);
    std::vector<std::vector<int32_t>> together(grids.size());
    // std::thread copies its arguments, so std::ref is needed for the results to land in
    // `together`. Both joins must come before the comparison.
    std::thread a(runAll, 0, std::ref(together));
    std::thread b(runAll, 1, std::ref(together));
    a.join();
    b.join();
    EXPECT_EQ(together, alone);
}
} // namespace
