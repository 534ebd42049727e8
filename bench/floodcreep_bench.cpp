// Flooding and ground creep against the bare work they cannot do without.
// A flooding update with the player in the middle of a 400 x 400 and of a
// 1024 x 1024 map, in tide and in flood mode: against a loop that applies the
// same flow rule to the same 7,400 cells in the same order on a bare byte
// array, and the large map against the small one (the work per update is
// bounded, so the size should not matter); allocations per update. A creep
// step with 64 spawners near the player against the copy of the grid the
// step must make.
#include "benchsupport.h"

#include "maplib/creepfield.h"
#include "maplib/floodfield.h"
#include "maplib/tilegrid.h"
#include "systemlib/memorymanager.h"
#include "systemlib/random.h"

#include <benchmark/benchmark.h>

#include <bitset>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
// A map of side n: an ocean rim of 8 tiles, a tidal flat of 45 inside it,
// inland strips of 45, pools, and land. The strips and pools are laid from
// the middle, so the window round a player there holds the same tiles on
// every size of map and only the size differs.
void MakeMap(TileGrid& map, uint32_t n)
{
    map.Resize(n, n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
        {
            const uint32_t edge = std::min(std::min(x, y), std::min(n - 1 - x, n - 1 - y));
            const uint32_t u = x + 512 - n / 2, v = y + 512 - n / 2;
            uint8_t type = 3;
            if (edge < 8)
                type = 60;
            else if (edge < 20 || (u / 9 + v / 7) % 11 == 0)
                type = 45;
            else if ((u / 13 + v / 17) % 19 == 0)
                type = 56;
            *map.At(x, y) = Tile(type, 0);
        }
}

// The flooding of a map, some updates in, with the player at the middle.
struct Flood
{
    TileGrid map;
    FloodField field;
    std::bitset<512> flooring;
    Vector3 player{0.0f, 0.0f, 0.0f};

    Flood(uint32_t n, uint32_t mode)
    {
        MakeMap(map, n);
        field.Init(n, n);
        field.SetTargetDepth(3);
        VornSrand(1);
        field.FillTideMode(map);
        field.mRequestedMode = mode;
        field.mSpawnerFrequency = 0.02f;
        for (int k = 0; k < 20; ++k)
            field.Update(map, flooring, player);
    }
    // The player's cell and the sweep's width, as the update finds them.
    void Window(int32_t& px, int32_t& py) const { field.CellOfPoint(player, px, py); }
};

// The flow rule on a bare array of 2-byte cells (kind, then distance and
// depth), with no dirty marks, sources or map.
struct BareFlow
{
    std::vector<uint8_t> bytes;
    int32_t w = 0, h = 0, target = 3;

    void AddWater(uint8_t* c, int32_t delta)
    {
        int32_t d = (c[1] >> 4) + delta;
        d = d < 0 ? 0 : d > 15 ? 15 : d;
        c[1] = uint8_t((c[1] & 15) | (d << 4));
        if ((c[0] & 4) || c[0] == 1)
            return;
        if (d == 0)
            c[0] = 0;
        else if (c[0] != 2)
        {
            c[0] = 2;
            c[1] &= 15;
        }
    }
    void Flow(uint8_t* a, uint8_t* b)
    {
        if (a[0] == 1 || b[0] == 1)
            return;
        int32_t reach = target;
        if (a[0] == 12 || b[0] == 12)
            reach = 2;
        else if (a[0] == 8 || b[0] == 8)
            reach = 1;
        else if ((a[0] == 4 || b[0] == 4) && target < 2)
            reach = 0;
        const int32_t da = a[1] & 15, db = b[1] & 15;
        if (da + 1 < db)
            b[1] = uint8_t((b[1] & 0xF0) | (da + 1));
        else if (db + 1 < da)
            a[1] = uint8_t((a[1] & 0xF0) | (db + 1));
        bool drained = false;
        if ((a[1] & 15) > reach)
        {
            AddWater(a, -(a[1] >> 4));
            drained = true;
        }
        if ((b[1] & 15) > reach)
        {
            AddWater(b, -(b[1] >> 4));
            return;
        }
        if (drained)
            return;
        const int32_t x = a[1] >> 4, y = b[1] >> 4, d = std::abs(x - y);
        if (d < 2)
            return;
        AddWater(a, x < y ? d / 2 : -d / 2);
        AddWater(b, x < y ? -d / 2 : d / 2);
    }
    void Cell(int32_t x, int32_t y)
    {
        uint8_t* c = &bytes[2 * (size_t(y) * w + x)];
        if (c[0] == 1)
            return;
        if (x > 0)
            Flow(c, c - 2);
        if (x + 1 < w)
            Flow(c, c + 2);
        if (y > 0)
            Flow(c, c - 2 * w);
        if (y + 1 < h)
            Flow(c, c + 2 * w);
    }
    // The same cells as one update: 1000 of the sweep, then the window.
    void Update(uint32_t& cursor, int32_t px, int32_t py)
    {
        const uint32_t total = uint32_t(w) * uint32_t(h);
        for (int n = 0; n < 1000; ++n)
        {
            Cell(int32_t(cursor % w), int32_t(cursor / w));
            if (++cursor == total)
                cursor = 0;
        }
        for (int32_t x = px - 40; x < px + 40; ++x)
            for (int32_t y = py - 40; y < py + 40; ++y)
                if (x >= 0 && y >= 0 && x < w && y < h)
                    Cell(x, y);
    }
};

double TimeUpdates(Flood& flood, int updates)
{
    return bench::Seconds([&] {
        for (int k = 0; k < updates; ++k)
            flood.field.Update(flood.map, flood.flooring, flood.player);
    });
}

void FloodUpdateAgainstFlowLoop(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    Flood flood(n, uint32_t(state.range(1)));
    BareFlow bare;
    bare.w = int32_t(flood.field.Cells().Width());
    bare.h = int32_t(flood.field.Cells().Height());
    bare.bytes.resize(size_t(bare.w) * bare.h * 2);
    std::memcpy(bare.bytes.data(), flood.field.Cells().Data(), bare.bytes.size());
    int32_t px = 0, py = 0;
    flood.Window(px, py);
    uint32_t cursor = flood.field.mCursor;
    double engine = 0.0, baseline = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        bench::sAllocations = 0;
        MemoryManager::SetRawAllocatorForTesting(&bench::CountingAllocator);
        engine += TimeUpdates(flood, 1);
        MemoryManager::SetRawAllocatorForTesting(nullptr);
        allocations += bench::sAllocations.load();
        baseline += bench::Seconds([&] { bare.Update(cursor, px, py); });
        benchmark::DoNotOptimize(bare.bytes.data());
    }
    state.counters["allocations_per_update"] = double(allocations) / double(state.iterations());
    bench::Report(state, engine, baseline);
}

