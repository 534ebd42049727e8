// Stock Lua 5.1's own incremental collector on the heap of the engine's
// budgeted-step benchmark (lua_gcstep_bench): about 200 MB of small tables,
// half of it garbage, stepped 1,000 times with lua_gc(LUA_GCSTEP, n).
//
// A stock step does a fixed amount of work, not a timed one, so n (the step
// size in kilobytes) is first calibrated on this heap: one whole cycle in
// small steps gives the time a kilobyte of step work takes, and n is chosen
// so that the average step takes the engine's 0.001 s budget. The garbage is
// then made again and the measured steps start a fresh cycle, as the
// engine's do.
// Reports the 99th percentile and the longest step, with the steps that ran
// the atomic phase counted apart, as the engine's benchmark does.
//
// The stock API cannot tell the collector's phase, so a weak-valued probe
// holding one unreachable table marks it: the atomic phase clears weak
// entries, so the step after which the probe is empty ran it.

#include <lua.hpp>

#include "../largeheap.h"

#include <benchmark/benchmark.h>
#include <string>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace
{

constexpr double kBudget = 0.001;

// Puts a fresh unreachable table in the probe. Made after the atomic phase,
// it is of the current white and lives until the next cycle's atomic phase.
void ArmProbe(lua_State* L, int probe)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, probe);
    lua_newtable(L);
    lua_rawseti(L, -2, 1);
    lua_pop(L, 1);
}

bool ProbeCleared(lua_State* L, int probe)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, probe);
    lua_rawgeti(L, -1, 1);
    bool cleared = lua_isnil(L, -1);
    lua_pop(L, 2);
    return cleared;
}

double TimedStep(lua_State* L, int kb, int* finished)
{
    auto start = std::chrono::steady_clock::now();
    *finished = lua_gc(L, LUA_GCSTEP, kb);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

static void BM_StockIncrementalStepOnLargeHeap(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Built with the collector stopped, as the engine's heap is built with no
    // collector steps: both series start a fresh cycle on the same heap.
    lua_gc(L, LUA_GCSTOP, 0);
    // The weak-valued probe returned last marks the atomic phase.
    const std::string build = std::string(kLargeHeapScript) + "return setmetatable({}, { __mode = 'v' })\n";
    if (luaL_dostring(L, build.c_str()) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    int probe = luaL_ref(L, LUA_REGISTRYINDEX);
    state.counters["heap_mb"] = lua_gc(L, LUA_GCCOUNT, 0) / 1024.0;

    constexpr int kCalibrationKb = 64;
    double cycleSeconds = 0;
    long calibrationSteps = 0;
    for (int finished = 0; !finished; ++calibrationSteps)
        cycleSeconds += TimedStep(L, kCalibrationKb, &finished);
    int kb = std::max(1, static_cast<int>(kBudget / (cycleSeconds / (calibrationSteps * kCalibrationKb))));
    state.counters["step_kb"] = kb;

    lua_gc(L, LUA_GCSTOP, 0);
    if (luaL_dostring(L, "local garbage = {}\n"
                          "for g = 1, 930 do local d = {} for i = 1, 1000 do d[i] = { i, i } end garbage[g] = d end") != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    ArmProbe(L, probe);

    std::vector<double> plain;
    std::vector<double> atomic;
    int cycles = 0;
    int finished = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
        {
            double took = TimedStep(L, kb, &finished);
            cycles += finished;
            bool ranAtomic = ProbeCleared(L, probe);
            (ranAtomic ? atomic : plain).push_back(took);
            if (ranAtomic)
                ArmProbe(L, probe);
        }
    }
    ReportStepTimes(state, std::move(plain), atomic, cycles);
    lua_close(L);
}
BENCHMARK(BM_StockIncrementalStepOnLargeHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
