// Interrupting running scripts: a real signal, sent from another thread once
// the script has entered code that never returns, makes it raise
// "interrupted", however it tries to go on; once the interruption is cleared
// the same state runs scripts normally.

#include "luatestutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace
{

std::atomic<lua_State*> gTarget{nullptr};
std::atomic<bool> gEntered{false};

void OnSignal(int)
{
    if (lua_State* L = gTarget.load())
        lua_interrupt(L);
}

// Called by the script right before it loops forever.
int Entered(lua_State*)
{
    gEntered.store(true);
    return 0;
}

// Runs `code` in a fresh state; another thread waits until the script calls
// entered() and then signals the running thread. Answers the error text.
std::string RunInterrupted(TestLuaState& lua, const std::string& code)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous);
    lua_register(lua.L(), "entered", Entered);
    gEntered.store(false);
    gTarget.store(lua.L());
    const pthread_t self = pthread_self();
    std::thread signaller([self] {
        while (!gEntered.load())
            std::this_thread::yield();
        pthread_kill(self, SIGUSR1);
    });
    std::string error = lua.Run(code);
    signaller.join();
    gTarget.store(nullptr);
    sigaction(SIGUSR1, &previous, nullptr);
    return error;
}

// ThreadSanitizer holds a signal back until the receiving thread next calls
// into the C library, which a script looping forever never does.
#if defined(WL_TSAN)
#define SKIP_WHERE_SIGNALS_WAIT_FOR_LIBC() GTEST_SKIP() << "signals wait for a C library call under ThreadSanitizer"
#else
#define SKIP_WHERE_SIGNALS_WAIT_FOR_LIBC()
#endif

} // namespace

TEST(LuaInterrupt, StopsScriptsThatNeverReturn)
{
    SKIP_WHERE_SIGNALS_WAIT_FOR_LIBC();
    const char* cases[] = {
        "entered() while true do end",
        "entered() local n = 0 repeat n = n + 1 until false",
        // A script catching the error goes on no further than its next instruction.
        "entered() while true do pcall(function() while true do end end) end",
        "entered() while true do pcall(error) end",
        // The running coroutine is interrupted, and so is its resumer.
        "local co = coroutine.wrap(function() entered() while true do end end)\n"
        "while true do pcall(co) end",
        // The script's own hook does not keep the interruption out.
        "debug.sethook(function() end, '', 1000) entered()\n"
        "while true do debug.sethook(function() end, 'l') end",
    };
    for (const char* code : cases)
    {
        TestLuaState lua;
        std::string error = RunInterrupted(lua, code);
        EXPECT_NE(error.find("interrupted"), std::string::npos) << code << " gave: " << error;

        lua_clearinterrupt(lua.L());
        EXPECT_EQ(lua.Run("local s = 0 for i = 1, 1000 do s = s + i end assert(s == 500500)\n"
                          "local co = coroutine.wrap(function() for i = 1, 10 do coroutine.yield(i) end end)\n"
                          "for i = 1, 10 do assert(co() == i) end"),
                  "")
            << "after " << code;
    }
}

TEST(LuaInterrupt, ReachesCoroutinesResumedWhileItLasts)
{
    TestLuaState lua;
    ASSERT_EQ(lua.Run("co = coroutine.create(function() while true do end end)"), "");
    lua_getglobal(lua.L(), "co");
    lua_State* co = lua_tothread(lua.L(), -1);
    lua_interrupt(lua.L());
    ASSERT_EQ(lua_resume(co, 0), LUA_ERRRUN);
    EXPECT_NE(std::string(lua_tostring(co, -1)).find("interrupted"), std::string::npos);
    lua_pop(lua.L(), 1);

    lua_clearinterrupt(lua.L());
    ASSERT_EQ(lua.Run("local co = coroutine.create(function() for i = 1, 100 do end return 'done' end)\n"
                      "local ok, result = coroutine.resume(co) assert(ok and result == 'done')"),
              "");
}

TEST(LuaInterrupt, LeavesTheScriptsOwnHooksInPlace)
{
    SKIP_WHERE_SIGNALS_WAIT_FOR_LIBC();
    TestLuaState lua;
    ASSERT_EQ(lua.Run("lines = 0 debug.sethook(function() lines = lines + 1 end, 'l')"), "");
    std::string error = RunInterrupted(lua, "entered() while true do end");
    EXPECT_NE(error.find("interrupted"), std::string::npos) << error;
    lua_clearinterrupt(lua.L());
    ASSERT_EQ(lua.Run("local before = lines\n"
                      "local x = 1\n"
                      "x = x + 1\n"
                      "assert(lines > before)\n"
                      "local f, mask, count = debug.gethook()\n"
                      "assert(mask == 'l' and count == 0, mask)\n"
                      "debug.sethook()"),
              "");
}
