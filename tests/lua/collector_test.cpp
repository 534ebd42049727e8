// The budgeted collector: it never runs while scripts execute unless a state
// switches automatic steps on, one step keeps to its budget, deferred tables
// and finalisers behave, and errors inside the collector are reported, not fatal.

#include "luatestutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

// Makes about `mb` megabytes of garbage: small tables, strings and closures.
std::string GarbageScript(int mb)
{
    return "local n = 0\n"
           "for i = 1, " +
           std::to_string(mb * 1024 * 1024 / 100) +
           " do\n"
           "  local t = { i, tostring(i), function() return i end }\n"
           "  n = n + #t\n"
           "end\n";
}

int gCFinalised = 0;

int CountFinalise(lua_State*)
{
    ++gCFinalised;
    return 0;
}

// Pushes a userdata whose metatable's __gc is CountFinalise.
int NewCounted(lua_State* L)
{
    lua_newuserdata(L, 64);
    if (luaL_newmetatable(L, "Counted"))
    {
        lua_pushcfunction(L, CountFinalise);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return 1;
}

void FinishCycle(TestLuaState& lua, float budget = 0.001f)
{
    // From any point, two cycle ends mean every object dead at the start is gone.
    for (int ends = 0, i = 0; ends < 2 && i < 1000000; ++i)
        if (lua_gcbudgetstep(lua.L(), budget) == 1)
            ++ends;
}

} // namespace

TEST(LuaCollector, NeverRunsDuringScriptExecution)
{
    TestLuaState lua;
    int before = lua.HeapKb();
    ASSERT_EQ(lua.Run(GarbageScript(32) + "keep = {}\n"), "");
    EXPECT_EQ(lua_gcstepcount(lua.L()), 0u);
    EXPECT_EQ(lua_gcstate(lua.L()), 0);
    EXPECT_GT(lua.HeapKb() - before, 24 * 1024) << "garbage must pile up until the engine steps";

    // A coroutine of that state starts with automatic steps off too.
    ASSERT_EQ(lua.Run("coroutine.wrap(function() " + GarbageScript(8) + " end)()"), "");
    EXPECT_EQ(lua_gcstepcount(lua.L()), 0u);

    ASSERT_EQ(lua_gc(lua.L(), LUA_GCCOLLECT, 0), 0);
    EXPECT_LT(lua.HeapKb(), before + 8 * 1024) << "what is left is the string table, shrunk per cycle";
}

TEST(LuaCollector, AutomaticStepSwitchIsPerState)
{
    TestLuaState lua;
    EXPECT_EQ(lua_gc(lua.L(), LUA_GCAUTOSTEP, 0x101), 0) << "low byte 1: on";
    int before = lua.HeapKb();
    ASSERT_EQ(lua.Run(GarbageScript(32)), "");
    EXPECT_GT(lua_gcstepcount(lua.L()), 0u);
    EXPECT_LT(lua.HeapKb() - before, 24 * 1024) << "automatic steps keep the heap down";

    EXPECT_EQ(lua_gc(lua.L(), LUA_GCAUTOSTEP, 0x100), 0) << "low byte 0: off";
    unsigned long steps = lua_gcstepcount(lua.L());
    ASSERT_EQ(lua.Run(GarbageScript(16)), "");
    EXPECT_EQ(lua_gcstepcount(lua.L()), steps);

    EXPECT_EQ(lua_gc(lua.L(), 9, 0), -1);
    EXPECT_EQ(lua_gc(lua.L(), 100, 1), -1);
}

TEST(LuaCollector, OneStepPerRequestWhateverTheDebt)
{
    // Automatic steps behind schedule leave a debt; a step asked for by the
    // engine must still be one budgeted step, not a loop working off the debt.
    TestLuaState lua;
    lua_gc(lua.L(), LUA_GCAUTOSTEP, 1);
    lua_setgcbudget(lua.L(), 0.0f); // automatic steps do one unit each and fall behind
    ASSERT_EQ(lua.Run(GarbageScript(16) + "keep = {} for i = 1, 200000 do keep[i] = {} end"), "");
    lua_gc(lua.L(), LUA_GCAUTOSTEP, 0);
    for (int what : {0, 1})
    {
        unsigned long steps = lua_gcstepcount(lua.L());
        if (what == 0)
            lua_gc(lua.L(), LUA_GCSTEP, 0);
        else
            lua_gcbudgetstep(lua.L(), 0.0005f);
        EXPECT_EQ(lua_gcstepcount(lua.L()), steps + 1);
    }
}

