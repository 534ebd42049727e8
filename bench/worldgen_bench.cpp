// World generation's costs, each beside a baseline measured in the same run:
// the blur and the edge marking beside plain loops doing the same work, an
// empty generation job from its start to its callback beside building and
// closing a bare script state, and the main thread's frame time while a
// long generation runs beside the same frames with none.
#include "benchsupport.h"
#include "support/tempfolder.h"

#include "maplib/tilegrid.h"
#include "mathlib/noise.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/vornfile.h"
#include "worldgenlib/blurmaps.h"
#include "worldgenlib/tilepasses.h"
#include "worldgenlib/worldsim.h"

#include "lua.hpp"

#include <thread>
#include <vector>

namespace
{
// The blur as one would first write it: every sample tested against the map.
void PlainBlur(float* map, float* temp, int w, int h, const float* kernel, int k)
{
    const int half = k / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float sum = 0.0f;
            for (int i = 0; i < k; ++i)
            {
                const int sx = x + i - half;
                if (sx >= 0 && sx < w)
                    sum += map[y * w + sx] * kernel[i];
            }
            temp[y * w + x] = sum;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float sum = 0.0f;
            for (int i = 0; i < k; ++i)
            {
                const int sy = y + i - half;
                if (sy >= 0 && sy < h)
                    sum += temp[sy * w + x] * kernel[i];
            }
            map[y * w + x] = sum;
        }
}

// The edge marking over a plain array of cells.
void PlainMarkEdges(Tile* cells, int w, int h)
{
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
        {
            Tile& c = cells[y * w + x];
            if (c.mType >= 128)
            {
                c.mData |= 0x20;
                continue;
            }
            const uint8_t e = c.mType == 4    ? 152
                              : c.mType == 8  ? 153
                              : c.mType == 13 ? 154
                              : c.mType == 14 ? 155
                              : c.mType == 15 ? 156
                                              : 151;
            for (int nx = x - 1; nx <= x + 1; ++nx)
                for (int ny = y - 1; ny <= y + 1; ++ny)
                {
                    if (nx == x && ny == y)
                        continue;
                    Tile& n = cells[ny * w + nx];
                    if (n.mType >= 128 || (n.mData & 0x80))
                    {
                        n.mData |= 0x20;
                        n.mType = e;
                    }
                }
        }
}

void MakeIsland(TileGrid& grid, uint32_t side)
{
    grid.Resize(side, side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            const bool land = ((x / 7) ^ (y / 5)) & 1;
            *grid.At(x, y) = Tile(land ? static_cast<uint8_t>(4 + (x % 12)) : 200, 0);
        }
}

// The generation scripts' data folder for one benchmark.
struct ScriptFolder
{
    ScriptFolder(const std::string& main)
    {
        if (!sStringPool)
            sStringPool = new StringPool();
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + folder.Path(), false);
        TempFolder::Write(folder / "scripts/worldgen_main.lua", main);
    }
    ~ScriptFolder() { ShutdownFileSystem(); }
    TempFolder folder{true};
};

void Delivered(void* context, const char*, uint32_t)
{
    ++*static_cast<int*>(context);
}

// One frame of main-thread work: a fixed script workload in the main
// program's own state.
void Frame(lua_State* L)
{
    lua_getglobal(L, "frame");
    lua_call(L, 0, 0);
}
} // namespace

static void BM_BlurMap512Kernel31(benchmark::State& state)
{
    const int w = 512, h = 512, k = 31;
    std::vector<float> kernel;
    GaussianKernel(kernel, k, 5.0f);
    std::vector<float> source(w * h), map(w * h), temp(w * h);
    for (int i = 0; i < w * h; ++i)
        source[i] = static_cast<float>((i * 7919) % 101) / 101.0f;
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        map = source;
        engine += bench::Seconds([&] { BlurMap(map.data(), temp.data(), w, h, kernel.data(), k); });
        benchmark::DoNotOptimize(map.data());
        map = source;
        baseline += bench::Seconds([&] { PlainBlur(map.data(), temp.data(), w, h, kernel.data(), k); });
        benchmark::DoNotOptimize(map.data());
    }
    bench::Report(state, engine, baseline);
}
BENCHMARK(BM_BlurMap512Kernel31)->Unit(benchmark::kMillisecond);

static void BM_MarkEdgeTiles1024(benchmark::State& state)
{
    TileGrid source, grid;
    MakeIsland(source, 1024);
    grid.Resize(1024, 1024);
    std::vector<Tile> plain(1024 * 1024);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        std::copy(source.At(0u), source.At(0u) + plain.size(), grid.At(0u));
        engine += bench::Seconds([&] { MarkEdgeTiles(grid); });
        std::copy(source.At(0u), source.At(0u) + plain.size(), plain.data());
        baseline += bench::Seconds([&] { PlainMarkEdges(plain.data(), 1024, 1024); });
        benchmark::DoNotOptimize(plain.data());
    }
    bench::Report(state, engine, baseline);
}
BENCHMARK(BM_MarkEdgeTiles1024)->Unit(benchmark::kMillisecond);

// Start to callback of a generation that returns at once; the baseline is a
// bare script state with its libraries, built and closed on this thread.
static void BM_EmptyJobToCallback(benchmark::State& state)
{
    ScriptFolder data("return ''");
    WorldSimGenerator generator(WorldGenLimits(), false);
    double engine = 0.0, baseline = 0.0;
    int delivered = 0;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] {
            std::unique_ptr<WorldGenJob> job = generator.StartJob("", "", &delivered, &Delivered);
            while (!job->IsDone())
                std::this_thread::yield();
            job->ExecCallback();
        });
        baseline += bench::Seconds([] {
            lua_State* L = luaL_newstate();
            luaL_openlibs(L);
            lua_close(L);
        });
    }
    bench::Report(state, engine, baseline);
    state.counters["delivered"] = delivered;
}
BENCHMARK(BM_EmptyJobToCallback)->Unit(benchmark::kMicrosecond);

// The main thread's frames while a generation runs flat out on its thread,
// beside the same frames with no generation.
static void BM_FrameTimeDuringGeneration(benchmark::State& state)
{
    ScriptFolder data("local t = {} local i = 0 while true do i = i + 1 t[i % 1000 + 1] = i * 0.5 end");
    PerlinNoise noise;
    sPerlinNoise = &noise;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "function frame() local s = 0 for i = 1, 200000 do s = s + math.sin(i) end return s end");
    WorldSimGenerator generator(WorldGenLimits(), false);
    const int frames = 40;
    double engine = 0.0, baseline = 0.0;
    int delivered = 0;
    for (auto _ : state)
    {
        baseline += bench::Seconds([&] {
            for (int i = 0; i < frames; ++i)
                Frame(L);
        });
        std::unique_ptr<WorldGenJob> job = generator.StartJob("", "", &delivered, &Delivered);
        engine += bench::Seconds([&] {
            for (int i = 0; i < frames; ++i)
                Frame(L);
        });
        job.reset(); // cancelled and joined
    }
    lua_close(L);
    sPerlinNoise = nullptr;
    bench::Report(state, engine, baseline, static_cast<double>(state.iterations()) * frames);
}
BENCHMARK(BM_FrameTimeDuringGeneration)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
