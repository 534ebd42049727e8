// A pending request's callback: held until its answer, released exactly once
// whichever way the request ends, and called with the answer's values.

#include "scriptlib/pendingcallback.h"

#include "lua.hpp"

#include <gtest/gtest.h>

namespace
{
class PendingCallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        // `held` sees a callback only while something keeps it alive.
        ASSERT_EQ(
            luaL_dostring(L, "held = setmetatable({}, {__mode = 'k'})\n"
                             "function make() local f = function(...) answer = {...} end held[f] = true return f end"),
            0);
    }
    void TearDown() override { lua_close(L); }

    // Pushes a new callback the script does not keep.
    void PushCallback()
    {
        lua_getglobal(L, "make");
        lua_call(L, 0, 1);
    }
    // How many callbacks are still alive after a full collection.
    int Alive()
    {
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(luaL_dostring(L, "local n = 0 for _ in pairs(held) do n = n + 1 end return n"), 0);
        const int n = static_cast<int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return n;
    }

    lua_State* L = nullptr;
};
} // namespace

TEST_F(PendingCallbackTest, TheAnswerCallsTheCallbackOnceAndReleasesIt)
{
    PendingCallback callback;
    PushCallback();
    callback.Hold(L, -1);
    lua_pop(L, 1);
    EXPECT_TRUE(callback.IsPending());
    EXPECT_EQ(Alive(), 1);
    lua_pushnumber(L, 4);
    lua_pushstring(L, "done");
    ASSERT_TRUE(callback.Answer(L, 2));
    EXPECT_FALSE(callback.IsPending());
    lua_call(L, 2, 0);
    EXPECT_EQ(luaL_dostring(L, "assert(answer[1] == 4 and answer[2] == 'done')"), 0);
    EXPECT_EQ(Alive(), 0);
    // A second answer finds nothing and pushes nothing.
    EXPECT_FALSE(callback.Answer(L, 0));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(PendingCallbackTest, EveryOtherEndReleasesTheCallback)
{
    PendingCallback callback;
    PushCallback();
    callback.Hold(L, -1);
    PushCallback();
    callback.Hold(L, -1); // a newer request replaces the first
    lua_pop(L, 2);
    EXPECT_EQ(Alive(), 1);
    // Several answers keep it; the request that did not start drops it.
    ASSERT_TRUE(callback.Push(L, 0));
    lua_call(L, 0, 0);
    EXPECT_EQ(Alive(), 1);
    callback.Drop(L);
    EXPECT_FALSE(callback.IsPending());
    EXPECT_EQ(Alive(), 0);
}

TEST_F(PendingCallbackTest, OnlyAFunctionStartsARequestWhenOneIsRequired)
{
    PendingCallback callback;
    PushCallback();
    callback.HoldFunction(L, -1);
    lua_pop(L, 1);
    lua_pushnumber(L, 3);
    callback.HoldFunction(L, -1);
    lua_pop(L, 1);
    EXPECT_FALSE(callback.IsPending());
    EXPECT_EQ(Alive(), 0) << "the function held before is released";
    // Hold keeps anything, nil included: the answer then calls nil.
    lua_pushnil(L);
    callback.Hold(L, -1);
    lua_pop(L, 1);
    EXPECT_TRUE(callback.IsPending());
    ASSERT_TRUE(callback.Answer(L, 0));
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(PendingCallbackTest, ACarriedReferenceIsPushedAndReleased)
{
    PushCallback();
    const int ref = TakeFunctionRef(L, -1);
    lua_pop(L, 1);
    lua_pushnumber(L, 1);
    EXPECT_EQ(TakeFunctionRef(L, -1), LUA_REFNIL);
    PushHeldCallback(L, ref, 1);
    lua_call(L, 1, 0);
    EXPECT_EQ(luaL_dostring(L, "assert(answer[1] == 1)"), 0);
    EXPECT_EQ(Alive(), 0);
}
