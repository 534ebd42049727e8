// The world map's ground and roads, each against the bare work it cannot do
// without: meshing 12 layers over 400 x 400 tiles (up to the vertex arrays a
// null device takes) and one tile's rebuild, against writing as many 28-byte
// vertices into a ready array; the grid's save text of 1024 x 1024 tiles
// against base64 of the same bytes; a closest-tile search that finds nothing
// against a scan of the grid; the strips of 50 roads against writing their
// vertices, and their rasterising into 1024 x 1024 tiles against marking the
// same tiles from a list; the underground cliffs of 400 x 400 tiles with a
// ragged impassable border against writing their face vertices.
#include "benchmaplayers.h"
#include "benchsupport.h"

#include "maplib/roadbuilder.h"
#include "maplib/tilegrid.h"
#include "renderlib/null/nullterraindevice.h"
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/maplayersource.h"
#include "renderlib/terrain/undergroundcells.h"
#include "systemlib/base64.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Shared by the ground and the layers: tile types run from 2 to 13, and each type has one layer.
constexpr uint32_t kLayers = 12;

// 400 x 400 tiles of 12 types in blobs, so most tiles have edges to mesh.
struct Ground
{
    TileGrid grid;
    MapLayerOrder order{};
    // Declared before the layers, which were built on it, so it is destroyed after them.
    NullTerrainDevice device;
    std::vector<std::unique_ptr<MapLayerRenderData>> layers;

    Ground()
    {
        // For example, tile (14, 10) gets type 2 + (2 + 2 + 140 % 3) % 12 = 8 and data 24 & 15 =
        // 8. The x * y term breaks up the 7 x 5 blobs, which adds edges.
        grid.Resize(400, 400);
        for (uint32_t y = 0; y < 400; ++y)
            for (uint32_t x = 0; x < 400; ++x)
                *grid.At(x, y) = Tile(uint8_t(2 + (x / 7 + y / 5 + (x * y) % 3) % kLayers), uint8_t((x + y) & 15));
        const std::string atlas = bench::MaskAtlas("m.tex");
        for (uint32_t k = 0; k < kLayers; ++k)
        {
            // Indexed by tile type: type 2 gets 1 and type 13 gets 12, while the entries of unused
            // types keep their initial value.
            order[2 + k] = k + 1;
            layers.push_back(
                std::make_unique<MapLayerRenderData>(device, nullptr, uint8_t(2 + k), "a", "m", "n", false));
            layers.back()->ReadMaskAtlas(atlas.c_str());
        }
    }
    // Sums what the cells hold at the moment, so it means something only after a Build.
    uint64_t Vertices() const
    {
        uint64_t n = 0;
        for (const auto& layer : layers)
            for (const auto& entry : layer->GetCells())
                n += entry.second.mFillVertices + entry.second.mEdgeVertices;
        return n;
    }
};

// Writing n ground vertices into a ready array.
void WriteVertices(std::vector<GroundVertex>& out, uint64_t n)
{
    // The array must already hold at least n vertices; nothing here grows it, so the baseline
    // contains no allocation. The pointer is handed to DoNotOptimize so that the writes are not
    // dropped as unused.
    GroundVertex* p = out.data();
    for (uint64_t i = 0; i < n; ++i)
    {
        const float f = float(i & 1023);
        p[i] = {f, 0.0f, f + 4.0f, 0.25f, 0.5f, 0.0f, 0.0f};
    }
    benchmark::DoNotOptimize(p);
}

void LayerBuild(benchmark::State& state)
{
    Ground ground;
    // This untimed build supplies the vertex count that sizes the bare array. It also means that
    // the timed builds replace existing cells instead of filling empty layers.
    for (auto& layer : ground.layers)
        layer->Build(ground.grid, &ground.order);
    const uint64_t vertices = ground.Vertices();
    std::vector<GroundVertex> bare(vertices);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] {
            for (auto& layer : ground.layers)
                layer->Build(ground.grid, &ground.order);
        });
        baseline += bench::Seconds([&] { WriteVertices(bare, vertices); });
    }
    state.counters["vertices"] = double(vertices);
    // The mean time for all twelve layers together, not for one.
    state.counters["build_ms"] = engine / double(state.iterations()) * 1e3;
    bench::Report(state, engine, baseline);
}

