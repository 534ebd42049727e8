// Sim script class: sound, through the sound system of the Sim's services
// (the null one under "-nosound": every method then does nothing and
// GetSoundVolume answers 0).

#include "gamelib/sim_lua.h"
#include "soundlib/soundsystem.h"

#include "lua.hpp"

#include <cstring>

// Passes script requests for volume, reverb, filters, event aliases and the listener straight to
// the sound system, keeping no state of its own. Arguments are read from the Lua stack first, and
// only GetSoundVolume hands a value back.
int SimLuaProxy::SetSoundVolume(lua_State* L)
{
    const char* category = luaL_checkstring(L, 1);
    const float volume = CheckFloat(L, 2);
    Services().sound->SetCategoryVolume(category, volume);
    return 0;
}

int SimLuaProxy::GetSoundVolume(lua_State* L)
{
    // The starting value is the answer whenever GetCategoryVolume leaves the variable unwritten,
    // so the script still gets a number.
    float volume = 0.0f;
    Services().sound->GetCategoryVolume(luaL_checkstring(L, 1), volume);
    lua_pushnumber(L, volume);
    return 1;
}

int SimLuaProxy::SetReverbPreset(lua_State* L)
{
    Services().sound->SetReverbPreset(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::TurnOffReverb(lua_State* L)
{
    Services().sound->TurnOffReverb();
    return 0;
}

int SimLuaProxy::SetLowPassFilter(lua_State* L)
{
    const char* category = luaL_checkstring(L, 1);
    Services().sound->SetLowPassFilter(category, CheckFloat(L, 2));
    return 0;
}

int SimLuaProxy::SetHighPassFilter(lua_State* L)
{
    const char* category = luaL_checkstring(L, 1);
    Services().sound->SetHighPassFilter(category, CheckFloat(L, 2));
    return 0;
}

int SimLuaProxy::RemapSoundEvent(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* alias = luaL_checkstring(L, 2);
    // An event mapped to its own name would be an alias that leads back to itself, so that pair is
    // dropped without an error.
    if (strcmp(name, alias) != 0)
        Services().sound->SetSoundAlias(name, alias);
    return 0;
}

int SimLuaProxy::ClearDSP(lua_State* L)
{
    Services().sound->ClearDSP(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::ClearAllDSP(lua_State* L)
{
    Services().sound->ClearAllDSP();
    return 0;
}

int SimLuaProxy::SetListener(lua_State* L)
{
    float v[9];
    // Lua arguments count from 1 and the array from 0, so argument 1 lands in v[0] and argument 9
    // in v[8]. All nine are read before the one SetListener call, so the listener is not updated
    // piece by piece.
    for (int i = 0; i < 9; ++i)
        v[i] = CheckFloat(L, i + 1);
    Services().sound->SetListener(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    return 0;
}
