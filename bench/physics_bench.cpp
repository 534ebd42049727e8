// The physics world's costs, each beside a baseline measured in the same run.
//
// BM_StepOverWalls: Step(1/30) of the game's world with 300 motorised capsules
// (Physics components made by a script) among the walls of a 256 x 256 grid,
// the motors re-applied as each tick does; beside the same bodies on the bare
// ground. BM_BuildWalls: building that grid's wall body (segments, merging,
// the triangle mesh and its tree), beside collecting the segments alone;
// with the triangles before and after merging.

#include "game/components/physics/physicscomponent.h"
#include "game/components/physics/physicsworld.h"
#include "maplib/tilegrid.h"
#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "simlib/entitymanager.h"
#include "support/nullservices.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/timer.h"
#include "systemlib/vornfile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
// MakeIsland's centre of 128, its radius and its rock range are written for this size, so they
// have to change with it.
constexpr uint32_t kGridSize = 256;

// The generator keeps seed below 2^32, so seed * 214013 stays below 2^50, which a double holds
// exactly. rand() drops the low 16 bits and yields a value in [0, 1): from seed 1 the first state
// is 2745024, which gives 41 / 32768. Radii therefore run from 20 to just under 300.
const char* const kScript = R"LUA(
function Start()
    local seed = 1
    local function rand() seed = (seed * 214013 + 2531011) % 4294967296 return (math.floor(seed / 65536) % 32768) / 32768 end
    for i = 1, 300 do
        local e = TheSim:CreateEntity()
        local t = e:AddTransform()
        local angle, r = rand() * 2 * math.pi, 20 + rand() * 280
        t:SetPosition(r * math.cos(angle), 0, r * math.sin(angle))
        t:SetRotation(rand() * 360)
        local p = e:AddPhysics()
        p:SetMass(1)
        p:SetCapsule(0.5, 1)
        p:CollidesWith(1 + 64 + 128)
        p:SetMotorVel(5, 0, 0)
    end
end
)LUA";

// Matches the 1 that MakeIsland writes for both sea and rock; ground is 0.
bool IsWall(uint8_t type)
{
    return type == 1;
}

// An island (the sea beyond radius 110 tiles is wall) with 3 x 3 rocks.
void MakeIsland(TileGrid& grid)
{
    grid.Resize(kGridSize, kGridSize);
    uint32_t seed = 7;
    std::vector<uint8_t> rock(kGridSize * kGridSize, 0);
    for (int i = 0; i < 400; ++i)
    {
        // Unsigned overflow wraps modulo 2^32, as the generator needs. A draw gives 20 to 235, so
        // a rock ends at 237 at most, inside the grid. From seed 7 the first state is 4029102,
        // whose upper half 61 gives x = 81; the next draw gives y = 98.
        seed = seed * 214013u + 2531011u;
        const uint32_t x = 20 + (seed >> 16) % 216;
        seed = seed * 214013u + 2531011u;
        const uint32_t y = 20 + (seed >> 16) % 216;
        // Rocks may overlap or reach into the sea; a flag set twice still makes one wall tile.
        for (uint32_t dy = 0; dy < 3; ++dy)
            for (uint32_t dx = 0; dx < 3; ++dx)
                rock[(y + dy) * kGridSize + x + dx] = 1;
    }
    for (uint32_t y = 0; y < kGridSize; ++y)
        for (uint32_t x = 0; x < kGridSize; ++x)
        {
            const float dx = static_cast<float>(x) - 128.0f, dy = static_cast<float>(y) - 128.0f;
            // The edge itself is land: on the row y = 128, x = 238 lies exactly 110 away and stays
            // ground, while x = 239 is sea.
            const bool sea = std::sqrt(dx * dx + dy * dy) > 110.0f;
            *grid.At(x, y) = Tile(sea || rock[y * kGridSize + x] ? 1 : 0, 0);
        }
}

