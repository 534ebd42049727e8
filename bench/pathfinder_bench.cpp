// The A* engine over the map domain against a textbook A* written here
// (std::priority_queue with lazy deletion, std::unordered_map for g and the
// closed set) with the same neighbours, costs and heuristic:
// - routes between 200 reachable pairs on 256 x 256 and 1024 x 1024 maps
//   with 30% random obstacles and a walled quarter, with no budget;
// - the path finder's update per tick with 10 failing searches on 256 x 256
//   (p50, p99 and max), against the textbook spending the same 100
//   iterations a tick, and the allocations per search.
// "speedup" is textbook time over engine time (the goal is at least 1).

#include "benchsupport.h"

#include "maplib/pathfindercore.h"
#include "support/fakepathmap.h"
#include "systemlib/memorymanager.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <queue>
#include <random>
#include <unordered_map>
#include <unordered_set>

namespace
{
struct KeyHash
{
    size_t operator()(const PathNodeIndex& n) const { return std::hash<PathNodeIndex>()(n); }
};

// The textbook A*, resumable so that it can spend a budget a tick.
class TextbookSearch
{
public:
    // The start goes in with g 0, so its f is the heuristic alone. The domain is kept by reference
    // and must outlive the search.
    explicit TextbookSearch(const PathSearchContext& domain) : mDomain(domain)
    {
        const PathNodeIndex start = domain.StartKey();
        mG[start] = 0.0f;
        mOpen.push({domain.Heuristic(start), start});
    }

    // 0 searching, 1 found, 2 failed.
    int Step(uint64_t budget)
    {
        const PathNodeIndex goal = mDomain.GoalKey();
        // The loop header has no increment, because only expansions count against the budget:
        // stale entries and the goal's own pop are free. The open heap, g and closed set are
        // members, so after a 0 the next call carries on where this one stopped.
        for (uint64_t done = 0; done < budget;)
        {
            if (mOpen.empty())
                return 2;
            const PathNodeIndex key = mOpen.top().second;
            mOpen.pop();
            // A cheaper path pushes a second entry instead of changing the first, so a key can be
            // in the heap more than once. Pushed at f 12 and then at 10, it pops at 10 and is
            // closed; the later pop at 12 fails this insert and is dropped.
            if (!mClosed.insert(key).second)
                continue; // a stale entry
            // The goal is tested when popped, not when first seen as a neighbour, since a cheaper
            // way to it may still be in the heap until then.
            if (key == goal)
                return 1;
            ++mExpanded;
            ++done;
            mNeighbours.clear();
            mDomain.GetNeighbours(key, mNeighbours);
            const float g = mG[key];
            for (const auto& n : mNeighbours)
            {
                // A closed node is never reopened, which keeps routes cheapest only while the
                // heuristic is consistent.
                if (n.mKey == key || mClosed.count(n.mKey))
                    continue;
                const float next = g + n.mCost;
                const auto it = mG.find(n.mKey);
                // Equal cost is turned away as well, so that ties add no duplicate entries to the
                // heap.
                if (it != mG.end() && it->second <= next)
                    continue;
                mG[n.mKey] = next;
                mOpen.push({static_cast<double>(next) + mDomain.Heuristic(n.mKey), n.mKey});
            }
        }
        return 0;
    }

    uint64_t mExpanded = 0;

private:
    using Entry = std::pair<double, PathNodeIndex>;
    struct Later
    {
        // std::priority_queue puts the greatest entry on top, so the comparison is reversed to
        // bring up the lowest f. Keys are left out of it, so entries of equal f come in no set
        // order.
        bool operator()(const Entry& a, const Entry& b) const { return a.first > b.first; }
    };
    const PathSearchContext& mDomain;
    std::priority_queue<Entry, std::vector<Entry>, Later> mOpen;
    std::unordered_map<PathNodeIndex, float, KeyHash> mG;
    std::unordered_set<PathNodeIndex, KeyHash> mClosed;
    std::vector<AStarNeighbour<PathNodeIndex>> mNeighbours;
};

// A size x size map: 30% of the tiles impassable, and the low quarter walled,
// three random wall cells to each of its tiles.
struct BenchWorld
{
    explicit BenchWorld(int32_t size) : size(size), map(size, size, false)
    {
        core.SetMap(&map);
        // Seeding with the size gives each size the same obstacles and walls on every run with the
        // same standard library.
        std::mt19937 rng(static_cast<uint32_t>(size));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
            {
                if (unit(rng) < 0.3)
                    map.SetType(x, y, Tile::kImpassable);
                if (x < size / 2 && y < size / 2)
                    for (int i = 0; i < 3; ++i)
                        core.AddWall({PathNodeIndex::kCell, 4 * x + static_cast<int32_t>(rng() % 4),
                                      4 * y + static_cast<int32_t>(rng() % 4)});
            }
        LabelOpenGround();
    }

