// Re-submitting an entity's stored debug lines each drawn frame: 1,000
// lines handed from a debug render component to the world debug renderer,
// beside a direct loop of AddLine over the same records, both followed by
// the renderer's Clear (the GL draw is the same for both and left out).
// Reports engine and baseline nanoseconds per frame and their ratio.
#include "game/components/render/debugrendercomponent.h"
#include "renderlib/passes/gamerenderer.h"

#include "support/headlessgl.h"
#include "benchrenderer.h"
#include "benchsupport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

void BM_DebugRenderComponentResubmit(benchmark::State& state)
{
    TestGameRenderer* renderer = bench::SharedGameRenderer();
    if (!renderer)
        return state.SkipWithError("no headless GL context, or the renderer did not start");
    TestGameRenderer& r = *renderer;
    DebugRenderer* world = r.GetDebugRenderer(RENDER_LAYER_WORLD_DEBUG);
    const int count = static_cast<int>(state.range(0));
    DebugRenderComponent component;
    for (int i = 0; i < count; ++i)
        component.AddLine(float(i % 64), 0, float(i % 64), 64, PackedColour(255, 0, 0, 255));
    const std::vector<DebugLine> lines = component.GetLines();
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        component.DebugRender(world, nullptr);
        world->Clear();
        engine += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (const DebugLine& line : lines)
            world->AddLine(line);
        world->Clear();
        baseline += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["engine_ns"] = engine / frames * 1e9;
    state.counters["baseline_ns"] = baseline / frames * 1e9;
    state.counters["ratio"] = engine / baseline;
}
BENCHMARK(BM_DebugRenderComponentResubmit)->Arg(1000)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
