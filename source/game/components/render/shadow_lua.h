#pragma once

// The ShadowManager, StaticShadow, DynamicShadow and SplatManager script classes.

#include "simlib/componentluaproxy.h"

struct ShadowManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<ShadowManagerLuaProxy> Methods[];

    int SetTexture(lua_State* L);
    int GenerateStaticShadows(lua_State* L);
};

// No component of this class is ever made: AddStaticShadow answers nil.
struct StaticShadowLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<StaticShadowLuaProxy> Methods[];

    int SetSize(lua_State* L);
};

struct DynamicShadowLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<DynamicShadowLuaProxy> Methods[];

    int SetSize(lua_State* L);
    int Enable(lua_State* L);
};

// A class without methods: the splat list has no script side.
struct SplatManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<SplatManagerLuaProxy> Methods[];
};
