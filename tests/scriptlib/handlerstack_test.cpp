// The stack check every handler runs under in debug builds: a handler that
// leaves a value behind stops the program with its class and method named,
// through a member row, a function row and an Add<Class> function alike.

#include "scriptlib/luabinding.h"

#include <gtest/gtest.h>

namespace
{
struct Probe
{
    static const char* const ClassName;
    static const BindingRow<Probe> Methods[];

    int Balanced(lua_State* L)
    {
        lua_pushnumber(L, luaL_checknumber(L, 1) + 1);
        return 1;
    }
    int Leaky(lua_State* L)
    {
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        return 1;
    }
};

int LeakyFunction(lua_State* L)
{
    lua_newtable(L);
    return 0;
}

const char* const Probe::ClassName = "Probe";
const BindingRow<Probe> Probe::Methods[] = {
    {"Balanced", &Probe::Balanced, nullptr},
    {"Leaky", &Probe::Leaky, nullptr},
    {"LeakyFunction", nullptr, &LeakyFunction},
    {nullptr, nullptr, nullptr},
};

class HandlerStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaBinding<Probe>::Register(L);
        LuaBinding<Probe>::Push(L, new Probe);
        lua_setglobal(L, "probe");
        lua_pop(L, 1);
        lua_newtable(L);
        LuaBindingDetail::PushCheckedFunction(L, &LeakyFunction, "Entity", "AddLeaky");
        lua_setfield(L, -2, "AddLeaky");
        lua_setglobal(L, "Entity");
    }
    void TearDown() override { lua_close(L); }

    // The script's error, or "" when it ran.
    std::string Run(const char* code)
    {
        if (luaL_dostring(L, code) == 0)
            return "";
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return error;
    }

    lua_State* L = nullptr;
};
} // namespace

TEST_F(HandlerStackTest, BalancedHandlersAnswerTheirResults)
{
    EXPECT_EQ(Run("assert(probe:Balanced(2) == 3)"), "");
    // An error raised inside a handler is the script's, not the check's.
    EXPECT_NE(Run("probe:Balanced('x')"), "");
    EXPECT_EQ(Run("assert(probe:Balanced(4) == 5)"), "");
}

#ifndef NDEBUG
TEST_F(HandlerStackTest, UnbalancedHandlersStopTheDebugBuild)
{
    const struct
    {
        const char* call;
        const char* report;
    } cases[] = {
        {"probe:Leaky()", "Probe.Leaky: given 0 arguments, answered 1 results, left 2 values"},
        {"Probe.LeakyFunction(probe, 7)", "Probe.LeakyFunction: given 2 arguments, answered 0 results, left 3 values"},
        {"Entity.AddLeaky(1)", "Entity.AddLeaky: given 1 arguments, answered 0 results, left 2 values"},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(Run(c.call), c.report) << c.call;
}
#else
TEST_F(HandlerStackTest, ReleaseBuildsLeaveTheCheckOut)
{
    EXPECT_EQ(Run("local a, b = probe:Leaky() assert(a == 2 and b == nil)\n"
                  "Probe.LeakyFunction(probe)\n"
                  "Entity.AddLeaky(1)\n"),
              "");
}
#endif
