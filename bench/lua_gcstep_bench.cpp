// The engine's budgeted collector beside stock Lua 5.1.5's incremental one,
// built from the same source without the engine's changes and loaded as a
// module, on the same heaps in the same run. Every benchmark prints the
// engine's figure, stock's, and their ratio (engine / stock):
//
//   CycleThroughput  1 ms steps on a 13 MB heap while scripts make 500 small
//                    tables of garbage between steps: cycles finished per
//                    second of collector time (of the median cycle).
//   Reclaim          1 ms steps on the same heap after scripts have made 26 MB
//                    of garbage, until the cycle that frees it ends: memory
//                    reclaimed per second of collector time.
//   FullCycle        one whole cycle in a single unbounded step, from the
//                    start of a cycle, on the same heap with fresh garbage.
//   LargeHeapSteps   1,000 steps on a 200 MB heap: the 99th percentile and the
//                    longest ordinary step, and the longest step that ran the
//                    atomic phase.
//   AtomicWithWrites the step that runs the atomic phase (median of three) on a
//                    heap of 64 MB of live tables when scripts write into 500
//                    of them between steps.
//
// A stock step does a fixed amount of work, not a timed one, so its size is
// calibrated on each heap first: one whole cycle in small steps gives the
// time a kilobyte of step work takes, and the size is chosen so that the
// average step takes the engine's budget. The mean step of both is printed.

#include "lua.hpp"
#include "lengine.h"

#include "largeheap.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

constexpr float kBudget = 0.001f;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The entry points of one interpreter: the engine's, linked in, or stock's,
// looked up in the module.
struct Interpreter
{
    bool stock = false;
    lua_State* (*newstate)() = nullptr;
    void (*openlibs)(lua_State*) = nullptr;
    int (*loadstring)(lua_State*, const char*) = nullptr;
    int (*pcall)(lua_State*, int, int, int) = nullptr;
    const char* (*tolstring)(lua_State*, int, size_t*) = nullptr;
    void (*settop)(lua_State*, int) = nullptr;
    int (*gc)(lua_State*, int, int) = nullptr;
    void (*close)(lua_State*) = nullptr;
    int (*gcstate)(lua_State*) = nullptr;
};

const Interpreter& Engine()
{
    static const Interpreter engine{false,          &luaL_newstate, &luaL_openlibs, &luaL_loadstring, &lua_pcall,
                                    &lua_tolstring, &lua_settop,    &lua_gc,        &lua_close,       &lua_gcstate};
    return engine;
}

// Null members when the module cannot be loaded.
const Interpreter& Stock()
{
    static const Interpreter stock = [] {
        Interpreter s;
        void* module = dlopen(WL_STOCK_LUA_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return s;
        auto find = [module](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(module, name));
        };
        s.stock = true;
        find(s.newstate, "luaL_newstate");
        find(s.openlibs, "luaL_openlibs");
        find(s.loadstring, "luaL_loadstring");
        find(s.pcall, "lua_pcall");
        find(s.tolstring, "lua_tolstring");
        find(s.settop, "lua_settop");
        find(s.gc, "lua_gc");
        find(s.close, "lua_close");
        find(s.gcstate, "wl_stock_gcstate");
        if (!s.gcstate)
            s.newstate = nullptr;
        return s;
    }();
    return stock;
}

// A script heap of one interpreter whose collector advances only in the
// steps taken here.
class Heap
{
public:
    Heap(const Interpreter& lua, int groups) : mLua(lua)
    {
        mL = lua.newstate();
        lua.openlibs(mL);
        if (lua.stock)
            lua.gc(mL, LUA_GCSTOP, 0);
        Run(LargeHeapScript(groups));
    }
    ~Heap() { mLua.close(mL); }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // Runs a chunk; the first error is kept in mError.
    void Run(const std::string& code)
    {
        if (mLua.loadstring(mL, code.c_str()) != 0 || mLua.pcall(mL, 0, 0, 0) != 0)
        {
            const char* text = mLua.tolstring(mL, -1, nullptr);
            if (mError.empty())
                mError = text ? text : "(error)";
        }
        mLua.settop(mL, 0);
    }

