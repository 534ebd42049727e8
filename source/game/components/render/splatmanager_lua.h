#pragma once

// The SplatManager script class.

#include "simlib/component_lua.h"

// A class without methods: the splat list has no script side.
struct SplatManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<SplatManagerLuaProxy> Methods[];
};
