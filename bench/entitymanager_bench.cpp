// Entity-manager throughput: intake of a large batch, one update pass over
// awake components, the sleep pass as the world grows around a fixed active
// area (its work must stay near the area), and retirement with its purge as
// the world grows (the cost per entity must stay flat).

#include "simlib/entitymanager.h"

#include "simlib/simhost.h"
#include "support/fakesimhost.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace
{
class BenchSim : public FakeSimHost
{
public:
    EntityManager* GetEntityManager() override { return mManager; }
    Vector3 GetActiveAreaCentre() const override { return mCentre; }

    EntityManager* mManager = nullptr;
    using SimHost::mStepNumber;
    Vector3 mCentre{0.0f, 0.0f, 0.0f};
};

class Ticker : public Component
{
public:
    static ::ComponentID ComponentID() { return MakeComponentID("Ticker"); }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Ticker"; }
    void Update(float dt) override { mTime += dt; }
    float mTime = 0.0f;
};

class Place : public Component, public ITransform
{
public:
    static ::ComponentID ComponentID() { return MakeComponentID("Transform"); }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Transform"; }
    void OnAddedToEntity() override { GetEntity()->SetTransform(this); }
    Matrix4 GetLocalMatrix() const override { return Matrix4::sIdentity; }
    Matrix4 GetLocalInverseMatrix() const override { return Matrix4::sIdentity; }
    Matrix4 GetWorldMatrix() const override { return Matrix4::sIdentity; }
    Matrix4 GetWorldInverseMatrix() const override { return Matrix4::sIdentity; }
    float GetMaxScale() const override { return 1.0f; }
    Vector3 GetPosition() const override { return mPosition; }
    Vector3 GetWorldPosition() const override { return mPosition; }
    bool IsScreenSpace() const override { return false; }
    bool IsWorldSpace() const override { return true; }
    Vector3 mPosition;
};

struct World
{
    World() : manager(&sim)
    {
        sim.mManager = &manager;
        manager.Reset();
        manager.GetFactory().RegisterPool<Ticker>(8192);
        manager.GetFactory().RegisterPool<Place>(8192);
        manager.AddToUpdateList(Ticker::ComponentID(), 1);
    }
    Entity* Add(float x, float z)
    {
        Entity* e = manager.CreateEntity();
        Place* place = manager.AddComponent<Place>(e);
        place->mPosition = Vector3(x, 0.0f, z);
        e->UpdateCachedPosition();
        manager.AddComponent<Ticker>(e);
        return e;
    }
    void Step()
    {
        manager.PostUpdate();
        ++sim.mStepNumber;
    }
    BenchSim sim;
    EntityManager manager;
};

// Positions on a square grid of side `side` units, one entity per 4 x 4 units.
void Fill(World& world, int count, float spacing)
{
    const int perRow = 1 + static_cast<int>(std::sqrt(static_cast<float>(count)));
    for (int i = 0; i < count; ++i)
        world.Add((i % perRow) * spacing - perRow * spacing / 2, (i / perRow) * spacing - perRow * spacing / 2);
}
} // namespace

static void BM_IntakeOfTenThousandWorldEntities(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto world = std::make_unique<World>();
        Fill(*world, 10000, 4.0f);
        state.ResumeTiming();
        world->Step();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_IntakeOfTenThousandWorldEntities)->Unit(benchmark::kMillisecond);

static void BM_UpdatePassOverTenThousandAwakeComponents(benchmark::State& state)
{
    World world;
    // Close together, so every entity is awake.
    Fill(world, 10000, 0.5f);
    world.Step();
    const auto* awake = world.manager.GetAwakeComponents<Ticker>();
    if (!awake || awake->size() != 10000)
        state.SkipWithError("not all awake");
    for (auto _ : state)
        world.manager.Update(1.0f / 30.0f);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_UpdatePassOverTenThousandAwakeComponents)->Unit(benchmark::kMicrosecond);

