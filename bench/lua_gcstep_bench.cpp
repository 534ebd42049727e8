// The budgeted collector step on a large heap: a script heap of about 200 MB
// of small tables, half of it garbage, stepped 1,000 times at a 0.001 s
// budget. Reports the 99th percentile and the longest step, with the steps
// that ran the atomic phase (which runs whole) counted apart.

#include "lua.hpp"
#include "lengine.h"

#include "largeheap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

static void BM_BudgetedStepOnLargeHeap(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, kLargeHeapScript) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    state.counters["heap_mb"] = lua_gc(L, LUA_GCCOUNT, 0) / 1024.0;

    std::vector<double> plain;
    std::vector<double> atomic;
    int cycles = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
        {
            int before = lua_gcstate(L);
            auto start = std::chrono::steady_clock::now();
            cycles += lua_gcbudgetstep(L, 0.001f) == 1;
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (before == 1 && lua_gcstate(L) != 1 ? atomic : plain).push_back(took);
        }
    }
    // Beside stock Lua's run of the same heap (lua_stock_gcstep_bench).
    ReportStepTimes(state, std::move(plain), atomic, cycles);
    lua_close(L);
}
BENCHMARK(BM_BudgetedStepOnLargeHeap)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
