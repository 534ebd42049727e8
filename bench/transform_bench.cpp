// The transforms' costs, each beside a baseline measured in the same run.
//
// BM_TransformCallRatios: script calls on one Transform object within a step
// (GetWorldPosition, SetRotation, SetPosition), less an empty loop, beside a
// bare Lua C-function call; with the C++ allocations, the Lua memory growth
// and the entity lookups (re-resolves of the object) the calls caused.
// BM_SubtreeMove: SetPosition on a root with 1,000 descendants, beside
// SetPosition on a root alone. BM_DisplayReset: display event 1 over 1,000
// UI transforms, beside 1,000 direct recomputes of the same transforms.

#include "game/components/transform.h"
#include "game/components/transform_lua.h"
#include "game/components/ui/uitransform.h"
#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "simlib/entitymanager.h"
#include "systemlib/eventdispatcher.h"
#include "support/nullservices.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/memorymanager.h"
#include "systemlib/timer.h"
#include "systemlib/vornfile.h"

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
// Every block the engine's operator new takes, counted.
std::atomic<uint64_t> sNews{0};
// Stands in for the raw allocator once BenchSim installs it. The count only grows here, so a
// caller wanting the cost of a stretch of code reads sNews before and after it and takes the
// difference.
void* CountingAllocator(size_t size)
{
    // Relaxed order is enough: the counter publishes no other data, and only its total is read.
    sNews.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
} // namespace

namespace
{
constexpr int kCallsPerLoop = 1000;

// Start leaves three globals for the loops below: t, the lone transform without children, and rt,
// whose entity has 100 + 100 * 9 = 1,000 descendants. The panel and its 999 widgets make 1,000 UI
// transforms, 333 of them with scale mode 2. The loops on t copy it into a local first, so the
// global lookup is paid once per run and not once per call.
const char* const kScript = R"LUA(
function Start()
    local e = TheSim:CreateEntity()
    t = e:AddTransform()
    t:SetEightFaced()
    lone = TheSim:CreateEntity():AddTransform()
    local root = TheSim:CreateEntity()
    rt = root:AddTransform()
    -- 1,000 descendants: 100 children of the root, each with 9 children.
    for i = 1, 100 do
        local c = TheSim:CreateEntity() c:SetParent(root) c:AddTransform():SetPosition(i, 0, 0)
        for j = 1, 9 do
            local g = TheSim:CreateEntity() g:SetParent(c) g:AddTransform():SetPosition(0, j, 0)
        end
    end
    local panel = TheSim:CreateEntity()
    local p = panel:AddUITransform() p:SetHAnchor(0) p:SetVAnchor(0)
    for i = 1, 999 do
        local w = TheSim:CreateEntity() w:SetParent(panel)
        local u = w:AddUITransform() u:SetPosition(i, i, 0)
        if i % 3 == 0 then u:SetScaleMode(2) end
    end
end
function EmptyLoop(n) local o = t for i = 1, n do end end
function BareLoop(n) local f, o = noop, t for i = 1, n do f(o) end end
function GetWorldPositionLoop(n) local o = t for i = 1, n do o:GetWorldPosition() end end
function SetRotationLoop(n) local o = t for i = 1, n do o:SetRotation(i) end end
function SetPositionLoop(n) local o = t for i = 1, n do o:SetPosition(i, 0, i) end end
function MoveLone(n) for i = 1, n do lone:SetPosition(i, 0, 0) end end
function MoveRoot(n) for i = 1, n do rt:SetPosition(i, 0, 0) end end
)LUA";

// Returning 0 tells Lua that there are no results, and the argument is left unread, so BareLoop
// times little beyond the call itself.
int Noop(lua_State*)
{
    return 0;
}

// Owns the running game that the benchmarks share. The constructor's order matters: main.lua is on
// disk and its folder registered before the game is created and started. mServices is declared
// before mGame, so it is built first and destroyed last.
struct BenchSim
{
    BenchSim()
    {
        std::filesystem::create_directories(mRoot + "/scripts");
        std::ofstream(mRoot + "/scripts/main.lua") << kScript;
        // A pool that already exists is kept, since replacing it would drop the strings it holds.
        if (!sStringPool)
            sStringPool = new StringPool();
        MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
        InitializeTimerFrequency();
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mRoot, false);
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        mGame->StartPlaying();
        mSim = mGame->GetSimulation();
        L = mSim->GetLuaState();
        // BareLoop looks noop up as a global when it runs, so it must be registered before the
        // first timed call.
        lua_register(L, "noop", &Noop);
        lua_getglobal(L, "Start");
        if (lua_pcall(L, 0, 0, 0) != 0)
            lua_pop(L, 1);
        // The pointers in mUI are borrowed and must not be used once mGame is reset.
        for (Component* c : *mSim->GetEntityManager()->GetComponents<UITransform>())
            mUI.push_back(static_cast<UITransform*>(c));
    }
    ~BenchSim()
    {
        // Members are destroyed only after this body ends, so without the explicit reset the game
        // would outlive the file system and its script folder.
        mGame.reset();
        ShutdownFileSystem();
        std::filesystem::remove_all(mRoot);
    }
    std::string mRoot = (std::filesystem::temp_directory_path() / "wl_transform_bench").string();
    NullServices mServices;
    std::unique_ptr<cWildlornGame> mGame;
    Sim* mSim = nullptr;
    lua_State* L = nullptr;
    std::vector<UITransform*> mUI;
};

// The game is built on the first call and lives until the process exits. Positions set by one
// benchmark are therefore still in place when the next one runs.
BenchSim& GetBenchSim()
{
    static BenchSim sBench;
    return sBench;
}