// The sleep pass with the world growing from 10,000 to 100,000 entities at the
// same density: the time must stay flat.
static void BM_SleepPass(benchmark::State& state)
{
    World world;
    Fill(world, static_cast<int>(state.range(0)), 4.0f);
    world.Step();
    float x = 0.0f;
    for (auto _ : state)
    {
        // The active area drifts, so the pass also visits the old square.
        x = x > 40.0f ? 0.0f : x + 3.0f;
        world.sim.mCentre = Vector3(x, 0.0f, 0.0f);
        world.manager.UpdateActiveArea();
    }
    state.counters["entities"] = static_cast<double>(state.range(0));
    state.counters["cells"] = static_cast<double>(world.manager.GetPartition().GetLastVisitedCells());
}
BENCHMARK(BM_SleepPass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Retiring every entity of a world and purging them at the post-update, for
// worlds of 10,000 to 100,000 awake world entities with two components each:
// every entity retired on its own; one parent chain retired from its root; or
// the children of one parent that stays, each retired on its own. Only the
// retirement and the post-update are timed.
namespace
{
enum RetireShape
{
    RETIRE_EACH,
    RETIRE_CHAIN,
    RETIRE_CHILDREN,
};
const char* const kShapeNames[] = {"each entity retired", "one chain retired at its root",
                                   "each child of a parent that stays retired"};

// Microseconds per entity of the last run of each shape and size.
std::map<int, std::map<int, double>> sRetireCost;
} // namespace

static void BM_RetireAndPurge(benchmark::State& state)
{
    const int shape = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    double seconds = 0.0;
    for (auto _ : state)
    {
        auto world = std::make_unique<World>();
        std::vector<Entity*> all;
        all.reserve(count);
        const int perRow = 1 + static_cast<int>(std::sqrt(static_cast<float>(count)));
        for (int i = 0; i < count; ++i)
        {
            Entity* e = world->Add((i % perRow) * 4.0f, (i / perRow) * 4.0f);
            e->SetCanSleep(false);
            all.push_back(e);
        }
        // Linked from the deep end, so each new parent is still a root and
        // the cycle check of SetParent stays short.
        if (shape == RETIRE_CHAIN)
            for (int i = count - 1; i > 0; --i)
                all[i]->SetParent(all[i - 1]);
        Entity* parent = shape == RETIRE_CHILDREN ? world->manager.CreateEntity() : nullptr;
        if (parent)
            for (Entity* e : all)
                e->SetParent(parent);
        world->Step();
        const auto start = std::chrono::steady_clock::now();
        if (shape == RETIRE_CHAIN)
            all.front()->Retire();
        else
            for (Entity* e : all)
                e->Retire();
        world->Step();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        seconds += took;
        if (world->manager.GetEntities().size() != (parent ? 1u : 0u))
            state.SkipWithError("entities left after the purge");
    }
    const double perEntity = seconds * 1e6 / (static_cast<double>(state.iterations()) * count);
    state.counters["us_per_entity"] = perEntity;
    sRetireCost[shape][count] = perEntity;
}
BENCHMARK(BM_RetireAndPurge)
    ->ArgsProduct({{RETIRE_EACH, RETIRE_CHAIN, RETIRE_CHILDREN}, {10000, 20000, 50000, 100000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Linear cost shows as a flat cost per entity: the ratio of the largest
    // world's cost to the smallest's stays near 1.
    for (const auto& [shape, costs] : sRetireCost)
    {
        printf("Retire and purge, %s:\n", kShapeNames[shape]);
        for (const auto& [count, cost] : costs)
            printf("  %7d entities: %.3f us per entity\n", count, cost);
        if (costs.size() > 1)
            printf("  ratio of %d to %d entities: %.2f\n", costs.rbegin()->first, costs.begin()->first,
                   costs.rbegin()->second / costs.begin()->second);
    }
    return 0;
}
