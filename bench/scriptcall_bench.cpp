// The cost of one call into a script through the engine's named-call path
// (error handler from the registry, call name, stack restored), beside a bare
// lua_pcall of the same function.

#include "scriptlib/scripthost.h"

#include "lua.hpp"

#include <benchmark/benchmark.h>

namespace
{

const char* kScript = "count = 0\nfunction Update(dt) count = count + dt end\n";

void BM_NamedCallLua(benchmark::State& state)
{
    ScriptHost host;
    host.StartLua(ScriptHostSettings{});
    lua_State* L = host.GetState();
    luaL_dostring(L, kScript);
    host.SetErrorHandlerRef(host.TakeGlobalRef("_TRACEBACK"));
    int update = host.TakeGlobalRef("Update");
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, update);
        lua_pushnumber(L, 0.033333335);
        host.SetLuaCallName("luaUpdate");
        benchmark::DoNotOptimize(host.CallLua(1, 0));
    }
}
BENCHMARK(BM_NamedCallLua);

void BM_BarePcall(benchmark::State& state)
{
    ScriptHost host;
    host.StartLua(ScriptHostSettings{});
    lua_State* L = host.GetState();
    luaL_dostring(L, kScript);
    int update = host.TakeGlobalRef("Update");
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, update);
        lua_pushnumber(L, 0.033333335);
        benchmark::DoNotOptimize(lua_pcall(L, 1, 0, 0));
    }
}
BENCHMARK(BM_BarePcall);

} // namespace

BENCHMARK_MAIN();
