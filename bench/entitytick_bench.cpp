// The simulation's tick over many entities in a game on the GL renderer over
// the headless window, with the sample character: 1,000 and 10,000 entities
// each with a transform, a looping AnimState and a motorised physics sphere,
// then the same counts with a transform and an AnimState only. Each reports
// the tick's milliseconds and the nanoseconds per entity; "ratio" is the
// cost per entity against that of the 1,000 entities of the same kind
// measured just before in the same run (1 is as cheap per entity), and
// "allocs_per_tick" the engine's heap blocks (Lua's included) a tick takes.
#include "benchgame.h"
#include "benchsupport.h"

#include "simlib/sim.h"
#include "systemlib/memorymanager.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace
{
// Spawn(n, physics) puts n walking characters on a grid; Clear() retires them.
const char* const kScript = R"LUA(
local spawned = {}
function Start()
    TheSim:RegisterPrefab('hero', {{type = 'ANIM', file = 'anim/hero.zip'}}, {})
    TheSim:LoadPrefabs({'hero'})
    TheSim:SetCameraPos(0, 4, -16)
    TheSim:SetCameraDir(0, -0.2, 1)
end
function Spawn(n, physics)
    for i = 0, n - 1 do
        local e = TheSim:CreateEntity()
        local t = e:AddTransform()
        t:SetPosition((i % 100 - 49.5) * 0.8, 0, math.floor(i / 100) * 0.8)
        t:SetEightFaced()
        local a = e:AddAnimState()
        a:SetBank('hero')
        a:SetBuild('hero')
        a:SetScale(0.25, 0.25)
        a:PlayAnimation('walk', true)
        a:SetTime((i % 13) * 0.07)
        if physics then
            local p = e:AddPhysics()
            p:SetMass(1)
            p:SetSphere(0.3)
            p:SetMotorVel(0.5, 0, 0)
        end
        spawned[#spawned + 1] = e
    end
end
function Clear()
    for i = 1, #spawned do spawned[i]:Retire() end
    spawned = {}
end
)LUA";

struct BenchGame : bench::GLGame
{
    BenchGame() : GLGame(kScript)
    {
        MemoryManager::SetRawAllocatorForTesting(&bench::CountingAllocator);
        CopyBuildData("anim/hero.zip");
        if (!Start())
            return;
        mSim = mGame->GetSimulation();
    }
    bool Call(const char* function, int n = -1, bool physics = false)
    {
        lua_State* L = mSim->GetLuaState();
        lua_getglobal(L, function);
        int args = 0;
        if (n >= 0)
        {
            lua_pushinteger(L, n);
            lua_pushboolean(L, physics);
            args = 2;
        }
        if (lua_pcall(L, args, 0, 0) == 0)
            return true;
        lua_pop(L, 1);
        return false;
    }
    Sim* mSim = nullptr;
};

BenchGame& Game()
{
    static BenchGame* game = new BenchGame();
    return *game;
}

// Nanoseconds per entity of the last 1,000-entity run of each kind.
std::map<bool, double> sPerEntityAtThousand;

void BM_EntityTick(benchmark::State& state)
{
    BenchGame& game = Game();
    const int entities = static_cast<int>(state.range(0));
    const bool physics = state.range(1) != 0;
    const uint32_t before = game.mSim ? game.mSim->GetNumEntities() : 0;
    if (!game.mSim || !game.Call("Spawn", entities, physics))
        return state.SkipWithError("the game did not start or could not spawn (build the sample data)");
    // Two frames take the entities in and wake them.
    game.mGame->Update(Sim::kTickLength);
    game.mGame->Update(Sim::kTickLength);
    double seconds = 0;
    const uint64_t allocations = bench::sAllocations.load();
    for (auto _ : state)
        seconds += bench::Seconds([&] { game.mSim->Update(Sim::kTickLength); });
    const uint64_t allocated = bench::sAllocations.load() - allocations;
    // The next run starts on an empty world: removed entities are gone only
    // once the frames after their removal have purged them.
    game.Call("Clear");
    for (int i = 0; i < 600 && game.mSim->GetNumEntities() > before; ++i)
        game.mGame->Update(Sim::kTickLength);
    const double ticks = static_cast<double>(state.iterations());
    const double perEntity = seconds / ticks / entities * 1e9;
    if (entities == 1000)
        sPerEntityAtThousand[physics] = perEntity;
    const double atThousand = sPerEntityAtThousand.count(physics) ? sPerEntityAtThousand[physics] : perEntity;
    state.counters["tick_ms"] = seconds / ticks * 1e3;
    state.counters["ns_per_entity"] = perEntity;
    state.counters["ratio"] = perEntity / atThousand;
    state.counters["allocs_per_tick"] = static_cast<double>(allocated) / ticks;
}
BENCHMARK(BM_EntityTick)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->ArgNames({"entities", "physics"})
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
