/*
 * Keeps one script function alive in the Lua registry between a request and its answer, with mRef
 * as the only state. Hold replaces the reference, Answer gives it up and Push keeps it. The free
 * functions do the same for references stored elsewhere.
 */
#include "scriptlib/pendingcallback.h"

#include "lua.hpp"

static_assert(LUA_NOREF == -2, "PendingCallback::kNone is the interpreter's no-reference value");

void PendingCallback::Hold(lua_State* L, int index)
{
    // Copied before the release: the index may be relative to the top.
    lua_pushvalue(L, index);
    Drop(L);
    mRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void PendingCallback::HoldFunction(lua_State* L, int index)
{
    if (lua_isfunction(L, index))
        Hold(L, index);
    else
        Drop(L);
}

void PendingCallback::Drop(lua_State* L)
{
    // luaL_unref ignores LUA_REFNIL, the reference of a nil held.
    if (mRef != kNone)
        luaL_unref(L, LUA_REGISTRYINDEX, mRef);
    mRef = kNone;
}

bool PendingCallback::Answer(lua_State* L, int nargs)
{
    if (mRef == kNone)
        return false;
    const int ref = mRef;
    // Cleared first because PushHeldCallback releases the reference; a later Drop must not release
    // it twice.
    mRef = kNone;
    PushHeldCallback(L, ref, nargs);
    return true;
}

bool PendingCallback::Push(lua_State* L, int nargs) const
{
    if (mRef == kNone)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    lua_insert(L, -(nargs + 1));
    return true;
}

int TakeFunctionRef(lua_State* L, int index)
{
    if (!lua_isfunction(L, index))
        return LUA_REFNIL;
    lua_pushvalue(L, index);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void PushHeldCallback(lua_State* L, int ref, int nargs)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    // Moves the function below its arguments: with nargs 2, the stack a, b, f becomes f, a, b,
    // ready for a call.
    lua_insert(L, -(nargs + 1));
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
