// Particles updated per millisecond by ParticleBuffer::Update, beside a plain
// loop doing the same arithmetic over bare arrays in the same run (the ratio
// is the figure to watch: the buffer's update should cost no more than the
// loop). With rotation on and none expiring, then with a tenth of the
// particles expiring and re-added each update.
#include "renderlib/scene/particlebuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr uint32_t kParticles = 10000;

template <typename F>
double Nanoseconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The baseline: the same per-particle work over plain arrays, no removal.
struct PlainParticles
{
    std::vector<Vector3> p = std::vector<Vector3>(kParticles), v = std::vector<Vector3>(kParticles, {0, 1, 0});
    std::vector<float> angle = std::vector<float>(kParticles), spin = std::vector<float>(kParticles, 0.1f);
    std::vector<float> age = std::vector<float>(kParticles), life = std::vector<float>(kParticles, 1e9f);
    uint32_t expired = 0;

    void Update(float dt, const Vector3& a, float drag, float angularAcceleration, float angularDrag)
    {
        const Vector3 dv = a * dt;
        const float k = 1 - drag, ka = 1 - angularDrag, dw = angularAcceleration * dt;
        for (uint32_t i = 0; i < kParticles; ++i)
        {
            v[i] = (v[i] + dv) * k;
            p[i] += v[i];
        }
        for (uint32_t i = 0; i < kParticles; ++i)
        {
            spin[i] = (spin[i] + dw) * ka;
            angle[i] += spin[i];
        }
        for (uint32_t i = 0; i < kParticles; ++i)
        {
            age[i] += dt;
            expired += age[i] > life[i];
        }
    }
};

void Run(benchmark::State& state, bool churn)
{
    ParticleBuffer buffer(kParticles, true);
    buffer.EnableRotation();
    const Vector3 zero(0, 0, 0), up(0, 1, 0), gravity(0, -9.8f, 0);
    const auto fill = [&] {
        uint32_t i = buffer.GetCount();
        while (buffer.AddRotatingParticleUV(churn ? float(i++ % 10) / 30.0f : 1e9f, zero, up, 0, 0.1f, Vector2(0, 0)))
        {
        }
    };
    fill();
    PlainParticles plain;
    std::vector<double> bufferNs, plainNs;
    uint64_t updated = 0;
    for (auto _ : state)
    {
        const uint32_t live = buffer.GetCount();
        bufferNs.push_back(Nanoseconds([&] { buffer.Update(1.0f / 30, gravity, 0.01f, 0.5f, 0.1f); }) / live);
        plainNs.push_back(Nanoseconds([&] { plain.Update(1.0f / 30, gravity, 0.01f, 0.5f, 0.1f); }) / kParticles);
        updated += live;
        if (churn)
            fill();
        benchmark::DoNotOptimize(buffer.GetPositions()[0]);
        benchmark::DoNotOptimize(plain.p[0]);
    }
    const double bufferPerMs = 1e6 / Median(bufferNs), plainPerMs = 1e6 / Median(plainNs);
    state.counters["buffer_particles_per_ms"] = bufferPerMs;
    state.counters["plain_loop_particles_per_ms"] = plainPerMs;
    state.counters["buffer_vs_plain_loop"] = bufferPerMs / plainPerMs;
    state.counters["particles"] = static_cast<double>(updated) / static_cast<double>(state.iterations());
}

void BM_ParticleUpdate(benchmark::State& state)
{
    Run(state, false);
}
void BM_ParticleUpdateWithExpiry(benchmark::State& state)
{
    Run(state, true);
}
} // namespace

BENCHMARK(BM_ParticleUpdate)->Iterations(2000);
BENCHMARK(BM_ParticleUpdateWithExpiry)->Iterations(2000);

BENCHMARK_MAIN();
