// The effects' per-frame work beside plain loops doing the bare arithmetic
// over plain arrays in the same run (the ratios are the figures to watch):
// one emitter of 5,000 particles ticked, a tenth of them expiring and added
// again every tick, with the allocations of adding, ageing and removing
// counted (there should be none); the quads of those 5,000 particles built
// for a frame with three-point colour and scale envelopes; and the shadow
// buffer's vertices for 2,000 shadows.
#include "benchsupport.h"

#include "game/components/render/particleemitter.h"
#include "game/components/render/shadowcomponent.h"
#include "game/wildlorngame.h"
#include "renderlib/scene/particlebuffer.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"
#include "support/nullservices.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/memorymanager.h"
#include "systemlib/timer.h"
#include "systemlib/vornfile.h"
#include "systemlib/hashedstring.h"

#include "lua.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
// Three benchmarks share one headless game, built on first use, whose Lua script makes a single
// emitter and a field of shadowed entities. Each benchmark brings that shared state to a known
// size, then in every iteration times one engine call and a hand-written loop of similar output
// back to back. Heap blocks are counted through the allocator hook as the difference of a running
// total around the engine's work. Medians of the samples become the counters, so those are the
// figures to read, not the library's own time per iteration.
constexpr uint32_t kParticles = 5000;
// Both counts must agree with the script's 5000 and 2000. The hand-written loops size their arrays
// from these constants, while the shadow loop walks the engine's list, so more shadows in the
// script than here would write past the array.
constexpr uint32_t kShadows = 2000;

using bench::CountingAllocator;
using bench::sAllocations;

// The envelopes are made before the emitter names them. The shadows stand in rows of 50, one unit
// apart: entity 51 gets x = 1 and z = 1, and entity 2000 gets x = 0 and z = 40.
const char* const kScript = R"LUA(
function Start()
    local env = TheSim:CreateEntity():AddEnvelopeManager()
    env:AddColourEnvelope('c', {{0, {1, 1, 1, 0}}, {0.3, {0.5, 0.5, 0.5, 1}}, {1, {0, 0, 0, 0}}})
    env:AddVector2Envelope('s', {{0, {1, 1}}, {0.5, {2, 3}}, {1, {4, 4}}})
    fx = TheSim:CreateEntity()
    fx:AddTransform()
    local pe = fx:AddParticleEmitter()
    pe:SetMaxNumParticles(5000)
    pe:SetMaxLifetime(100)
    pe:SetColourEnvelope('c')
    pe:SetScaleEnvelope('s')
    pe:SetAcceleration(0, 0.1, 0)
    pe:SetDragCoefficient(0.01)
    fx:CallPrefabConstructionComplete()
    camp = TheSim:CreateEntity()
    camp:AddTransform()
    camp:AddShadowManager()
    for i = 1, 2000 do
        local e = TheSim:CreateEntity()
        e:AddTransform():SetPosition(i % 50, 0, math.floor(i / 50))
        e:AddDynamicShadow():SetSize(1, 1)
    end
end
)LUA";