TEST(LuaCollector, BudgetedStepsSpreadACycleAndFreeTheGarbage)
{
    TestLuaState lua;
    // A list of small objects: no single object is a large share of the heap.
    ASSERT_EQ(lua.Run("keep = nil for i = 1, 300000 do keep = { i, keep } end"), "");
    ASSERT_EQ(lua.Run("keep = nil"), "");
    int full = lua.HeapKb();

    // Two cycle ends: the first cycle started before `keep` died, the second
    // frees it. A budgeted step does a bounded share of the work, so the
    // memory comes back over many steps, none freeing a large part of it
    // (the atomic phase, which runs whole, is left out). The share depends on
    // the work done per budget, never on how loaded the machine is beyond
    // making it smaller.
    int steps = 0;
    int ends = 0;
    int largestDrop = 0;
    int before = lua_gcstate(lua.L());
    while (ends < 2 && steps < 1000000)
    {
        const int heapBefore = lua.HeapKb();
        const int end = lua_gcbudgetstep(lua.L(), 0.0002f);
        ASSERT_GE(end, 0);
        ends += end;
        int after = lua_gcstate(lua.L());
        if (!(before == 1 && after != 1)) // the atomic phase runs whole
            largestDrop = std::max(largestDrop, heapBefore - lua.HeapKb());
        before = after;
        ++steps;
    }
    ASSERT_EQ(ends, 2);
    const int freed = full - lua.HeapKb();
    EXPECT_GT(steps, 10) << "a cycle over a large heap must take many small steps";
    EXPECT_GT(freed, full * 3 / 4);
    EXPECT_LT(largestDrop, freed / 4) << "no step may do far more than its share";
}

// Calls the global function `name` with no arguments; "" or the error text.
// Unlike Run it compiles nothing, so a frame makes no garbage of its own.
static std::string CallGlobal(TestLuaState& lua, const char* name)
{
    lua_getglobal(lua.L(), name);
    std::string error;
    if (lua_pcall(lua.L(), 0, 0, 0) != 0)
    {
        error = lua_tostring(lua.L(), -1) ? lua_tostring(lua.L(), -1) : "(no message)";
        lua_pop(lua.L(), 1);
    }
    return error;
}

TEST(LuaCollector, WhatScriptsWriteBetweenStepsStaysAlive)
{
    // Tables written after they were marked are traversed again in budgeted
    // rounds before the atomic phase; what they were given in between, and
    // what the rounds' own traversal reaches, must survive. Run under
    // AddressSanitizer, a lost object is a read of freed memory.
    TestLuaState lua;
    ASSERT_EQ(lua.Run("boxes = {} for i = 1, 1000 do boxes[i] = { { 0, '0' } } end\n"
                      "function check()\n"
                      "  for i, b in ipairs(boxes) do\n"
                      "    local v = b[1]\n"
                      "    assert(type(v) == 'table' and tostring(v[1]) == v[2], 'box ' .. i .. ' lost its value')\n"
                      "  end\n"
                      "end\n"
                      "function frame()\n"
                      "  count = (count or 0) + 1\n"
                      "  for n = 1, 50 do\n"
                      "    local b = boxes[(count * 211 + n * 13) % #boxes + 1]\n"
                      "    b[1] = { count, tostring(count), { n } }\n"
                      "  end\n"
                      "end\n"),
              "");
    // A budget of 0 makes a step one fixed slice of work, so the mark phase
    // spans as many frames whatever the machine's speed.
    int cycles = 0;
    for (int i = 0; i < 100000 && cycles < 5; ++i)
    {
        ASSERT_EQ(CallGlobal(lua, "frame"), "");
        for (int step = 0; step < 30; ++step)
            cycles += lua_gcbudgetstep(lua.L(), 0.0f) == 1;
        if (i % 5 == 0)
        {
            ASSERT_EQ(CallGlobal(lua, "check"), "");
        }
    }
    EXPECT_GE(cycles, 5);
    ASSERT_EQ(CallGlobal(lua, "check"), "");
}

