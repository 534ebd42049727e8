// The main script state: its globals, natives, allocator, loader and collector.

#include "scripttestutil.h"

#include "scriptlib/scriptnatives.h"

#include "mathlib/noise.h"

#include <cmath>
#include <cstring>

using ScriptHostTest = ScriptTest;

TEST_F(ScriptHostTest, FreshStateHasExactlyTheEngineGlobals)
{
    // The keys are sorted because pairs promises no order; capitals come first, then the
    // underscore, then small letters. list is local and names is assigned after the loop, so
    // neither turns up among the collected keys. The comparison is exact, so a global that is
    // added or dropped fails the test.
    ASSERT_EQ(Run("local list = {} for k in pairs(_G) do list[#list + 1] = k end table.sort(list)\n"
                  "names = table.concat(list, ' ')\n"
                  "assert(next(Ents) == nil and _TRACEBACK == debug.traceback)\n"
                  "assert(RUN_GLOBAL_INIT == true and PRINT_TEXTURE_INFO == false and ENABLE_BUG_REPORTER == true)\n"
                  "assert(APP_BUILD_TIME == '18:30:54' and type(debug.getsize) == 'function')\n"),
              "");
    EXPECT_EQ(Global("names"),
              "APP_BUILD_DATE APP_BUILD_TIME APP_REGION APP_VERSION BRANCH CONFIGURATION CWD ENABLE_BUG_REPORTER "
              "Ents PLATFORM PRINT_TEXTURE_INFO RUN_GLOBAL_INIT VisitURL _G _TRACEBACK _VERSION anglediff assert "
              "collectgarbage coroutine createTable debug dofile error gcinfo getfenv getmetatable hash io ipairs "
              "load loadfile loadstring math mime module newproxy next os package pairs pcall perlin print rawequal "
              "rawget rawset require select setfenv setmetatable socket string table tonumber tostring type unpack "
              "vornfileexists vornloadlua walltime xpcall");
    std::string cwd = Global("CWD");
    EXPECT_FALSE(cwd.empty());
    EXPECT_LE(cwd.size(), 260u);
    EXPECT_NE(cwd.back(), '/');
}

TEST_F(ScriptHostTest, SecondStateGetsTheLaterFlags)
{
    ScriptHostSettings later;
    later.runGlobalInit = false;
    later.printTextureInfo = true;
    ASSERT_EQ(Run("leftover = 1"), "");
    // Run works through the fixture's L, so L has to be fetched again after the restart. leftover
    // was set in the earlier state; reading nil afterwards shows that the globals start anew
    // instead of being carried over.
    mHost.StartLua(later);
    L = mHost.GetState();
    EXPECT_EQ(Run("assert(RUN_GLOBAL_INIT == false and PRINT_TEXTURE_INFO == true and leftover == nil)"), "");
}

TEST_F(ScriptHostTest, AngleDiffWrapsInSinglePrecision)
{
    // The result is the first angle minus the second, brought into one turn: 350 - 10 = 340
    // becomes -20, and 10 - 350 = -340 becomes 20. Exactly half a turn can come out with either
    // sign: a difference of 180 gives -180, while 540 gives 180.
    struct Case
    {
        float a, b, expected;
    } cases[] = {{350, 10, -20}, {10, 350, 20}, {180, 0, -180}, {0, 180, -180}, {720, 0, 0}, {540, 0, 180}};
    for (const Case& c : cases)
        EXPECT_NEAR(AngleDiffDegrees(c.a, c.b), c.expected, 1e-3) << c.a << " " << c.b;
    // Huge and non-finite angles come back at once.
    EXPECT_TRUE(std::fabs(AngleDiffDegrees(1e30f, 0)) <= 180.0f);
    EXPECT_TRUE(std::isnan(AngleDiffDegrees(INFINITY, 0)));
    // The second argument is checked first.
    lua_pushcfunction(L, &LuaAngleDiff);
    lua_setglobal(L, "ad");
    // Both arguments are bad, so the number named in the message tells which check ran first.
    EXPECT_NE(Run("ad('x', nil)").find("bad argument #2"), std::string::npos);
}