    // The largest 4-connected region of passable tiles outside the walled
    // quarter; any two of its tiles are joined by plain tiles.
    void LabelOpenGround()
    {
        std::vector<int32_t> label(static_cast<size_t>(size) * size, -1);
        auto open = [&](int32_t x, int32_t y) {
            // The bounds come first, so neither the map nor the labels are read outside the grid.
            // Testing x by itself also stops a step right from the last column wrapping to the
            // start of the next row.
            return x >= 0 && y >= 0 && x < size && y < size && !(x < size / 2 && y < size / 2) &&
                   map.GetPathTileType(x, y) != Tile::kImpassable;
        };
        std::vector<size_t> count;
        for (int32_t start = 0; start < size * size; ++start)
        {
            if (label[start] >= 0 || !open(start % size, start / size))
                continue;
            const int32_t id = static_cast<int32_t>(count.size());
            count.push_back(0);
            std::vector<int32_t> stack{start};
            // A tile is labelled when it is pushed, not when popped, so none enters the stack
            // twice and count comes out as the exact size of the region.
            label[start] = id;
            while (!stack.empty())
            {
                const int32_t at = stack.back();
                stack.pop_back();
                ++count[id];
                const int32_t x = at % size;
                const int32_t y = at / size;
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    if (open(x + dx, y + dy) && label[(y + dy) * size + x + dx] < 0)
                    {
                        label[(y + dy) * size + x + dx] = id;
                        stack.push_back((y + dy) * size + x + dx);
                    }
            }
        }
        // Region ids are indices into count, so the position of the maximum is the id to collect;
        // of equal regions the first found wins.
        const int32_t largest = static_cast<int32_t>(std::max_element(count.begin(), count.end()) - count.begin());
        for (int32_t i = 0; i < size * size; ++i)
            if (label[i] == largest)
                ground.push_back(i);
    }

    Vector3 PointOf(int32_t tile) const
    {
        // The map is centred on the origin with 4 units to a tile. On a 256 map tile 25700 is
        // column 100, row 100, and gives 400 - 512 = -112 on both axes.
        return Vector3((tile % size) * 4.0f - 2.0f * size, 0.0f, (tile / size) * 4.0f - 2.0f * size);
    }

