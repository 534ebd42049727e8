#pragma once

// The PostProcessor and FontManager script classes.

#include "simlib/componentluaproxy.h"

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

struct FontManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<FontManagerLuaProxy> Methods[];

    int RegisterFont(lua_State* L);
};