TEST_F(ScriptHostTest, NativesAnswerAsScriptsExpect)
{
    // Hashing ignores case, and a hash above 2147483647 can only be seen if the 32-bit value is
    // pushed as unsigned. select('#', ...) counts the returned values, so 0 means that a missing
    // file gives no result at all, not even a nil.
    EXPECT_EQ(Run("assert(hash('') == 0)\n"
                  "assert(hash('Transform') == hash('transform'))\n"
                  "local big = false for i = 1, 200 do if hash('k' .. i) > 2147483647 then big = true end end\n"
                  "assert(big, 'a hash with its top bit set reads positive')\n"
                  "local t = createTable() assert(type(t) == 'table' and next(t) == nil)\n"
                  "assert(type(createTable(10, 4)) == 'table')\n"
                  "local w0 = walltime() assert(type(w0) == 'number' and walltime() >= w0)\n"
                  "assert(select('#', vornfileexists('missing.lua')) == 0)\n"
                  "assert(select('#', vornloadlua('missing.lua')) == 0)\n"),
              "");
    mServices.mFiles["scripts/ok.lua"] = "return 41 + 1";
    mServices.mFiles["scripts/bad.lua"] = "return +";
    // vornloadlua gives a syntax error's message as its first result, where a function would be,
    // not as nil followed by a message. Scripts must therefore test the type before calling it, as
    // calling the string fails.
    EXPECT_EQ(Run("assert(vornfileexists('scripts/ok.lua') == 'scripts/ok.lua')\n"
                  "local f = vornloadlua('scripts/ok.lua') assert(f() == 42)\n"
                  "local msg = vornloadlua('scripts/bad.lua') assert(type(msg) == 'string')\n"
                  "assert(not pcall(msg))\n"),
              "");
    EXPECT_EQ(Run("VisitURL('https://example.org/a') VisitURL('HTTP://example.org/b')\n"
                  "VisitURL('file:///etc/passwd') VisitURL('javascript:x')"),
              "");
    // The refused schemes raise no script error, so only this list shows that they were dropped.
    // The scheme is matched without regard to case, and the address is passed on unchanged.
    EXPECT_EQ(mServices.mOpened, (std::vector<std::string>{"https://example.org/a", "HTTP://example.org/b"}));
}

TEST_F(ScriptHostTest, PerlinReadsTheProgramNoise)
{
    EXPECT_NE(Run("perlin(1, 2, 3)").find("noise object"), std::string::npos);
    PerlinNoise noise;
    sPerlinNoise = &noise;
    // Perlin noise is zero at whole-number coordinates, and scripts see it moved into the range 0
    // to 1, so (1, 2, 3) gives exactly 0.5.
    EXPECT_EQ(Run("assert(perlin(1, 2, 3) == 0.5)\n"
                  "local v = perlin(0.3, 1.7, 2.2) assert(v >= 0 and v <= 1)"),
              "");
    // The global points at a local object, so it must be cleared before that object goes out of
    // scope.
    sPerlinNoise = nullptr;
}

TEST_F(ScriptHostTest, GetSizeFollowsTheSizeTable)
{
    // A table counts 16 bytes for each array slot, twice that for each hash node, and 32 more. {}
    // has no array slots and one hash node, giving 16 * 4 = 64; {1, 2, 3, 4} gives 16 * 8 = 128.
    // Nil and a missing argument give no result.
    ASSERT_EQ(Run("local s = debug.getsize\n"
                  "assert(s(true) == 4 and s(1.5) == 8 and s('abc') == 20)\n"
                  "assert(s({}) == 16 * (0 + 2 * 1 + 2))\n"
                  "assert(s({1, 2, 3, 4}) == 16 * (4 + 2 * 1 + 2))\n"
                  "local up = 1 local function f() return up end assert(s(f) == 24)\n"
                  "assert(s(print) == 24)\n"
                  "assert(select('#', s(nil)) == 0 and select('#', s()) == 0)\n"
                  "assert(s(coroutine.create(f)) > 0)\n"),
              "");
}

TEST_F(ScriptHostTest, ReallocationAlwaysMovesTheBlock)
{
    char* block = static_cast<char*>(ScriptHost::LuaAlloc(&mHost, nullptr, 0, 100));
    for (int i = 0; i < 100; ++i)
        block[i] = static_cast<char>(i);
    // The arguments follow lua_Alloc: user data, block, old size, new size. Shrinking from 100 to
    // 40 must keep the first 40 bytes, and the old pointer may not be used after this call.
    char* smaller = static_cast<char*>(ScriptHost::LuaAlloc(&mHost, block, 100, 40));
    ASSERT_NE(smaller, nullptr);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(smaller[i], static_cast<char>(i));
    // A new size of 0 frees the block, for which Lua expects null in return.
    EXPECT_EQ(ScriptHost::LuaAlloc(&mHost, smaller, 40, 0), nullptr);
}

