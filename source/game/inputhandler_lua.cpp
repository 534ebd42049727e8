// The input handler's calls of the script globals.

#include "game/wildlorninputhandler.h"

#include "simlib/sim.h"

#include "lua.hpp"

namespace
{
// Entry i is stored in mRefs[i], and the Call methods read mRefs by the CB_ values, so this order
// has to match theirs. A name moved here alone would hand one event's arguments to another event's
// script function.
const char* const kGlobals[] = {"OnPosition",    "OnControl",   "OnInputKey",
                                "OnMouseButton", "OnMouseMove", "OnControlMapped"};
} // namespace

// Looks the six functions up once, so the scripts that define them must have run and mSim must be
// set before this. A script that assigns a new function to one of the globals later is not noticed
// until the references are taken again.
void WildlornInputHandler::TakeReferences()
{
    lua_State* L = mSim->GetLuaState();
    for (int i = 0; i < CB_COUNT; ++i)
    {
        // A global that is not defined is a reference to nil: calling it
        // later logs and goes on.
        lua_getglobal(L, kGlobals[i]);
        // luaL_ref pops the value it stores, which leaves the stack level after each turn.
        mRefs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

// The function goes on the stack first and its arguments follow in script order; the first number
// given to CallLua has to equal the count of arguments pushed. The other Call methods keep the
// same scheme.
void WildlornInputHandler::CallOnPosition(float x, float y)
{
    if (!mSim)
        return;
    lua_State* L = mSim->GetLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[CB_POSITION]);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    mSim->SetLuaCallName("luaOnPosition");
    mSim->CallLua(2, 0);
}

void WildlornInputHandler::CallOnControl(uint32_t id, bool down, float value, bool analog)
{
    if (!mSim)
        return;
    lua_State* L = mSim->GetLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[CB_CONTROL]);
    lua_pushnumber(L, id);
    lua_pushboolean(L, down);
    lua_pushnumber(L, value);
    // Only the label tells an analog control from a digital one; the script gets the same three
    // arguments for both.
    mSim->SetLuaCallName(analog ? "luaOnControl(2)" : "luaOnControl");
    mSim->CallLua(3, 0);
}

void WildlornInputHandler::CallOnInputKey(uint32_t key, bool down, const char* callName)
{
    if (!mSim)
        return;
    lua_State* L = mSim->GetLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[CB_INPUT_KEY]);
    lua_pushnumber(L, key);
    lua_pushboolean(L, down);
    mSim->SetLuaCallName(callName);
    mSim->CallLua(2, 0);
}

void WildlornInputHandler::CallOnMouseButton(uint32_t button, bool down, float x, float y)
{
    if (!mSim)
        return;
    lua_State* L = mSim->GetLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[CB_MOUSE_BUTTON]);
    lua_pushnumber(L, button);
    lua_pushboolean(L, down);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    mSim->SetLuaCallName(down ? "luaOnMouseButton" : "luaOnMouseButton(2)");
    mSim->CallLua(4, 0);
}

void WildlornInputHandler::CallOnMouseMove(float x, float y)
{
    if (!mSim)
        return;
    lua_State* L = mSim->GetLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[CB_MOUSE_MOVE]);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    mSim->SetLuaCallName("luaOnMouseMove");
    mSim->CallLua(2, 0);
}

void WildlornInputHandler::CallOnControlMapped(uint32_t device, uint32_t control, uint32_t code, bool changed)
{
    if (!mSim)
        return;
    lua_State* L = mSim->GetLuaState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRefs[CB_CONTROL_MAPPED]);
    lua_pushnumber(L, device);
    lua_pushnumber(L, control);
    lua_pushnumber(L, code);
    // Passed as the number 1 or 0, not as a boolean. Lua treats 0 as true, so the script has to
    // compare it with a number.
    lua_pushnumber(L, changed ? 1 : 0);
    mSim->SetLuaCallName("luaOnControlMapped");
    mSim->CallLua(4, 0);
}
