// Sim script class: sound. The game runs without a sound system on this
// platform (as under "-nosound"), so every method checks its arguments and
// does nothing, and GetSoundVolume answers 0. The sound system's calls join
// here when it lands.

#include "gamelib/simluaproxy.h"

#include "lua.hpp"


int SimLuaProxy::SetSoundVolume(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checknumber(L, 2);
    return 0;
}

int SimLuaProxy::GetSoundVolume(lua_State* L)
{
    luaL_checkstring(L, 1);
    lua_pushnumber(L, 0);
    return 1;
}

int SimLuaProxy::SetReverbPreset(lua_State* L)
{
    luaL_checkstring(L, 1);
    return 0;
}

int SimLuaProxy::TurnOffReverb(lua_State* L)
{
    return 0;
}

int SimLuaProxy::SetLowPassFilter(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checknumber(L, 2);
    return 0;
}

int SimLuaProxy::SetHighPassFilter(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checknumber(L, 2);
    return 0;
}

int SimLuaProxy::RemapSoundEvent(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    return 0;
}

int SimLuaProxy::ClearDSP(lua_State* L)
{
    luaL_checkstring(L, 1);
    return 0;
}

int SimLuaProxy::ClearAllDSP(lua_State* L)
{
    return 0;
}

int SimLuaProxy::SetListener(lua_State* L)
{
    for (int i = 1; i <= 9; ++i)
        luaL_checknumber(L, i);
    return 0;
}