    // One step of about the budget; true when it ended a cycle.
    bool Step()
    {
        if (!mLua.stock)
            return lua_gcbudgetstep(mL, kBudget) == 1;
        bool ended = mLua.gc(mL, LUA_GCSTEP, mStepKb) == 1;
        mLua.gc(mL, LUA_GCSTOP, 0); // no steps from the scripts' allocations
        return ended;
    }

    // One whole cycle in a single step, from wherever the collector is.
    void WholeCycle()
    {
        if (!mLua.stock)
            lua_gcbudgetstep(mL, 1e9f);
        else
        {
            mLua.gc(mL, LUA_GCSTEP, 1 << 22);
            mLua.gc(mL, LUA_GCSTOP, 0);
        }
    }

    void FinishCycle()
    {
        while (!Step())
        {
        }
    }

    // Sizes stock steps so that one takes about the budget on average: one
    // whole cycle in small steps gives the time a kilobyte of work takes.
    // Leaves the collector at the start of a cycle.
    void Calibrate()
    {
        if (!mLua.stock)
            return;
        FinishCycle();
        constexpr int kSmallKb = 64;
        mStepKb = kSmallKb;
        double seconds = 0;
        long steps = 0;
        for (bool ended = false; !ended; ++steps)
        {
            auto start = Clock::now();
            ended = Step();
            seconds += SecondsSince(start);
        }
        mStepKb = std::max(1, static_cast<int>(kBudget / (seconds / static_cast<double>(steps * kSmallKb))));
    }

    double Bytes() { return mLua.gc(mL, LUA_GCCOUNT, 0) * 1024.0 + mLua.gc(mL, LUA_GCCOUNTB, 0); }
    int State() { return mLua.gcstate(mL); }
    const std::string& Error() const { return mError; }

private:
    const Interpreter& mLua;
    lua_State* mL = nullptr;
    int mStepKb = 0;
    std::string mError;
};

bool Fail(benchmark::State& state, const Heap& heap)
{
    if (heap.Error().empty())
        return false;
    state.SkipWithError(heap.Error().c_str());
    return true;
}

bool StockMissing(benchmark::State& state)
{
    if (Stock().newstate)
        return false;
    state.SkipWithError("the stock interpreter module " WL_STOCK_LUA_MODULE " does not load");
    return true;
}

// Which heap goes first in a round of interleaved measurements: each in turn,
// so that neither always meets the machine as the other left it.
std::array<int, 2> Order(int round)
{
    return round % 2 ? std::array<int, 2>{1, 0} : std::array<int, 2>{0, 1};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double Percentile99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() * 99 / 100];
}

double Mean(const std::vector<double>& values)
{
    return values.empty() ? 0.0
                          : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// Steps taken with scripts running between them; the atomic phase's steps
// are told apart by the collector's state before and after.
struct StepLog
{
    std::vector<double> plain;
    std::vector<double> atomic;
    std::vector<double> cycleSeconds; // collector time of each whole cycle
    int cycles = 0;
    double seconds = 0;
    double reclaimed = 0;
    double thisCycle = -1; // below 0 until the first cycle starts

    void Step(Heap& heap)
    {
        const int before = heap.State();
        const double bytes = heap.Bytes();
        auto start = Clock::now();
        const bool ended = heap.Step();
        const double took = SecondsSince(start);
        cycles += ended;
        seconds += took;
        reclaimed += std::max(0.0, bytes - heap.Bytes());
        (before == 1 && heap.State() != 1 ? atomic : plain).push_back(took);
        if (thisCycle >= 0)
            thisCycle += took;
        if (ended)
        {
            if (thisCycle >= 0)
                cycleSeconds.push_back(thisCycle);
            thisCycle = 0;
        }
    }
    std::vector<double> All() const
    {
        std::vector<double> all = plain;
        all.insert(all.end(), atomic.begin(), atomic.end());
        return all;
    }
};

const char* kGarbageFrame = "for i = 1, 500 do local t = { i, i } end";
// Garbage in groups of 1,000 small tables, as the heaps hold it.
const char* kGarbage26Mb = "local garbage = {} for g = 1, 124 do local d = {} for i = 1, 1000 do d[i] = { i, i } end "
                           "garbage[g] = d end";
const char* kGarbage6Mb = "local garbage = {} for g = 1, 31 do local d = {} for i = 1, 1000 do d[i] = { i, i } end "
                          "garbage[g] = d end";

} // namespace