TEST(LuaCollector, CyclesEndWhenScriptsWriteFasterThanStepsDrain)
{
    // Every step does one slice of work while the scripts put more tables
    // back to gray between steps than a slice traverses: the rounds before
    // the atomic phase are bounded, so the cycle still ends.
    TestLuaState lua;
    ASSERT_EQ(lua.Run("boxes = {} for i = 1, 400 do boxes[i] = { {} } end\n"
                      "function frame()\n"
                      "  count = (count or 0) + 1\n"
                      "  local mark = {}\n"
                      "  for i = 1, #boxes, 4 do boxes[i + count % 4][1] = mark end\n"
                      "end\n"),
              "");
    int cycles = 0;
    for (int i = 0; i < 100000 && cycles < 2; ++i)
    {
        ASSERT_EQ(CallGlobal(lua, "frame"), "");
        cycles += lua_gcbudgetstep(lua.L(), 0.0f) == 1;
    }
    EXPECT_EQ(cycles, 2);
}

TEST(LuaCollector, TablesWithGcFieldAreFreedWithoutCall)
{
    TestLuaState lua;
    int before = lua.HeapKb();
    ASSERT_EQ(lua.Run("called = 0\n"
                      "local f = function() called = called + 1 end\n"
                      "for i = 1, 50000 do local t = { __gc = f, i, i, i, i } end\n"
                      "setmetatable({}, { __gc = f })\n"),
              "");
    bool sawDeferredState = false;
    for (int ends = 0, i = 0; ends < 2 && i < 1000000; ++i)
    {
        if (lua_gcbudgetstep(lua.L(), 0.00001f) == 1)
            ++ends;
        sawDeferredState |= lua_gcstate(lua.L()) == 4;
    }
    EXPECT_TRUE(sawDeferredState) << "the dead tables wait in their own state";
    EXPECT_EQ(lua.Global("called"), 0);
    EXPECT_LT(lua.HeapKb(), before + 256);
}

TEST(LuaCollector, DeferredTablesOfCoroutineStepsAreFreed)
{
    // Steps run from a coroutine park dead tables on the state's one list,
    // which the main state's steps then free.
    TestLuaState lua;
    int before = lua.HeapKb();
    ASSERT_EQ(lua.Run("for i = 1, 50000 do local t = { __gc = true, i } end\n"
                      "local co = coroutine.wrap(function()\n"
                      "  for i = 1, 100000 do if collectgarbage('step') then return end end\n"
                      "end)\n"
                      "co()\n"),
              "");
    ASSERT_EQ(lua_gcfullcollect(lua.L()), 0);
    EXPECT_LT(lua.HeapKb(), before + 256);
}

TEST(LuaCollector, UserdataFinalisedOnceAcrossStepsAndClose)
{
    gCFinalised = 0;
    {
        TestLuaState lua;
        lua_register(lua.L(), "newcounted", NewCounted);
        ASSERT_EQ(lua.Run("for i = 1, 10 do newcounted() end\n"
                          "alive = newcounted()\n"),
                  "");
        FinishCycle(lua);
        EXPECT_EQ(gCFinalised, 10);
        FinishCycle(lua);
        ASSERT_EQ(lua_gcfullcollect(lua.L()), 0);
        EXPECT_EQ(gCFinalised, 10) << "a finalised userdata is never finalised again";
        lua.Close();
        EXPECT_EQ(gCFinalised, 11) << "close finalises the living ones, once";
    }
}