// Calls the global Lua function with n as its one argument and leaves the stack as it found it. On
// an error it marks the benchmark as skipped and returns false, so that the caller can stop.
bool RunOnce(benchmark::State& state, lua_State* L, const char* function, int n = kCallsPerLoop)
{
    lua_getglobal(L, function);
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 0, 0) == 0)
        return true;
    // The message belongs to Lua and may be collected once popped, so it is handed over before the
    // pop.
    state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
}

// Takes a copy because nth_element reorders its input. With an even count it returns the upper of
// the two middle values: {4, 1, 3, 2} gives index 2, which is 3. An empty list gives 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

template <typename F>
double Nanoseconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_TransformCallRatios(benchmark::State& state)
{
    BenchSim& bench = GetBenchSim();
    lua_State* L = bench.L;
    lua_getglobal(L, "t");
    // The userdata holds a pointer to the proxy, hence the double indirection. The global t still
    // refers to the userdata after the pop.
    const TransformLuaProxy* proxy = *static_cast<TransformLuaProxy**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    struct Loop
    {
        const char* function;
        const char* name;
        std::vector<double> ns;
        uint64_t news = 0;
        double luaKB = 0;
        uint32_t lookups = 0;
    };
    // The order is relied on below: index 0 is the loop overhead, index 1 the bare call, and 2 to
    // 4 are the calls reported.
    Loop loops[] = {{"EmptyLoop", "", {}},
                    {"BareLoop", "bare", {}},
                    {"GetWorldPositionLoop", "GetWorldPosition", {}},
                    {"SetRotationLoop", "SetRotation", {}},
                    {"SetPositionLoop", "SetPosition", {}}};
    uint64_t calls = 0;
    for (auto _ : state)
    {
        for (Loop& loop : loops)
        {
            const uint64_t news = sNews.load();
            const int kb = lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
            const uint32_t stamp = proxy->StepStamp;
            bool ok = true;
            loop.ns.push_back(Nanoseconds([&] { ok = RunOnce(state, L, loop.function); }) / kCallsPerLoop);
            if (!ok)
                return;
            loop.news += sNews.load() - news;
            loop.luaKB += std::max(0, lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0) - kb) / 1024.0;
            // Adds at most one per run of a loop, however often the stamp changed during it.
            loop.lookups += proxy->StepStamp != stamp;
        }
        // Grows once per pass because each function ran kCallsPerLoop times in it, so it is the
        // call count of one function and not of all five.
        calls += kCallsPerLoop;
    }
    const double empty = Median(loops[0].ns);
    // Loop overhead is taken off both sides before dividing. With medians of 2 ns empty, 32 ns
    // bare and 92 ns for a call, the results are 30 ns, 90 ns and a ratio of 3.
    const double bare = Median(loops[1].ns) - empty;
    state.counters["bare_ns"] = bare;
    for (int i = 2; i < 5; ++i)
    {
        const std::string name = loops[i].name;
        const double ns = Median(loops[i].ns) - empty;
        state.counters[name + "_ns"] = ns;
        state.counters[name + "_vs_bare"] = ns / bare;
        state.counters[name + "_news_per_call"] = static_cast<double>(loops[i].news) / calls;
        state.counters[name + "_lookups"] = loops[i].lookups;
    }
}

// Each sample is the mean of ten moves. The script sets x to 1 through 10 and starts again at 1,
// so successive calls always set a different position.
void BM_SubtreeMove(benchmark::State& state)
{
    lua_State* L = GetBenchSim().L;
    std::vector<double> lone, tree;
    for (auto _ : state)
    {
        lone.push_back(Nanoseconds([&] { RunOnce(state, L, "MoveLone", 10); }) / 10);
        tree.push_back(Nanoseconds([&] { RunOnce(state, L, "MoveRoot", 10); }) / 10);
    }
    state.counters["lone_root_ns"] = Median(lone);
    state.counters["root_of_1000_ns"] = Median(tree);
    state.counters["ratio"] = Median(tree) / Median(lone);
    // The lone move stands for the root's own share. Medians of 200 ns and 50,200 ns would give 50
    // ns per descendant.
    state.counters["ns_per_descendant"] = (Median(tree) - Median(lone)) / 1000.0;
}

// Both sides are timed in every pass, so drift in the machine's speed affects them alike. The
// event is built once, outside the timing.
void BM_DisplayReset(benchmark::State& state)
{
    BenchSim& bench = GetBenchSim();
    EventDispatcher* display = bench.mGame->GetDisplayEventDispatcher();
    const GameEvent reset(DISPLAY_EVENT_RESIZE);
    std::vector<double> dispatched, direct;
    for (auto _ : state)
    {
        dispatched.push_back(Nanoseconds([&] { display->Dispatch(reset); }));
        // Each transform once, children included, as the event reaches them.
        direct.push_back(Nanoseconds([&] {
            // Widgets with a parent are passed over because the parent's update reaches them, and
            // calling them too would recompute them twice. Of the script's UI transforms only the
            // panel's has no parent.
            for (UITransform* ui : bench.mUI)
                if (!ui->GetEntity()->GetParent())
                    ui->UpdateTransform();
        }));
    }
    state.counters["ui_transforms"] = static_cast<double>(bench.mUI.size());
    state.counters["event_ns"] = Median(dispatched);
    state.counters["tree_recompute_ns"] = Median(direct);
    state.counters["event_vs_tree_recompute"] = Median(dispatched) / Median(direct);
}

// Fixed counts set how many samples each median has, in place of a number chosen by the library
// from the running time. Here that is 1,000 samples per loop, or five million loop steps in all.
BENCHMARK(BM_TransformCallRatios)->Iterations(1000);
BENCHMARK(BM_SubtreeMove)->Iterations(200);
BENCHMARK(BM_DisplayReset)->Iterations(50);
} // namespace

BENCHMARK_MAIN();