void FloodUpdateLargeAgainstSmall(benchmark::State& state)
{
    const uint32_t mode = uint32_t(state.range(0));
    Flood small(400, mode), large(1024, mode);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        engine += TimeUpdates(large, 1);
        baseline += TimeUpdates(small, 1);
    }
    bench::Report(state, engine, baseline);
}

void CreepStepAgainstGridCopy(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    TileGrid map;
    MakeMap(map, n);
    CreepField field;
    field.Init(n, n);
    std::mt19937 rng(45);
    std::vector<CreepSpawner> spawners(64);
    for (CreepSpawner& s : spawners)
    {
        s.mPosition = Vector3(float(int(rng() % 120) - 60), 0.0f, float(int(rng() % 120) - 60));
        s.mRadius = 6.0f + float(rng() % 20);
    }
    const Vector3 player(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 10; ++k)
        field.Step(player, map, 1, spawners);
    std::vector<Tile> copy(size_t(n) * n);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        for (CreepSpawner& s : spawners)
            s.mTriggered = true;
        engine += bench::Seconds([&] { field.Step(player, map, 1, spawners); });
        baseline += bench::Seconds([&] {
            std::memcpy(static_cast<void*>(copy.data()), field.Grid().Data(), copy.size() * sizeof(Tile));
            benchmark::DoNotOptimize(copy.data());
        });
    }
    bench::Report(state, engine, baseline);
}
} // namespace

// range(1): 1 tide mode, 0 flood mode.
BENCHMARK(FloodUpdateAgainstFlowLoop)
    ->Unit(benchmark::kMicrosecond)
    ->Args({400, 1})
    ->Args({400, 0})
    ->Args({1024, 1})
    ->Args({1024, 0});
BENCHMARK(FloodUpdateLargeAgainstSmall)->Unit(benchmark::kMicrosecond)->Arg(1)->Arg(0);
BENCHMARK(CreepStepAgainstGridCopy)->Unit(benchmark::kMicrosecond)->Arg(400)->Arg(1024);

BENCHMARK_MAIN();
