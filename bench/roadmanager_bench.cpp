// IsOnRoad through the road quad tree against testing every road triangle,
// at 100,000 random points over 50 roads of 20 points.

#include "benchsupport.h"

#include "maplib/roadbuilder.h"
#include "maplib/roadquadtree.h"

#include <random>
#include <vector>

namespace
{
// Each road is a random walk: it starts within 400 of the origin on each axis and moves up to 40
// on each axis between points. The fixed seed repeats the same roads in every run.
std::vector<RoadTriangle> Roads()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-400.0f, 400.0f);
    std::uniform_real_distribution<float> step(-40.0f, 40.0f);
    RoadBuilder builder;
    std::vector<RoadTriangle> triangles;
    for (int r = 0; r < 50; ++r)
    {
        builder.BeginRoad();
        Vector2 p(coord(rng), coord(rng));
        for (int k = 0; k < 20; ++k)
        {
            builder.AddControlPoint(p);
            p = Vector2(p.x + step(rng), p.y + step(rng));
        }
        builder.BuildRoadStrips(4, 1.0f, 2.0f, 0.5f, 1.0f, 0.0f, false);
        builder.ClearControlPoints();
        // The builder keeps the data of every road it has built, so back() is the one just made.
        // Its triangles are added to those already collected.
        RoadQuadTree::CollectTriangles(builder.mRoadRawData.back(), triangles);
    }
    return triangles;
}

void IsOnRoadQuadTree(benchmark::State& state)
{
    const std::vector<RoadTriangle> triangles = Roads();
    RoadQuadTree tree;
    tree.Build(triangles);
    std::mt19937 rng(11);
    // The points reach well past the square where roads start, which holds about a fifth of them,
    // so misses are measured as well as hits.
    std::uniform_real_distribution<float> coord(-900.0f, 900.0f);
    std::vector<Vector2> points(100000);
    for (Vector2& p : points)
        p = Vector2(coord(rng), coord(rng));
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        int a = 0, b = 0;
        engine += bench::Seconds([&] {
            for (const Vector2& p : points)
                a += tree.IsOnRoad(p.x, p.y);
        });
        baseline += bench::Seconds([&] {
            for (const Vector2& p : points)
                b += RoadQuadTree::IsOnRoadBruteForce(triangles, p.x, p.y);
        });
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        // This compares the number of hits in each half, not the answers point by point.
        if (a != b)
            state.SkipWithError("the tree and the brute force disagree");
    }
    bench::Report(state, engine, baseline, double(state.iterations()) * double(points.size()));
    state.counters["triangles"] = double(triangles.size());
    state.counters["nodes"] = double(tree.CountNodes());
}
} // namespace

// One pass already averages over 100,000 points, and the brute force makes each pass long.
BENCHMARK(IsOnRoadQuadTree)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