    int32_t size;
    FakePathMap map;
    // The core holds a pointer to map, which is declared before it and so is built first and
    // destroyed last. A copied or moved world would leave that pointer on the old map.
    PathfinderCore core;
    // Tile indices, y * size + x, in ascending order. BM_Routes takes a remainder by its size, so
    // it must not be empty.
    std::vector<int32_t> ground;
};

void BM_Routes(benchmark::State& state)
{
    // Kept between calls, since the library may call the function several times for one size and
    // building the map is slow.
    static std::unique_ptr<BenchWorld> world;
    const int32_t size = static_cast<int32_t>(state.range(0));
    if (!world || world->size != size)
    {
        // The old world is freed before the new one is built, so the two are never in memory
        // together.
        world.reset();
        world = std::make_unique<BenchWorld>(size);
    }
    std::mt19937 rng(200);
    std::vector<std::unique_ptr<PathSearchContext>> pairs;
    for (int i = 0; i < 200; ++i)
    {
        const Vector3 a = world->PointOf(world->ground[rng() % world->ground.size()]);
        const Vector3 b = world->PointOf(world->ground[rng() % world->ground.size()]);
        // The contexts are made outside the timed parts, and both searches run over the same ones.
        pairs.push_back(std::make_unique<PathSearchContext>(world->core, PathSearchOptions{}, a, b,
                                                            world->core.GetPathNodeFromPoint(a),
                                                            world->core.GetPathNodeFromPoint(b)));
    }
    double engine = 0.0;
    double textbook = 0.0;
    uint64_t engineExpanded = 0;
    uint64_t textbookExpanded = 0;
    int failures = 0;
    for (auto _ : state)
    {
        // The expansion counts restart each iteration and so report a single pass over the 200
        // pairs, while the times add up over all iterations.
        engineExpanded = 0;
        textbookExpanded = 0;
        engine += bench::Seconds([&] {
            // One engine search is restarted for every pair, while the textbook builds and frees
            // its containers for each; both costs are inside the timings.
            AStarSearch<PathSearchContext> search;
            for (const auto& pair : pairs)
            {
                search.Start(*pair);
                engineExpanded += search.Step(0xFFFFFFFFu);
                failures += search.GetState() != ASTAR_FOUND;
            }
        });
        textbook += bench::Seconds([&] {
            for (const auto& pair : pairs)
            {
                TextbookSearch search(*pair);
                failures += search.Step(~0ull) != 1;
                textbookExpanded += search.mExpanded;
            }
        });
    }
    bench::Report(state, engine, textbook, static_cast<double>(state.iterations()) * pairs.size());
    state.counters["speedup"] = textbook / engine;
    state.counters["engine_expanded"] = static_cast<double>(engineExpanded);
    state.counters["textbook_expanded"] = static_cast<double>(textbookExpanded);
    if (failures != 0)
        state.SkipWithError("a pair of the open ground found no route");
}
BENCHMARK(BM_Routes)->Arg(256)->Arg(1024)->Iterations(2)->Unit(benchmark::kMillisecond);

// Takes a copy, so sorting leaves the caller's ticks in order. With 505 values p 0.5 picks index
// 252 and 0.99 picks 499; p 1.0 gives 505, which the clamp brings back to 504, the maximum. The
// values must not be empty, or size() - 1 wraps.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// Ten searches for a goal fenced off by impassable tiles, served by the path
// finder's update, and by the textbook a hundred iterations a tick.
void BM_FailingSearchesPerTick(benchmark::State& state)
{
    constexpr int32_t kSize = 256;
    FakePathMap map(kSize, kSize, false);
    for (int32_t y = 200; y <= 210; ++y)
        for (int32_t x = 200; x <= 210; ++x)
            if (x == 200 || x == 210 || y == 200 || y == 210)
                map.SetType(x, y, Tile::kImpassable);
    // Tile 205, 205 is the middle of the fenced square, at 820 - 512 = 308 on both axes. The ten
    // starts lie outside it on row 20, columns 10 to 190.
    const Vector3 goal(205 * 4.0f - 2.0f * kSize, 0.0f, 205 * 4.0f - 2.0f * kSize);
    auto startOf = [&](int i) { return Vector3((10 + 20 * i) * 4.0f - 2.0f * kSize, 0.0f, 20 * 4.0f - 2.0f * kSize); };
    std::vector<double> engineTicks;
    std::vector<double> textbookTicks;
    double engine = 0.0;
    double textbook = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        PathfinderCore core;
        core.SetMap(&map);
        bench::sAllocations = 0;
        // Counting starts after the core is set up and stops before the textbook's objects are
        // made, so it covers submitting the searches and the updates.
        MemoryManager::SetRawAllocatorForTesting(&bench::CountingAllocator);
        for (int i = 0; i < 10; ++i)
            core.SubmitSearch(startOf(i), goal, {});
        for (uint32_t tick = 1; tick <= 101; ++tick)
        {
            const double seconds = bench::Seconds([&] { core.Update(tick / 30.0); });
            engineTicks.push_back(seconds);
            engine += seconds;
        }
        MemoryManager::SetRawAllocatorForTesting(nullptr);
        allocations += bench::sAllocations;

        // Declared before the searches, which refer to these contexts, so that they are destroyed
        // after them. The unique_ptr keeps each context's address fixed as the vector grows.
        std::vector<std::unique_ptr<PathSearchContext>> domains;
        std::vector<std::unique_ptr<TextbookSearch>> searches;
        for (int i = 0; i < 10; ++i)
        {
            domains.push_back(std::make_unique<PathSearchContext>(core, PathSearchOptions{}, startOf(i), goal,
                                                                  core.GetPathNodeFromPoint(startOf(i)),
                                                                  core.GetPathNodeFromPoint(goal)));
            searches.push_back(std::make_unique<TextbookSearch>(*domains.back()));
        }
        for (uint32_t tick = 1; tick <= 101; ++tick)
        {
            const double seconds = bench::Seconds([&] {
                // The tick's 100 expansions are shared in order, not split evenly. If the first
                // search has 40 left of its own budget it takes 40, and the next may take up to
                // 60.
                uint64_t used = 0;
                for (auto& search : searches)
                {
                    if (search->mExpanded >= PathfinderCore::kSearchBudget)
                        continue;
                    const uint64_t before = search->mExpanded;
                    search->Step(std::min<uint64_t>(100 - used, PathfinderCore::kSearchBudget - before));
                    // The change in mExpanded is charged, not the budget offered, because a search
                    // whose heap runs empty stops early.
                    used += search->mExpanded - before;
                    if (used >= 100)
                        break;
                }
            });
            textbookTicks.push_back(seconds);
            textbook += seconds;
        }
    }
    bench::Report(state, engine, textbook, static_cast<double>(engineTicks.size()));
    state.counters["speedup"] = textbook / engine;
    state.counters["engine_p50_us"] = Percentile(engineTicks, 0.5) * 1e6;
    state.counters["engine_p99_us"] = Percentile(engineTicks, 0.99) * 1e6;
    state.counters["engine_max_us"] = Percentile(engineTicks, 1.0) * 1e6;
    state.counters["textbook_p50_us"] = Percentile(textbookTicks, 0.5) * 1e6;
    state.counters["textbook_p99_us"] = Percentile(textbookTicks, 0.99) * 1e6;
    state.counters["textbook_max_us"] = Percentile(textbookTicks, 1.0) * 1e6;
    state.counters["allocations_per_search"] = static_cast<double>(allocations) / (10.0 * state.iterations());
}
// Five iterations of 101 ticks give 505 samples a side, so five lie above the p99 one.
BENCHMARK(BM_FailingSearchesPerTick)->Iterations(5)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
