// The cost of a typical script-class method call beside a bare Lua C-function
// call: each iteration runs a script loop of 1,000 calls, and the counter
// ns_per_call is the loop's time per call (an empty loop is listed for the
// loop's own share).

#include "game/wildlornsim.h"
#include "systemlib/hashedstring.h"
#include "systemlib/linux/localfilesystem.h"
#include "systemlib/timer.h"
#include "systemlib/vornfile.h"

#include "lua.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>

namespace
{
constexpr int kCallsPerLoop = 1000;

const char* const kScript = R"LUA(
local e
function Start()
    e = TheSim:CreateEntity()
    e:AddTag("fire") e:AddTag("warm") e:AddTag("camp")
end
function EmptyLoop(n) for i = 1, n do end end
function BareLoop(n) local f = noop for i = 1, n do f(e) end end
function GetGUIDLoop(n) for i = 1, n do e:GetGUID() end end
function HasTagLoop(n) for i = 1, n do e:HasTag("camp") end end
function GetStepLoop(n) for i = 1, n do TheSim:GetStep() end end
)LUA";

int Noop(lua_State*)
{
    return 0;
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
        mSim = new WildlornSim(nullptr);
        mSim->Reset();
        lua_register(mSim->GetLuaState(), "noop", &Noop);
    }
    ~BenchSim()
    {
        delete mSim;
        ShutdownFileSystem();
        std::filesystem::remove_all(mRoot);
    }
    std::string mRoot = (std::filesystem::temp_directory_path() / "wl_scriptcall_bench").string();
    WildlornSim* mSim = nullptr;
};

BenchSim& GetBenchSim()
{
    static BenchSim sBench;
    return sBench;
}

void RunLoop(benchmark::State& state, const char* function)
{
    lua_State* L = GetBenchSim().mSim->GetLuaState();
    Timer timer;
    for (auto _ : state)
    {
        lua_getglobal(L, function);
        lua_pushinteger(L, kCallsPerLoop);
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
    }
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
BENCHMARK(BM_EmptyLoop);
BENCHMARK(BM_BareCFunction);
BENCHMARK(BM_EntityGetGUID);
BENCHMARK(BM_EntityHasTag);
BENCHMARK(BM_SimGetStep);
} // namespace

BENCHMARK_MAIN();
