/*
 * Declares the proxy whose handlers carry script calls to the PostProcessorComponent; each returns
 * the count of Lua results, which is 0 for all of them.
 */
#pragma once

// The PostProcessor script class.

#include "simlib/component_lua.h"

struct PostProcessorLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<PostProcessorLuaProxy> Methods[];

    int SetEffectTime(lua_State* L);
    int SetColourCubeLerp(lua_State* L);
    int SetColourCubeData(lua_State* L);
    int SetDistortionFactor(lua_State* L);
    int SetDistortionRadii(lua_State* L);
    int SetColourModifier(lua_State* L);
    int SetBlurEnabled(lua_State* L);
    int SetBlurParams(lua_State* L);
    int SetBlurCenter(lua_State* L);
};