template <typename F>
double Nanoseconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. One slow sample hardly moves the
// result. It needs at least one sample; with an even count it picks the upper middle, so 1000
// samples give the 501st smallest.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct BenchSim
{
    BenchSim()
    {
        std::filesystem::create_directories(mRoot + "/scripts");
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the game starts.
        std::ofstream(mRoot + "/scripts/main.lua") << kScript;
        if (!sStringPool)
            sStringPool = new StringPool();
        MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
        InitializeTimerFrequency();
        InitializeFileSystem();
        // The folder has to be registered before the game starts playing, because the script lives
        // there.
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mRoot, false);
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        mGame->StartPlaying();
        mSim = mGame->GetSimulation();
        mGame->Update(1.0f / 30); // takes the entities in
        // Both lists hold base pointers of one requested type, which makes the downcast valid.
        // front() relies on the script having made one of each, and the pointers last only as long
        // as mGame.
        mEmitter = static_cast<ParticleEmitter*>(mSim->GetEntityManager()->GetComponents<ParticleEmitter>()->front());
        mShadows = static_cast<ShadowManager*>(mSim->GetEntityManager()->GetComponents<ShadowManager>()->front());
        mEmitter->SetTexture(1, 64, 64);
    }
    ~BenchSim()
    {
        // The game goes first, while the file system is still up. mServices, being a member, is
        // destroyed after this body and so outlives the game that was given it.
        mGame.reset();
        ShutdownFileSystem();
        std::filesystem::remove_all(mRoot);
    }
    // Fills the emitter: lifetimes spread so that a tenth expire each tick.
    void Fill()
    {
        // The number carries on across calls, so a refill continues the cycle of lifetimes instead
        // of restarting at the shortest.
        static uint32_t n = 0;
        for (;;)
        {
            const uint32_t i = n++;
            // Lifetimes run from one to ten ticks, less a millisecond so that rounding cannot
            // carry a particle into another tick: i = 0 gives 0.0323 s, passed by the first tick
            // of 0.0333 s, and i = 9 gives 0.3323 s, passed by the tenth. The loop ends only when
            // the emitter refuses a particle.
            if (mEmitter->AddParticle(float(i % 10 + 1) / 30.0f - 0.001f, Vector3(float(i % 100), 0, 0),
                                      Vector3(0, 0.1f, 0)) != ParticleEmitter::ADD_OK)
                break;
        }
    }
    std::string mRoot = (std::filesystem::temp_directory_path() / "wl_effects_bench").string();
    NullServices mServices;
    std::unique_ptr<cWildlornGame> mGame;
    Sim* mSim = nullptr;
    ParticleEmitter* mEmitter = nullptr;
    ShadowManager* mShadows = nullptr;
};

BenchSim& GetBenchSim()
{
    // Built at the first call and destroyed at exit, so particles left by one benchmark are still
    // there for the next.
    static BenchSim sBench;
    return sBench;
}

void BM_EmitterTick(benchmark::State& state)
{
    BenchSim& b = GetBenchSim();
    b.Fill();
    // The plain loop: the same integration over bare arrays, nothing removed.
    std::vector<Vector3> p(kParticles), v(kParticles, Vector3(0, 0.1f, 0));
    // A life of 1e9 seconds is never reached: 1000 ticks age a particle by about 33 seconds. The
    // comparison still costs its time.
    std::vector<float> age(kParticles), life(kParticles, 1e9f);
    uint32_t expired = 0;
    std::vector<double> emitterNs, plainNs;
    uint64_t news = 0;
    for (auto _ : state)
    {
        // Ageing and removing timed; adding the expired tenth again counted too.
        const uint64_t before = sAllocations.load();
        const double ns = Nanoseconds([&] { b.mEmitter->Update(1.0f / 30); });
        b.Fill();
        // The difference is taken before the push_back calls below, so growth of the sample
        // vectors is not counted.
        news += sAllocations.load() - before;
        emitterNs.push_back(ns);
        plainNs.push_back(Nanoseconds([&] {
            const Vector3 dv = Vector3(0, 0.1f, 0) * (1.0f / 30);
            for (uint32_t i = 0; i < kParticles; ++i)
            {
                // The 0.99 is one minus the script's drag of 0.01. With dv.y = 0.1 / 30, the first
                // step takes v.y from 0.1 to about 0.1023.
                v[i] = (v[i] + dv) * 0.99f;
                p[i] += v[i];
                age[i] += 1.0f / 30;
                expired += age[i] > life[i];
            }
        }));
        benchmark::DoNotOptimize(p[0]);
        benchmark::DoNotOptimize(expired);
    }
    state.counters["emitter_update_us"] = Median(emitterNs) / 1000;
    state.counters["plain_loop_us"] = Median(plainNs) / 1000;
    state.counters["emitter_vs_plain_loop"] = Median(emitterNs) / Median(plainNs);
    state.counters["allocations_per_tick"] = double(news) / double(state.iterations());
    state.counters["live"] = b.mEmitter->GetNumLiveParticles();
}

