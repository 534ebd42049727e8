// The map generator's costs, each beside a baseline measured in the same
// run: the cell build beside the Voronoi builder alone on the same input,
// whole generations beside one spring run, an automaton pass beside a plain
// loop of the same rule, and a growing-tree maze beside a plain fill of the
// same grid.
#include "benchsupport.h"

#include "maplib/boostmap/boostmap.h"
#include "maplib/boostmap/maze.h"
#include "maplib/boostmap/tileautomaton.h"
#include "systemlib/random.h"

#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
const uint8_t kWhite[4] = {255, 255, 255, 255};

// `count` unlinked sites at random places of a 1000-unit world (the spring
// layout cannot join them, so they keep the random layout's places).
void ScatteredSites(BoostMap& map, int count)
{
    map.AddChild("ROOT", "", 1, kWhite, 0);
    uint32_t v;
    for (int i = 0; i < count; ++i)
    {
        const std::string name = "S" + std::to_string(i);
        map.AddChild(name, "ROOT", 2, kWhite, 0);
        map.Vertex(name, v);
    }
    map.SetWorldSize(1000, 1000);
    FILE* saved = stderr;
    stderr = fopen("/dev/null", "w");
    map.SpringLayout();
    fclose(stderr);
    stderr = saved;
}

// The engine's diagram build, or the whole cell build, beside the builder
// alone on the same input.
void VoronoiBeside(benchmark::State& state, bool whole)
{
    BoostMap map(1000, 1000);
    ScatteredSites(map, static_cast<int>(state.range(0)));
    namespace bp = boost::polygon;
    std::vector<bp::point_data<int32_t>> points;
    for (const SitePoint& p : map.Points())
        points.emplace_back(int32_t(std::lround(p.x * BoostMap::kVoronoiScale)),
                            int32_t(std::lround(p.y * BoostMap::kVoronoiScale)));
    std::vector<bp::segment_data<int32_t>> segments;
    for (const BoostMap::Segment& s : map.BorderSegments())
        segments.emplace_back(
            bp::point_data<int32_t>(int32_t(s.x0 * BoostMap::kVoronoiScale), int32_t(s.y0 * BoostMap::kVoronoiScale)),
            bp::point_data<int32_t>(int32_t(s.x1 * BoostMap::kVoronoiScale), int32_t(s.y1 * BoostMap::kVoronoiScale)));
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] {
            if (whole)
                map.BuildVoronoi();
            else
                map.BuildDiagram();
        });
        baseline += bench::Seconds([&] {
            bp::voronoi_diagram<double> vd;
            bp::construct_voronoi(points.begin(), points.end(), segments.begin(), segments.end(), &vd);
            benchmark::DoNotOptimize(vd.num_cells());
        });
    }
    bench::Report(state, engine, baseline);
}
void BuildVoronoiBeside(benchmark::State& state)
{
    VoronoiBeside(state, true);
}
BENCHMARK(BuildVoronoiBeside)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BuildDiagramBeside(benchmark::State& state)
{
    VoronoiBeside(state, false);
}
BENCHMARK(BuildDiagramBeside)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void GenerateVoronoiMapBeside(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    double engine = 0, baseline = 0;
    FILE* savedOut = stdout;
    FILE* savedErr = stderr;
    stdout = fopen("/dev/null", "w");
    stderr = fopen("/dev/null", "w");
    for (auto _ : state)
    {
        VornSrand(1);
        BoostMap map(257, 257);
        map.AddChild("ROOT", "", 1, kWhite, 0);
        for (int i = 0; i < count; ++i)
        {
            map.AddChild("A" + std::to_string(i), "ROOT", 2, kWhite, 0);
            if (i > 0)
                map.AddLink("A" + std::to_string(i), "A" + std::to_string((i - 1) / 2));
        }
        map.SetWorldSize(257, 257);
        engine += bench::Seconds([&] { benchmark::DoNotOptimize(map.GenerateVoronoiMap(20)); });
        map.RandomLayout();
        baseline += bench::Seconds([&] { map.SpringLayout(); });
    }
    fclose(stdout);
    fclose(stderr);
    stdout = savedOut;
    stderr = savedErr;
    bench::Report(state, engine, baseline);
}
BENCHMARK(GenerateVoronoiMapBeside)->Arg(30)->Arg(150)->Unit(benchmark::kMillisecond);