static void BM_CycleThroughput(benchmark::State& state)
{
    if (StockMissing(state))
        return;
    Heap engine(Engine(), kSmallHeapGroups);
    Heap stock(Stock(), kSmallHeapGroups);
    Heap* heaps[2] = {&engine, &stock};
    stock.Calibrate();
    if (Fail(state, engine) || Fail(state, stock))
        return;
    StepLog logs[2];
    for (auto _ : state)
    {
        // Interleaved blocks, so that both see the same machine. Each whole
        // cycle's collector time is kept; the figures use the median cycle,
        // so a moment of load on the machine does not decide them.
        for (int block = 0; block < 180; ++block)
            for (int which : Order(block))
                for (int frame = 0; frame < 10; ++frame)
                {
                    heaps[which]->Run(kGarbageFrame);
                    logs[which].Step(*heaps[which]);
                }
    }
    if (Fail(state, engine) || Fail(state, stock))
        return;
    const double engineRate = 1.0 / Median(logs[0].cycleSeconds);
    const double stockRate = 1.0 / Median(logs[1].cycleSeconds);
    state.counters["cycles_per_s"] = engineRate;
    state.counters["stock_cycles_per_s"] = stockRate;
    state.counters["throughput_x"] = engineRate / stockRate;
    state.counters["heap_mb"] = engine.Bytes() / (1 << 20);
    state.counters["stock_heap_mb"] = stock.Bytes() / (1 << 20);
    state.counters["mean_step_ms"] = Mean(logs[0].All()) * 1e3;
    state.counters["stock_mean_step_ms"] = Mean(logs[1].All()) * 1e3;
}
BENCHMARK(BM_CycleThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_Reclaim(benchmark::State& state)
{
    if (StockMissing(state))
        return;
    Heap engine(Engine(), kSmallHeapGroups);
    Heap stock(Stock(), kSmallHeapGroups);
    Heap* heaps[2] = {&engine, &stock};
    stock.Calibrate();
    StepLog logs[2];
    std::vector<double> ratios;
    for (Heap* heap : {&engine, &stock})
        heap->FinishCycle(); // every round starts at a cycle's start
    for (auto _ : state)
    {
        for (int round = 0; round < 7; ++round)
        {
            double rates[2];
            for (int which : Order(round))
            {
                Heap* heap = heaps[which];
                heap->Run(kGarbage26Mb);
                StepLog& log = logs[which];
                const int cycles = log.cycles;
                const double seconds = log.seconds;
                const double reclaimed = log.reclaimed;
                while (log.cycles == cycles)
                    log.Step(*heap);
                rates[which] = (log.reclaimed - reclaimed) / (log.seconds - seconds);
            }
            ratios.push_back(rates[0] / rates[1]);
        }
    }
    if (Fail(state, engine) || Fail(state, stock))
        return;
    state.counters["reclaim_MB_per_s"] = logs[0].reclaimed / logs[0].seconds / (1 << 20);
    state.counters["stock_reclaim_MB_per_s"] = logs[1].reclaimed / logs[1].seconds / (1 << 20);
    state.counters["reclaim_x"] = Median(ratios);
    state.counters["mean_step_ms"] = Mean(logs[0].All()) * 1e3;
    state.counters["stock_mean_step_ms"] = Mean(logs[1].All()) * 1e3;
}
BENCHMARK(BM_Reclaim)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_FullCycle(benchmark::State& state)
{
    if (StockMissing(state))
        return;
    Heap engine(Engine(), kSmallHeapGroups);
    Heap stock(Stock(), kSmallHeapGroups);
    Heap* heaps[2] = {&engine, &stock};
    std::vector<double> times[2];
    std::vector<double> ratios;
    for (Heap* heap : {&engine, &stock})
        heap->WholeCycle(); // both start the measured cycles at a cycle's start
    for (auto _ : state)
    {
        for (int round = 0; round < 9; ++round)
        {
            for (int which : Order(round))
            {
                heaps[which]->Run(kGarbage6Mb);
                auto start = Clock::now();
                heaps[which]->WholeCycle();
                times[which].push_back(SecondsSince(start));
            }
            ratios.push_back(times[0].back() / times[1].back());
        }
    }
    if (Fail(state, engine) || Fail(state, stock))
        return;
    state.counters["cycle_ms"] = Median(times[0]) * 1e3;
    state.counters["stock_cycle_ms"] = Median(times[1]) * 1e3;
    state.counters["cost_x"] = Median(ratios);
}
BENCHMARK(BM_FullCycle)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_LargeHeapSteps(benchmark::State& state)
{
    if (StockMissing(state))
        return;
    StepLog logs[2];
    for (auto _ : state)
    {
        int which = 0;
        for (const Interpreter* lua : {&Engine(), &Stock()})
        {
            Heap heap(*lua, kLargeHeapGroups);
            if (lua->stock)
            {
                // Calibration collects the garbage: make it again, so that the
                // measured steps start a fresh cycle on the same heap.
                heap.Calibrate();
                heap.Run("local garbage = {} for g = 1, 930 do local d = {} for i = 1, 1000 do d[i] = { i, i } end "
                         "garbage[g] = d end");
            }
            if (Fail(state, heap))
                return;
            state.counters[lua->stock ? "stock_heap_mb" : "heap_mb"] = heap.Bytes() / (1 << 20);
            for (int i = 0; i < 1000; ++i)
                logs[which].Step(heap);
            ++which;
        }
    }
    state.counters["p99_ms"] = Percentile99(logs[0].plain) * 1e3;
    state.counters["max_ms"] = *std::max_element(logs[0].plain.begin(), logs[0].plain.end()) * 1e3;
    state.counters["atomic_step_max_ms"] =
        logs[0].atomic.empty() ? 0.0 : *std::max_element(logs[0].atomic.begin(), logs[0].atomic.end()) * 1e3;
    state.counters["stock_p99_ms"] = Percentile99(logs[1].plain) * 1e3;
    state.counters["stock_max_ms"] = *std::max_element(logs[1].plain.begin(), logs[1].plain.end()) * 1e3;
    state.counters["stock_atomic_step_max_ms"] =
        logs[1].atomic.empty() ? 0.0 : *std::max_element(logs[1].atomic.begin(), logs[1].atomic.end()) * 1e3;
    state.counters["cycles"] = logs[0].cycles;
    state.counters["stock_cycles"] = logs[1].cycles;
}
BENCHMARK(BM_LargeHeapSteps)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_AtomicWithWrites(benchmark::State& state)
{
    if (StockMissing(state))
        return;
    // 500 live tables written per frame, spread over the heap: each one
    // that was already marked goes back to gray (the value written is a
    // table: only collectable values meet the write barrier).
    const std::string writes = "cursor = cursor or 0 local mark = {}\n"
                               "for n = 1, 500 do\n"
                               "  cursor = (cursor + 7919) % " +
                               std::to_string(kMediumHeapGroups * 1000) +
                               "\n"
                               "  keep[math.floor(cursor / 1000) + 1][cursor % 1000 + 1][1] = mark\n"
                               "end\n";
    StepLog logs[2];
    for (auto _ : state)
    {
        int which = 0;
        for (const Interpreter* lua : {&Engine(), &Stock()})
        {
            Heap heap(*lua, kMediumHeapGroups);
            heap.WholeCycle(); // only the live half remains
            heap.Calibrate();
            state.counters[lua->stock ? "stock_heap_mb" : "heap_mb"] = heap.Bytes() / (1 << 20);
            StepLog& log = logs[which++];
            for (int frame = 0; frame < 20000 && log.atomic.size() < 3; ++frame)
            {
                heap.Run(writes);
                log.Step(heap);
            }
            if (Fail(state, heap))
                return;
        }
    }
    const double engineMs = Median(logs[0].atomic) * 1e3;
    const double stockMs = Median(logs[1].atomic) * 1e3;
    state.counters["atomic_step_ms"] = engineMs;
    state.counters["stock_atomic_step_ms"] = stockMs;
    state.counters["atomic_step_x"] = engineMs / stockMs;
    state.counters["p99_ms"] = Percentile99(logs[0].plain) * 1e3;
}
BENCHMARK(BM_AtomicWithWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