void BM_EmitterVertices(benchmark::State& state)
{
    BenchSim& b = GetBenchSim();
    // Tops the emitter up whether or not the tick benchmark ran before, since the plain loop reads
    // kParticles positions. Nothing ticks afterwards, so every iteration builds from the same
    // particles.
    b.Fill();
    std::vector<ParticleVertex> vertices, plain(size_t(kParticles) * 6);
    b.mEmitter->BuildVertices(Matrix4::sIdentity, vertices); // the first frame sizes the array
    const Vector3* positions = b.mEmitter->GetBuffer()->GetPositions();
    std::vector<double> emitterNs, plainNs;
    uint64_t news = 0;
    for (auto _ : state)
    {
        const uint64_t before = sAllocations.load();
        const double ns = Nanoseconds([&] { b.mEmitter->BuildVertices(Matrix4::sIdentity, vertices); });
        news += sAllocations.load() - before;
        emitterNs.push_back(ns);
        // The plain loop: six corners of a fixed quad per particle, one colour.
        plainNs.push_back(Nanoseconds([&] {
            ParticleVertex* out = plain.data();
            for (uint32_t i = 0; i < kParticles; ++i, out += 6)
            {
                const Vector3& q = positions[i];
                // Corners a and c lie on the diagonal shared by the quad's two triangles, so each
                // is written twice: six vertices a particle, 30,000 in all.
                const ParticleVertex a{q.x - 0.2f, q.y + 0.2f, q.z, 0, 1, PackedColour()};
                const ParticleVertex c{q.x + 0.2f, q.y - 0.2f, q.z, 1, 0, PackedColour()};
                out[0] = a;
                out[1] = {q.x + 0.2f, q.y + 0.2f, q.z, 1, 1, PackedColour()};
                out[2] = c;
                out[3] = a;
                out[4] = c;
                out[5] = {q.x - 0.2f, q.y - 0.2f, q.z, 0, 0, PackedColour()};
            }
        }));
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(plain.data());
    }
    state.counters["emitter_build_us"] = Median(emitterNs) / 1000;
    state.counters["plain_loop_us"] = Median(plainNs) / 1000;
    state.counters["emitter_vs_plain_loop"] = Median(emitterNs) / Median(plainNs);
    state.counters["allocations_per_frame"] = double(news) / double(state.iterations());
    state.counters["vertices"] = double(vertices.size());
}

void BM_ShadowVertices(benchmark::State& state)
{
    BenchSim& b = GetBenchSim();
    // A reference to the manager's own list, usable throughout because the loop neither creates
    // nor retires entities.
    const std::vector<Component*>& list = *b.mSim->GetEntityManager()->GetComponents<DynamicShadow>();
    std::vector<ShadowVertex> vertices, plain(size_t(kShadows) * 6);
    b.mShadows->BuildShadowVertices(list, vertices); // the first frame sizes the array
    std::vector<double> shadowNs, plainNs;
    uint64_t news = 0;
    for (auto _ : state)
    {
        const uint64_t before = sAllocations.load();
        const double ns = Nanoseconds([&] { b.mShadows->BuildShadowVertices(list, vertices); });
        news += sAllocations.load() - before;
        shadowNs.push_back(ns);
        // The plain loop: six corners of an unturned square per shadow.
        plainNs.push_back(Nanoseconds([&] {
            ShadowVertex* out = plain.data();
            for (const Component* c : list)
            {
                // The position is fetched through the component's entity, so this baseline
                // includes that pointer chasing, unlike the particle loop's flat array. The half
                // unit each way matches the script's 1 by 1 shadows: a shadow at x = 1, z = 1
                // spans 0.5 to 1.5 on both axes.
                const Vector3& q = c->GetEntity()->GetPosition();
                const ShadowVertex p1{q.x - 0.5f, q.y, q.z - 0.5f, 1, 0}, p4{q.x + 0.5f, q.y, q.z + 0.5f, 0, 1};
                out[0] = p1;
                out[1] = {q.x + 0.5f, q.y, q.z - 0.5f, 1, 1};
                out[2] = p4;
                out[3] = p1;
                out[4] = p4;
                out[5] = {q.x - 0.5f, q.y, q.z + 0.5f, 0, 0};
                out += 6;
            }
        }));
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(plain.data());
    }
    state.counters["shadows_build_us"] = Median(shadowNs) / 1000;
    state.counters["plain_loop_us"] = Median(plainNs) / 1000;
    state.counters["shadows_vs_plain_loop"] = Median(shadowNs) / Median(plainNs);
    state.counters["allocations_per_frame"] = double(news) / double(state.iterations());
    state.counters["vertices"] = double(vertices.size());
}
} // namespace

// Fixed iteration counts keep the library from rerunning a benchmark to find its own count, and
// set how many samples each median gets.
BENCHMARK(BM_EmitterTick)->Iterations(1000);
BENCHMARK(BM_EmitterVertices)->Iterations(500);
BENCHMARK(BM_ShadowVertices)->Iterations(500);

BENCHMARK_MAIN();
