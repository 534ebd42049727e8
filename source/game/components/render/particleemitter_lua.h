/*
 * Declares the proxy through which Lua calls reach a particle emitter; each handler takes the Lua
 * state and returns how many results it pushed.
 */
#pragma once

// The ParticleEmitter script class.

#include "simlib/component_lua.h"

struct ParticleEmitterLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    // Has no size here, so code that walks it relies on the null row at the end.
    static const BindingRow<ParticleEmitterLuaProxy> Methods[];

    int SetAcceleration(lua_State* L);
    int SetDragCoefficient(lua_State* L);
    int AddParticle(lua_State* L);
    int AddParticleUV(lua_State* L);
    int AddRotatingParticle(lua_State* L);
    int AddRotatingParticleUV(lua_State* L);
    int SetRenderResources(lua_State* L);
    int SetRotationStatus(lua_State* L);
    int SetMaxNumParticles(lua_State* L);
    int SetMaxLifetime(lua_State* L);
    int SetColourEnvelope(lua_State* L);
    int SetScaleEnvelope(lua_State* L);
    int SetSpawnVectors(lua_State* L);
    int SetSortOrder(lua_State* L);
    int SetBlendMode(lua_State* L);
    int SetUVFrameSize(lua_State* L);
    int EnableBloomPass(lua_State* L);
    int EnableDepthTest(lua_State* L);
    // The one handler that can return 1; the others leave no result for the script.
    int GetNumLiveParticles(lua_State* L);
    int ClearAllParticles(lua_State* L);
    int SetRadius(lua_State* L);
    int SetLayer(lua_State* L);
};