// One site filling a world of 257 (its cell is nearly the whole world).
struct OneSite
{
    BoostMap map{257, 257};
    OneSite()
    {
        map.AddChild("ROOT", "", 1, kWhite, 0);
        map.AddChild("A", "ROOT", 2, kWhite, 0);
        uint32_t v;
        map.Vertex("A", v);
        map.SetWorldSize(257, 257);
        map.SpringLayout();
        map.ScaleAndCentre(1.0f, 1.0f);
    }
    const NodeData& Site() const { return *map.FindNode("A"); }
};

// The automaton's rule over a plain array of rows, visited column by column
// as the automaton must (its draws follow that order).
void PlainPass(std::vector<uint8_t>& cur, std::vector<uint8_t>& next, int w, int h)
{
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j)
        {
            const uint8_t v = cur[size_t(j) * w + i];
            uint8_t out = v;
            if (v != 4)
            {
                uint8_t m = 0;
                for (int a = std::max(i - 1, 0); a <= std::min(i + 1, w - 1); ++a)
                    for (int b = std::max(j - 1, 0); b <= std::min(j + 1, h - 1); ++b)
                        if (a != i || b != j)
                            m = std::max(m, cur[size_t(b) * w + a]);
                if (m >= 3)
                    out = uint8_t(m - VornRand() % m);
            }
            next[size_t(j) * w + i] = out;
        }
    cur.swap(next);
}

void AutomatonPassBeside(benchmark::State& state)
{
    OneSite world;
    TileAutomaton automaton(world.Site());
    automaton.Seed(0, 40);
    const int w = automaton.Width(), h = automaton.Height();
    std::vector<uint8_t> cur(size_t(w) * h, 0), next(cur.size(), 0);
    double engine = 0, baseline = 0;
    uint32_t seed = 1;
    for (auto _ : state)
    {
        // Both take one pass from the same cells with the same draws.
        for (int i = 0; i < w; ++i)
            for (int j = 0; j < h; ++j)
                cur[size_t(j) * w + i] = automaton.Value(i, j);
        ++seed;
        VornSrand(seed);
        engine += bench::Seconds([&] { automaton.Run(1, nullptr); });
        VornSrand(seed);
        baseline += bench::Seconds([&] { PlainPass(cur, next, w, h); });
    }
    bench::Report(state, engine, baseline);
    state.counters["cells"] = double(w) * h;
}
BENCHMARK(AutomatonPassBeside)->Unit(benchmark::kMillisecond);

void GrowingTreeBeside(benchmark::State& state)
{
    // A 256 x 256 region: four sites' worth of cells over a world of 257.
    OneSite world;
    NodeData square = world.Site();
    SitePoint centre{128, 128, "square", &square};
    square.site = &centre;
    square.poly = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
    TileGrid tiles;
    tiles.Resize(257, 257);
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        VornSrand(4);
        Maze maze({&square}, 4, 0);
        engine += bench::Seconds([&] { maze.Run(tiles, nullptr); });
        baseline += bench::Seconds([&] {
            for (uint32_t k = 0; k < tiles.Width() * tiles.Height(); ++k)
                tiles.At(k)->mType = uint8_t(VornRand() & 1 ? 18 : 160);
        });
    }
    bench::Report(state, engine, baseline);
}
BENCHMARK(GrowingTreeBeside)->Unit(benchmark::kMillisecond);
} // namespace
BENCHMARK_MAIN();
