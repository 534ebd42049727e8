/*
 * Declares the script-side proxy for the sound emitter. Its methods hold no component pointer but
 * look the component up on every call, and they return how many Lua results they pushed.
 */
#pragma once

// The SoundEmitter script class.

#include "simlib/component_lua.h"

struct SoundEmitterLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<SoundEmitterLuaProxy> Methods[];

    int KillSound(lua_State* L);
    int KillAllSounds(lua_State* L);
    int PlaySound(lua_State* L);
    int PlaySoundWithParams(lua_State* L);
    int SetParameter(lua_State* L);
    int SetVolume(lua_State* L);
    int OverrideVolumeMultiplier(lua_State* L);
    int PlayingSound(lua_State* L);
    int SetMute(lua_State* L);
    int GetEntity(lua_State* L);
};