void LayerRebuildAround(benchmark::State& state)
{
    Ground ground;
    for (auto& layer : ground.layers)
        layer->Build(ground.grid, &ground.order);
    // A tile on a cell corner: up to three cells a layer.
    const int32_t x = 208, y = 192;
    uint64_t vertices = 0;
    for (auto& layer : ground.layers)
    {
        layer->RebuildAround(x, y, ground.grid, &ground.order);
        // Cells are 16 tiles wide here: 208 / 16 = 13 and 192 / 16 = 12, so the tile is the first
        // of cell (13, 12) and touches the cells to its left and above. The diagonal cell (12, 11)
        // is not counted. If the tile or the cell size changes, these keys must follow.
        for (uint32_t key : {MapLayerRenderData::CellKey(13, 12, 400), MapLayerRenderData::CellKey(12, 12, 400),
                             MapLayerRenderData::CellKey(13, 11, 400)})
        {
            // A layer may have no cell at a key, in which case it adds nothing to the count.
            auto it = layer->GetCells().find(key);
            if (it != layer->GetCells().end())
                vertices += it->second.mFillVertices + it->second.mEdgeVertices;
        }
    }
    std::vector<GroundVertex> bare(vertices);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        // The grid does not change between iterations, so each one rebuilds the same cells to the
        // same result.
        engine += bench::Seconds([&] {
            for (auto& layer : ground.layers)
                layer->RebuildAround(x, y, ground.grid, &ground.order);
        });
        baseline += bench::Seconds([&] { WriteVertices(bare, vertices); });
    }
    state.counters["vertices"] = double(vertices);
    state.counters["rebuild_us"] = engine / double(state.iterations()) * 1e6;
    bench::Report(state, engine, baseline);
}

void GridStrings(benchmark::State& state)
{
    TileGrid grid;
    grid.Resize(1024, 1024);
    // Both values wrap at 256: tile 37 gets type 259 - 256 = 3 and data 4. As 7 is odd, the types
    // pass through all 256 byte values, so the text is not one long repeat of a single tile.
    for (uint32_t i = 0; i < 1024 * 1024; ++i)
        *grid.At(i) = Tile(uint8_t(i * 7), uint8_t(i >> 3));
    const size_t bytes = 1024 * 1024 * sizeof(Tile);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        // Saving and loading are timed together, and the baseline likewise encodes and decodes.
        // Its decoded bytes are not written back into a grid.
        engine += bench::Seconds([&] {
            const std::string text = grid.GetStringEncode();
            benchmark::DoNotOptimize(grid.SetFromString(text));
        });
        baseline += bench::Seconds([&] {
            const std::string text = Base64Encode(grid.Data(), bytes);
            benchmark::DoNotOptimize(Base64Decode(text));
        });
    }
    bench::Report(state, engine, baseline);
}

void ClosestTileNoMatch(benchmark::State& state)
{
    TileGrid grid;
    grid.Resize(400, 400);
    // Types run only from 2 to 10, so type 77, which both the search and the scan look for, can
    // never be found.
    for (uint32_t i = 0; i < 400 * 400; ++i)
        *grid.At(i) = Tile(uint8_t(2 + i % 9), 0);
    double engine = 0.0, baseline = 0.0;
    int32_t x = -1, y = -1;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] { benchmark::DoNotOptimize(grid.FindClosestTile(200, 150, 77, 1000000, x, y)); });
        baseline += bench::Seconds([&] {
            bool found = false;
            // The flag is gathered without leaving early, so the scan reads all 160,000 tiles, as
            // a failed search by plain loop must.
            for (uint32_t i = 0; i < 400 * 400; ++i)
                found |= grid.Data()[i].mType == 77;
            benchmark::DoNotOptimize(found);
        });
    }
    state.counters["search_us"] = engine / double(state.iterations()) * 1e6;
    bench::Report(state, engine, baseline);
}