struct BenchGame
{
    explicit BenchGame(bool walls)
    {
        // The script has to be on disk, and the folder registered as DEV, before StartPlaying runs
        // it.
        std::filesystem::create_directories(mRoot + "/scripts");
        std::ofstream(mRoot + "/scripts/main.lua") << kScript;
        // The pool is global and outlives each BenchGame, so a second game in the same process
        // reuses it.
        if (!sStringPool)
            sStringPool = new StringPool();
        InitializeTimerFrequency();
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mRoot, false);
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        mGame->StartPlaying();
        // The reset ran the script's Start, which made the bodies.
        Sim* sim = mGame->GetSimulation();
        mWorld = sim->GetComponentContext()->GetPhysicsWorld();
        if (walls)
        {
            MakeIsland(mGrid);
            mWorld->SetWallTileCollision(mGrid, &IsWall, PhysicsWorld::kWallGroup, 0.25f, false, false);
        }
        // One frame takes the new entities in, which wakes them and puts
        // their bodies in the world.
        mGame->Update(1.0f / 30.0f);
        // These are borrowed pointers, collected once after the entities are in. Step runs the
        // world and not the game's update, so the list is not gathered again.
        for (Component* c : *sim->GetEntityManager()->GetComponents<PhysicsComponent>())
            mBodies.push_back(static_cast<PhysicsComponent*>(c));
    }
    ~BenchGame()
    {
        // The borrowed pointers go first, then the game that owns what they point to, and the file
        // system only after the game that used it. The shutdown pairs with the constructor's
        // initialisation and lets the next BenchGame register its own.
        mBodies.clear();
        mGame.reset();
        ShutdownFileSystem();
        std::filesystem::remove_all(mRoot);
    }
    // The motors are set after the step, so the velocity they apply acts on the following one.
    void Step()
    {
        mWorld->Step(1.0f / 30.0f);
        for (PhysicsComponent* body : mBodies)
            body->ApplyMotor();
    }

    std::string mRoot = (std::filesystem::temp_directory_path() / "wl_physics_bench").string();
    NullServices mServices;
    std::unique_ptr<cWildlornGame> mGame;
    // Borrowed from the simulation, so it is valid only while mGame lives.
    PhysicsWorld* mWorld = nullptr;
    TileGrid mGrid;
    std::vector<PhysicsComponent*> mBodies;
};

// Returns the seconds for all the steps together; the caller divides. Building the game is left
// out, since it is already made.
double SecondsOf(BenchGame& game, int steps)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i)
        game.Step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StepOverWalls(benchmark::State& state)
{
    constexpr int kSteps = 30;
    double walls = 0.0, bare = 0.0;
    for (auto _ : state)
    {
        {
            // The inner scope destroys this game before the next is built. Both use the same
            // temporary folder and the same global file system, so they must not live at once.
            BenchGame withWalls(true);
            walls += SecondsOf(withWalls, kSteps);
            state.counters["bodies"] = static_cast<double>(withWalls.mBodies.size());
        }
        BenchGame ground(false);
        bare += SecondsOf(ground, kSteps);
    }
    // Two iterations of 30 steps make 60 runs, so a total of 0.12 s would be reported as 2 ms a
    // step.
    const double runs = static_cast<double>(state.iterations()) * kSteps;
    state.counters["step_ms"] = walls / runs * 1000.0;
    state.counters["bare_ground_step_ms"] = bare / runs * 1000.0;
    state.counters["ratio_vs_bare_ground"] = walls / bare;
}
// Each iteration also builds and tears down two games. The benchmark's own time column includes
// that, while the counters hold the steps alone.
BENCHMARK(BM_StepOverWalls)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BuildWalls(benchmark::State& state)
{
    TileGrid grid;
    MakeIsland(grid);
    double build = 0.0, collect = 0.0;
    size_t before = 0, after = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        std::vector<WallSegment> lists[PhysicsWorld::kWallLists];
        PhysicsWorld::CollectWallSegments(grid, &IsWall, false, 0.25f, lists);
        collect += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        before = 0;
        for (const std::vector<WallSegment>& list : lists)
            before += list.size();
        // This merge is outside both timings and serves the triangle count. Lists 0 to 3 are
        // merged; both totals run over all kWallLists lists, so a list beyond those would count
        // the same before and after.
        for (int i = 0; i < 4; ++i)
            PhysicsWorld::MergeWallSegments(lists[i], i);
        after = 0;
        for (const std::vector<WallSegment>& list : lists)
            after += list.size();
        // A new world each time means that no build has an earlier wall body to replace; its
        // construction is not timed.
        PhysicsWorld world(nullptr);
        start = std::chrono::steady_clock::now();
        world.SetWallTileCollision(grid, &IsWall, PhysicsWorld::kWallGroup, 0.25f, false, false);
        build += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["build_ms"] = build / n * 1000.0;
    state.counters["collect_only_ms"] = collect / n * 1000.0;
    state.counters["ratio_vs_collect"] = build / collect;
    // Each segment stands for two triangles, so 1000 segments count as 2000. The counts restart in
    // each iteration and are not divided by n.
    state.counters["triangles_unmerged"] = static_cast<double>(2 * before);
    state.counters["triangles_merged"] = static_cast<double>(2 * after);
}
BENCHMARK(BM_BuildWalls)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
