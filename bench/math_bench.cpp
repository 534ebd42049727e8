// Costs of the hot math operations, and of angle wrapping for angles from
// ordinary to absurd (each must return at once, whatever a script passes).
#include "mathlib/frustum.h"
#include "mathlib/mathutil.h"
#include "mathlib/matrix4.h"
#include "mathlib/noise.h"

#include <benchmark/benchmark.h>
#include <cmath>

static void BM_WrapAngle(benchmark::State& state)
{
    // Seven entries, matching DenseRange(0, 6) below: a new angle needs that range widened too, or
    // it is never run.
    const float angles[] = {0.5f, 4.0f, 100.0f, 1e6f, 1e8f, 1e30f, INFINITY};
    const float a = angles[state.range(0)];
    volatile float source = a; // read afresh on every call
    for (auto _ : state)
        benchmark::DoNotOptimize(WrapAngle(source));
    state.SetLabel(std::to_string(a));
}
BENCHMARK(BM_WrapAngle)->DenseRange(0, 6);

static void BM_MatrixMultiply(benchmark::State& state)
{
    Matrix4 a, b, out;
    Matrix4::Perspective(&a, 70, 1.7f, 1, 200);
    Matrix4::LookAt(&b, {1, 2, 3}, {0, 0, 1}, {0, 1, 0});
    for (auto _ : state)
    {
        // Handing the input to DoNotOptimize makes the compiler assume it may have changed, so the
        // product can't be computed once and lifted out of the loop.
        benchmark::DoNotOptimize(a);
        Matrix4::Multiply(&out, a, b);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MatrixMultiply);

static void BM_InvertMatrix(benchmark::State& state)
{
    Matrix4 m, out;
    Matrix4::LookAt(&m, {1, 2, 3}, {0.2f, -0.5f, 1}, {0, 1, 0});
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(m);
        InvertMatrix(&out, m);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_InvertMatrix);

static void BM_FrustumIntersectsBox(benchmark::State& state)
{
    Matrix4 p, v;
    Matrix4::Perspective(&p, 70, 1.7f, 1, 200);
    Matrix4::LookAt(&v, {0, 10, -20}, {0, -0.4f, 1}, {0, 1, 0});
    Frustum f;
    // The planes come from projection times view, so the box tested below is given in the space
    // the view starts from, not relative to the camera.
    f.Build(p * v);
    AABB box({-1, 0, 5}, {1, 2, 7});
    volatile float shift = 0.0f;
    for (auto _ : state)
    {
        // The volatile read forces a fresh test each round. It also replaces the -1 given above,
        // so the box really spans x from 0 to 1.
        box.min.x = shift;
        benchmark::DoNotOptimize(f.IntersectsBox(box));
    }
}
BENCHMARK(BM_FrustumIntersectsBox);

static void BM_PerlinNoise(benchmark::State& state)
{
    const PerlinNoise noise;
    double x = 0.1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(noise.Noise(x, 2.5, 0.0));
        // Moves the sample point along x, so successive calls don't repeat one input.
        x += 0.37;
    }
}
BENCHMARK(BM_PerlinNoise);

BENCHMARK_MAIN();
