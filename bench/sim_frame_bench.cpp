// Frames per second of the headless simulation loop with pacing off: 10,000
// entities whose script objects each do a little work every tick, and the
// share of time one budgeted collector step (the frame's own step, run once
// more on its own so it can be timed) takes beside a frame.

#include "scriptlib/scripthost.h"
#include "simlib/entitymanager.h"
#include "systemlib/eventdispatcher.h"
#include "simlib/sim.h"
#include "support/nullservices.h"
#include "systemlib/hashedstring.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/timer.h"
#include "systemlib/vornfile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
class BenchOwner : public SimOwner
{
public:
    uint32_t GetState() const override { return 0; }
    bool IsNetbookMode() const override { return false; }
    bool IsDebugCameraEnabled() const override { return false; }
    bool IsDebugRenderEnabled() const override { return false; }
    ScriptHostSettings GetScriptHostSettings() const override { return ScriptHostSettings(); }
    EventDispatcher* GetGameEventDispatcher() override { return nullptr; }
    SceneNode* GetWorldRoot() override { return nullptr; }
    SceneNode* GetUIRoot() override { return nullptr; }
    const EngineServices& Services() const { return mNull.WithoutStorage(); }
    NullServices mNull;
};

// Each entity's script side: a table that moves a little and builds a short
// text now and then, so the collector has garbage to take.
const char* const kScript = R"LUA(
local things = {}
function Start()
    for i = 1, 10000 do things[i] = {guid = 100000 + i, x = i, z = 0, vx = 1, hp = 100} end
end
function Update(dt)
    for i = 1, #things do
        local t = things[i]
        t.x = t.x + t.vx * dt
        t.z = t.z + dt
        if t.x > 20000 then t.vx = -t.vx end
        if i % 50 == 0 then t.label = "thing " .. i end
    end
end
)LUA";

void BM_HeadlessFrame(benchmark::State& state)
{
    const std::string root = std::filesystem::temp_directory_path() / "wl_sim_bench";
    std::filesystem::create_directories(root + "/scripts");
    std::ofstream(root + "/scripts/main.lua") << kScript;
    if (!sStringPool)
        sStringPool = new StringPool();
    InitializeTimerFrequency();
    InitializeFileSystem();
    RegisterFileSystem(new LocalFileSystem(), "DEV=" + root, false);
    {
        BenchOwner owner;
        Sim sim(&owner, owner.Services());
        sim.Reset();
        for (int i = 0; i < 10000; ++i)
            sim.GetEntityManager()->CreateEntity();
        double collectorSeconds = 0.0;
        double frameSeconds = 0.0;
        for (auto _ : state)
        {
            // One tick per frame, as at 30 frames per second.
            Timer frame;
            sim.Update(Sim::kTickLength);
            frameSeconds += frame.GetElapsedSeconds();
            Timer collector;
            sim.StepGarbageCollection(0.001f);
            collectorSeconds += collector.GetElapsedSeconds();
        }
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) / frameSeconds);
        state.counters["collector_share"] = collectorSeconds / (frameSeconds + collectorSeconds);
        state.counters["entities"] = static_cast<double>(sim.GetNumEntities());
    }
    ShutdownFileSystem();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_HeadlessFrame)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