// 50 roads of 20 points across a 1024 x 1024-tile world (4096 units wide).
std::vector<std::vector<Vector2>> Roads()
{
    // The fixed seed gives both road benchmarks the same roads. Each step moves x by 10 to 130
    // units and y by up to 60 either way, so a road always advances in x and never doubles back on
    // itself.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> start(-1800.0f, 1800.0f), turn(-60.0f, 60.0f);
    std::vector<std::vector<Vector2>> roads(50);
    for (auto& road : roads)
    {
        Vector2 p(start(random), start(random));
        for (int k = 0; k < 20; ++k)
        {
            road.push_back(p);
            p = p + Vector2(70.0f + turn(random), turn(random));
        }
    }
    return roads;
}

void RoadStrips(benchmark::State& state)
{
    const auto roads = Roads();
    // One builder a road: a builder keeps its points from road to road.
    auto build = [&](std::vector<RoadBuilder>& builders) {
        // Expects as many builders as there are roads, and pairs them by index.
        for (size_t r = 0; r < roads.size(); ++r)
        {
            builders[r].BeginRoad();
            for (const Vector2& p : roads[r])
                builders[r].AddControlPoint(p);
            builders[r].BuildRoadStrips(8, 4, 6, 1, 2, 0, false);
        }
    };
    uint64_t vertices = 0;
    {
        // A trial run, outside the timing, counts the vertices of the strips in the first raw data
        // entry of each builder; the baseline then writes that many.
        std::vector<RoadBuilder> probe(roads.size());
        build(probe);
        for (const RoadBuilder& b : probe)
            for (const auto& strip : b.mRoadRawData[0].mStrips)
                vertices += strip.mVertices.size();
    }
    std::vector<SplineVertex> bare(vertices);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        // New builders for each iteration, so no points are left from the one before. They are
        // made and destroyed outside the timed part.
        std::vector<RoadBuilder> builders(roads.size());
        engine += bench::Seconds([&] { build(builders); });
        baseline += bench::Seconds([&] {
            SplineVertex* p = bare.data();
            for (uint64_t i = 0; i < vertices; ++i)
                p[i] = {{float(i & 511), 0.0f, 1.0f}, 0.5f, float(i)};
            benchmark::DoNotOptimize(p);
        });
    }
    state.counters["vertices"] = double(vertices);
    bench::Report(state, engine, baseline);
}

void RoadRaster(benchmark::State& state)
{
    const auto roads = Roads();
    TileGrid grid;
    grid.Resize(1024, 1024);
    // The builder is local to the call, so each pass starts without points from the pass before,
    // and its construction is part of the time.
    auto rasterise = [&] {
        RoadBuilder builder;
        for (const auto& road : roads)
        {
            for (const Vector2& p : road)
                builder.AddControlPoint(p);
            builder.RasterizeRoad(grid, 2, 3, 1, 2);
        }
    };
    // Data starts at 0 throughout, so after the first pass bit 32 picks out exactly the tiles that
    // rasterising marked.
    for (uint32_t i = 0; i < 1024 * 1024; ++i)
        *grid.At(i) = Tile(1, 0);
    rasterise();
    std::vector<uint32_t> marked;
    for (uint32_t i = 0; i < 1024 * 1024; ++i)
        if (grid.Data()[i].mData & 32)
            marked.push_back(i);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        // The grid is not reset between iterations: the timed passes go over tiles that the
        // untimed pass has already marked.
        engine += bench::Seconds(rasterise);
        baseline += bench::Seconds([&] {
            Tile* cells = grid.Data();
            // The tiles are already known and come in index order, so the baseline carries only
            // the cost of marking, with no geometry.
            for (uint32_t i : marked)
            {
                cells[i].mData |= 32;
                if (cells[i].mType == 1)
                    cells[i].mType = 4;
            }
        });
    }
    state.counters["tiles"] = double(marked.size());
    bench::Report(state, engine, baseline);
}
// The layer of the cliffs, by handle 0.
struct OneLayer : MapLayerSource
{
    // Not owned: the caller keeps the layer alive for as long as this source is in use.
    MapLayerRenderData* layer = nullptr;
    // Stays empty; it is a member because GetWaterfallVBHandles returns a reference that must
    // outlive the call.
    std::vector<ResourceHandle> none;
    MapLayerRenderData* GetLayer(ResourceHandle h) const override { return h == 0 ? layer : nullptr; }
    const std::vector<ResourceHandle>& GetWaterfallVBHandles() const override { return none; }
};