TEST(LuaCollector, ScriptFinalisersReadValidData)
{
    // The finaliser, its upvalues and the metatable are reachable only through
    // the dying userdata; a finaliser may also keep its userdata. Run under
    // AddressSanitizer, any read of freed memory fails this test.
    TestLuaState lua;
    ASSERT_EQ(lua.Run("seen = 0 kept = {}\n"
                      "for i = 1, 2000 do\n"
                      "  local p = newproxy(true)\n"
                      "  local data = { name = 'proxy' .. i, values = { i, i * 2 } }\n"
                      "  getmetatable(p).__gc = function(u)\n"
                      "    if data.values[2] == i * 2 and data.name == 'proxy' .. i then seen = seen + 1 end\n"
                      "    if i % 100 == 0 then kept[#kept + 1] = u end\n"
                      "    if i % 500 == 0 then collectgarbage('step') end\n"
                      "  end\n"
                      "end\n"),
              "");
    FinishCycle(lua, 0.00005f);
    ASSERT_EQ(lua_gcfullcollect(lua.L()), 0);
    EXPECT_EQ(lua.Global("seen"), 2000);
    ASSERT_EQ(lua.Run("for _, u in ipairs(kept) do assert(type(u) == 'userdata' and getmetatable(u)) end\n"
                      "n = #kept kept = nil"),
              "");
    EXPECT_EQ(lua.Global("n"), 20);
    ASSERT_EQ(lua_gcfullcollect(lua.L()), 0);
    ASSERT_EQ(lua_gcfullcollect(lua.L()), 0);
    EXPECT_EQ(lua.Global("seen"), 2000) << "a kept userdata is not finalised again";
    EXPECT_TRUE(lua.mErrors.empty());
}

TEST(LuaCollector, FinaliserErrorsAreReportedNotRaised)
{
    TestLuaState lua;
    const char* make = "ran = ran or 0\n"
                       "for i = 1, 5 do\n"
                       "  local p = newproxy(true)\n"
                       "  getmetatable(p).__gc = function() ran = ran + 1 error('finaliser ' .. i .. ' failed') end\n"
                       "end\n";
    ASSERT_EQ(lua.Run(make), "");
    FinishCycle(lua); // budgeted steps
    EXPECT_EQ(lua.Global("ran"), 5) << "one failing finaliser does not stop the others";
    ASSERT_EQ(lua.mErrors.size(), 5u);
    EXPECT_NE(lua.mErrors[0].find("failed"), std::string::npos);

    ASSERT_EQ(lua.Run(make), "");
    EXPECT_EQ(lua_gcfullcollect(lua.L()), 0); // full collection
    EXPECT_EQ(lua.Global("ran"), 10);

    ASSERT_EQ(lua.Run(make + std::string("collectgarbage() collectgarbage() after = true")), "")
        << "a script's own collection is not interrupted by a finaliser's error";
    lua_getglobal(lua.L(), "after");
    EXPECT_TRUE(lua_toboolean(lua.L(), -1));
    lua_pop(lua.L(), 1);

    ASSERT_EQ(lua.Run("keep = {} " + std::string(make) +
                      " for i = 1, 3 do keep[i] = newproxy(true) "
                      "getmetatable(keep[i]).__gc = function() error('at close') end end"),
              "");
    size_t errors = lua.mErrors.size();
    lua.Close(); // finalisers at close
    EXPECT_EQ(lua.mErrors.size(), errors + 3 + 5);
    EXPECT_EQ(std::count_if(lua.mErrors.begin(), lua.mErrors.end(),
                            [](const std::string& e) { return e.find("at close") != std::string::npos; }),
              3);
}

TEST(LuaCollector, BudgetBelongsToEachState)
{
    TestLuaState a;
    TestLuaState b;
    EXPECT_FLOAT_EQ(lua_getgcbudget(a.L()), 0.001f);
    lua_setgcbudget(a.L(), 0.25f);
    EXPECT_FLOAT_EQ(lua_getgcbudget(b.L()), 0.001f);

    // Two states collect on two threads at once, each with its own stopwatch.
    // Garbage for a few frames, then steps alone until a cycle ends: how many
    // steps that takes depends on the machine's speed, not on correctness.
    auto work = [](float budget, int* cycles) {
        TestLuaState lua;
        for (int frame = 0; frame < 60; ++frame)
        {
            lua.Run(GarbageScript(1));
            if (lua_gcbudgetstep(lua.L(), budget) == 1)
                ++*cycles;
        }
        for (int step = 0; step < 1000000 && *cycles == 0; ++step)
            if (lua_gcbudgetstep(lua.L(), budget) == 1)
                ++*cycles;
    };
    int cyclesA = 0;
    int cyclesB = 0;
    std::thread ta(work, 0.0005f, &cyclesA);
    std::thread tb(work, 0.002f, &cyclesB);
    ta.join();
    tb.join();
    EXPECT_GT(cyclesA, 0);
    EXPECT_GT(cyclesB, 0);
}
