// Small helpers for driving the patched interpreter from tests: a state whose
// finaliser errors are collected, and script runners that report errors.
#pragma once

#include "lua.hpp"
#include "lengine.h"

#include <string>
#include <vector>

class TestLuaState
{
public:
    TestLuaState()
    {
        mL = luaL_newstate();
        lua_setgcerrorhandler(mL, &TestLuaState::OnGCError, this);
        luaL_openlibs(mL);
    }
    ~TestLuaState() { Close(); }

    // Closes the state now (finalisers still report into mErrors).
    void Close()
    {
        if (mL)
            lua_close(mL);
        mL = nullptr;
    }

    // Runs a chunk named `name`; answers "" on success or the error text.
    std::string Run(const std::string& code, const std::string& name = "=test")
    {
        int top = lua_gettop(mL);
        std::string error;
        if (luaL_loadbuffer(mL, code.data(), code.size(), name.c_str()) != 0 || lua_pcall(mL, 0, 0, 0) != 0)
        {
            const char* text = lua_tostring(mL, -1);
            error = text ? text : "(no message)";
        }
        lua_settop(mL, top);
        return error;
    }

    double Global(const char* name)
    {
        lua_getglobal(mL, name);
        double value = lua_tonumber(mL, -1);
        lua_pop(mL, 1);
        return value;
    }

    std::string GlobalString(const char* name)
    {
        lua_getglobal(mL, name);
        const char* text = lua_tostring(mL, -1);
        std::string value = text ? text : "";
        lua_pop(mL, 1);
        return value;
    }

    int HeapKb() { return lua_gc(mL, LUA_GCCOUNT, 0); }

    lua_State* L() { return mL; }
    std::vector<std::string> mErrors;

private:
    static void OnGCError(void* ud, const char* message)
    {
        static_cast<TestLuaState*>(ud)->mErrors.emplace_back(message);
    }

    lua_State* mL = nullptr;
};