void UndergroundBuild(benchmark::State& state)
{
    TileGrid grid;
    grid.Resize(400, 400);
    // Land inside an impassable border 1 to 12 tiles deep, varying along each side.
    std::mt19937 random(5);
    // Four runs of 400 depths, one for each side: left and right indexed by y from 0 and 400, top
    // and bottom by x from 800 and 1200. A left depth of 3 makes x = 0, 1 and 2 border in that
    // row; a right depth of 3 does the same for 397 to 399.
    std::vector<uint32_t> depth(1600);
    for (uint32_t& d : depth)
        d = 1 + random() % 12;
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 400; ++x)
        {
            const bool border =
                x < depth[y] || 399 - x < depth[400 + y] || y < depth[800 + x] || 399 - y < depth[1200 + x];
            *grid.At(x, y) = Tile(border ? 1 : 2, uint8_t((x * 7 + y) & 15));
        }
    NullTerrainDevice device;
    MapLayerRenderData layer(device, nullptr, 2, "a", "m", "n", false);
    layer.ReadMaskAtlas(bench::MaskAtlas("m.tex").c_str());
    OneLayer source;
    source.layer = &layer;
    std::vector<UndergroundCell> cells;
    // The first build is only a warm-up for the count. The device's byte total keeps growing, so
    // the second build is measured as a difference, and anything handed over before it stays out.
    underground::BuildCells(grid, 1, {0}, source, device, cells);
    const uint64_t before = device.GetBytesHandedOver();
    underground::ReleaseCells(device, cells);
    underground::BuildCells(grid, 1, {0}, source, device, cells);
    // Treats all the bytes of that build as ground vertices: at 28 bytes each, 2800 bytes would
    // count as 100.
    const uint64_t vertices = (device.GetBytesHandedOver() - before) / sizeof(GroundVertex);
    underground::ReleaseCells(device, cells);
    std::vector<GroundVertex> bare(vertices);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] {
            underground::BuildCells(grid, 1, {0}, source, device, cells);
            benchmark::DoNotOptimize(cells.data());
        });
        // Released after every build, so the next one does not start on cells that still hold
        // device buffers; done outside the timed part, so the figure is for building alone.
        underground::ReleaseCells(device, cells);
        baseline += bench::Seconds([&] { WriteVertices(bare, vertices); });
    }
    state.counters["vertices"] = double(vertices);
    bench::Report(state, engine, baseline);
}
} // namespace

BENCHMARK(UndergroundBuild)->Unit(benchmark::kMillisecond);
// The count is fixed at five because one iteration meshes all twelve layers; the other benchmarks
// leave it to the library.
BENCHMARK(LayerBuild)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LayerRebuildAround)->Unit(benchmark::kMicrosecond);
BENCHMARK(GridStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(ClosestTileNoMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoadStrips)->Unit(benchmark::kMillisecond);
BENCHMARK(RoadRaster)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