TEST_F(ScriptHostTest, DoLuaFileLoadsRunsAndReports)
{
    int traceback = mHost.TakeGlobalRef("_TRACEBACK");
    // Each outcome is measured against this height. A missing file pushes nothing, a successful
    // run leaves the chunk's results (two for main.lua), and a load or run error leaves one
    // message. The caller has to drop them, hence the lua_settop after each run.
    int top = lua_gettop(L);
    EXPECT_FALSE(DoLuaFile(L, "scripts/missing.lua", traceback));
    EXPECT_EQ(lua_gettop(L), top) << "a missing file leaves the stack alone";
    EXPECT_EQ(LogCount("DoLuaFile Could not load lua file scripts/missing.lua"), 1u);

    mServices.mFiles["scripts/main.lua"] = "loaded = 'yes'\nreturn 1, 2";
    EXPECT_TRUE(DoLuaFile(L, "scripts/main.lua", traceback));
    EXPECT_EQ(lua_gettop(L), top + 2);
    lua_settop(L, top);
    EXPECT_EQ(Global("loaded"), "yes");

    mServices.mFiles["scripts/broken.lua"] = "x = = 1";
    EXPECT_FALSE(DoLuaFile(L, "scripts/broken.lua", traceback));
    EXPECT_EQ(lua_gettop(L), top + 1);
    lua_settop(L, top);
    EXPECT_EQ(LogCount("DoLuaFile Error running lua file scripts/broken.lua:\nscripts/broken.lua:1:"), 1u);

    mServices.mFiles["scripts/fails.lua"] = "local function boom() error('kaput') end\nboom()";
    EXPECT_FALSE(DoLuaFile(L, "scripts/fails.lua", traceback));
    std::string message = lua_tostring(L, -1);
    lua_settop(L, top);
    EXPECT_NE(message.find("kaput\nLUA ERROR stack traceback:"), std::string::npos) << message;
    EXPECT_NE(message.find("scripts/fails.lua(1,1) in function 'boom'"), std::string::npos) << message;
    EXPECT_EQ(LogCount("DoLuaFile Error: scripts/fails.lua:1: kaput"), 1u);
    // This shorter text also occurs inside the line counted just above, so 2 stands for that line
    // and one more.
    EXPECT_EQ(LogCount("scripts/fails.lua:1: kaput"), 2u) << "logged, then forwarded";
}

TEST_F(ScriptHostTest, PrecompiledChunksAreRefusedEverywhere)
{
    // string.dump makes a real precompiled chunk. The reader given to load hands it over whole on
    // the first call and then returns nil, which is how load learns that the chunk has ended.
    ASSERT_EQ(Run("binary = string.dump(function() return 1 end)\n"
                  "local f, err = loadstring(binary) assert(f == nil and err:find('precompiled'))\n"
                  "local g, err2 = load(function() local b = binary binary = nil return b end)\n"
                  "assert(g == nil and err2:find('precompiled'))\n"),
              "");
    lua_pushcfunction(L, [](lua_State* L) {
        // Escape, the letters Lua and 0x51 are the bytes that open a Lua 5.1 dump, which is what
        // marks a file as precompiled. The text holds no zero byte, so lua_pushstring takes all of
        // it.
        lua_pushstring(L, "\x1bLua\x51 pretend bytecode");
        return 1;
    });
    lua_call(L, 0, 1);
    mServices.mFiles["scripts/binary.lua"] = lua_tostring(L, -1);
    lua_pop(L, 1);
    int top = lua_gettop(L);
    EXPECT_FALSE(DoLuaFile(L, "scripts/binary.lua", LUA_NOREF));
    lua_settop(L, top);
    EXPECT_EQ(Run("assert(type(vornloadlua('scripts/binary.lua')) == 'string')"), "");
}

TEST_F(ScriptHostTest, TheCollectorRunsOnlyWhenAskedAndItsErrorsAreLogged)
{
    ASSERT_EQ(Run("junk = {} for i = 1, 200000 do junk[i] = {i} end junk = nil"), "");
    int before = lua_gc(L, LUA_GCCOUNT, 0);
    // The 200000 dropped tables are still waiting as garbage. A cycle started by the allocations
    // in this loop would free them and bring the count below before.
    ASSERT_EQ(Run("for i = 1, 100000 do local t = {i} end"), "");
    EXPECT_GE(lua_gc(L, LUA_GCCOUNT, 0), before) << "no collection while scripts run";
    EXPECT_EQ(mHost.FullGarbageCollection(), 0);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), before);

    ASSERT_EQ(Run("local u = newproxy(true) getmetatable(u).__gc = function() error('finaliser broke') end u = nil"),
              "");
    int top = lua_gettop(L);
    int status = 0, cycles = 0;
    // A step gives 1 when it ends a cycle, and the loop waits for two of them. The bound of 100000
    // steps keeps a collector that never finishes from hanging the test.
    for (int i = 0; i < 100000 && cycles < 2; ++i)
    {
        status = mHost.StepGarbageCollection(0.001f);
        cycles += status == 1;
    }
    EXPECT_NE(status, -1);
    // A finaliser runs once for its object, so this extra full collection must not log the error
    // again. The unchanged stack height shows that the error message was not left behind either.
    mHost.FullGarbageCollection();
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(LogCount("finaliser broke"), 1u);
}
