#pragma once

// The StaticShadow script class.

#include "simlib/component_lua.h"

// No component of this class is ever made: AddStaticShadow answers nil.
struct StaticShadowLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<StaticShadowLuaProxy> Methods[];

    int SetSize(lua_State* L);
};
