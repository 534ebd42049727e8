// The cost of a script-class method call beside two baselines measured in the
// same run: a bare Lua C-function call, and the floor of a method call on a
// userdata (obj:Method() reaching an empty C function through the object's
// metatable, with no class check at all).
//
// Each loop runs 1,000 calls in a script. BM_MethodCallRatios runs every loop
// once per round, interleaved, and reports the median time per call of each,
// less the median of an empty loop of the same length, with the ratios of the
// method calls to both baselines. The single-loop benchmarks beside it give
// each loop's own time per call, loop included.

#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "support/nullservices.h"
#include "systemlib/hashedstring.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/timer.h"
#include "systemlib/vornfile.h"

#include "lua.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
constexpr int kCallsPerLoop = 1000;

const char* const kScript = R"LUA(
local e
function Start()
    e = TheSim:CreateEntity()
    e:AddTag("fire") e:AddTag("warm") e:AddTag("camp")
end
-- Every loop keeps its callee and object in locals, as the floor's does.
function EmptyLoop(n) local o = e for i = 1, n do end end
function BareLoop(n) local f, o = noop, e for i = 1, n do f(o) end end
function FloorLoop(n) local o = floorobject for i = 1, n do o:Method() end end
function GetGUIDLoop(n) local o = e for i = 1, n do o:GetGUID() end end
function IsValidLoop(n) local o = e for i = 1, n do o:IsValid() end end
function HasTagLoop(n) local o = e for i = 1, n do o:HasTag("camp") end end
function GetStepLoop(n) local o = TheSim for i = 1, n do o:GetStep() end end
)LUA";

int Noop(lua_State*)
{
    return 0;
}

// The global `floorobject`: a userdata whose metatable's __index table holds
// Method = an empty C function.
void PushFloorObject(lua_State* L)
{
    lua_newuserdata(L, sizeof(void*));
    lua_newtable(L); // metatable
    lua_newtable(L); // methods
    lua_pushcfunction(L, &Noop);
    lua_setfield(L, -2, "Method");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "floorobject");
}

// One simulation over a temporary data folder for the whole run.
struct BenchSim
{
    BenchSim()
    {
        std::filesystem::create_directories(mRoot + "/scripts");
        std::ofstream(mRoot + "/scripts/main.lua") << kScript;
        if (!sStringPool)
            sStringPool = new StringPool();
        InitializeTimerFrequency();
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mRoot, false);
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        mSim = new WildlornSim(*mGame);
        mSim->Reset();
        lua_register(mSim->GetLuaState(), "noop", &Noop);
        PushFloorObject(mSim->GetLuaState());
    }
    ~BenchSim()
    {
        delete mSim;
        mGame.reset();
        ShutdownFileSystem();
        std::filesystem::remove_all(mRoot);
    }
    std::string mRoot = (std::filesystem::temp_directory_path() / "wl_scriptcall_bench").string();
    NullServices mServices;
    std::unique_ptr<cWildlornGame> mGame;
    WildlornSim* mSim = nullptr;
};

BenchSim& GetBenchSim()
{
    static BenchSim sBench;
    return sBench;
}

// Runs one loop of kCallsPerLoop calls; false (with the error skipped into
// the state) when the script failed.
bool RunOnce(benchmark::State& state, lua_State* L, const char* function)
{
    lua_getglobal(L, function);
    lua_pushinteger(L, kCallsPerLoop);
    if (lua_pcall(L, 1, 0, 0) == 0)
        return true;
    state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
}

void RunLoop(benchmark::State& state, const char* function)
{
    lua_State* L = GetBenchSim().mSim->GetLuaState();
    Timer timer;
    for (auto _ : state)
        if (!RunOnce(state, L, function))
            break;
    const double calls = static_cast<double>(state.iterations()) * kCallsPerLoop;
    state.counters["ns_per_call"] = calls > 0 ? timer.GetElapsedSeconds() * 1e9 / calls : 0.0;
}

void BM_EmptyLoop(benchmark::State& state)
{
    RunLoop(state, "EmptyLoop");
}
void BM_BareCFunction(benchmark::State& state)
{
    RunLoop(state, "BareLoop");
}
void BM_MethodCallFloor(benchmark::State& state)
{
    RunLoop(state, "FloorLoop");
}
void BM_EntityGetGUID(benchmark::State& state)
{
    RunLoop(state, "GetGUIDLoop");
}
void BM_EntityHasTag(benchmark::State& state)
{
    RunLoop(state, "HasTagLoop");
}
void BM_SimGetStep(benchmark::State& state)
{
    RunLoop(state, "GetStepLoop");
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Every loop once per round, in turn, so a change in the machine's load
// touches all of them alike; the figures are medians over the rounds.
void BM_MethodCallRatios(benchmark::State& state)
{
    lua_State* L = GetBenchSim().mSim->GetLuaState();
    struct Loop
    {
        const char* function;
        const char* counter;
        std::vector<double> ns;
    };
    Loop loops[] = {{"EmptyLoop", "", {}},
                    {"BareLoop", "bare_ns", {}},
                    {"FloorLoop", "floor_ns", {}},
                    {"GetGUIDLoop", "GetGUID_ns", {}},
                    {"IsValidLoop", "IsValid_ns", {}},
                    {"GetStepLoop", "GetStep_ns", {}}};
    for (auto _ : state)
    {
        for (Loop& loop : loops)
        {
            const auto start = std::chrono::steady_clock::now();
            if (!RunOnce(state, L, loop.function))
                return;
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            loop.ns.push_back(took.count() / kCallsPerLoop);
        }
    }
    const double empty = Median(loops[0].ns);
    double perCall[6] = {};
    for (int i = 1; i < 6; ++i)
    {
        perCall[i] = Median(loops[i].ns) - empty;
        state.counters[loops[i].counter] = perCall[i];
    }
    const double bare = perCall[1], floor = perCall[2];
    state.counters["floor_vs_bare"] = floor / bare;
    state.counters["GetGUID_vs_bare"] = perCall[3] / bare;
    state.counters["GetGUID_vs_floor"] = perCall[3] / floor;
    state.counters["IsValid_vs_floor"] = perCall[4] / floor;
    state.counters["GetStep_vs_floor"] = perCall[5] / floor;
}

BENCHMARK(BM_EmptyLoop);
BENCHMARK(BM_BareCFunction);
BENCHMARK(BM_MethodCallFloor);
BENCHMARK(BM_EntityGetGUID);
BENCHMARK(BM_EntityHasTag);
BENCHMARK(BM_SimGetStep);
BENCHMARK(BM_MethodCallRatios)->Iterations(2000);
} // namespace

BENCHMARK_MAIN();
