/*
 * Declares the script side of FontComponent, under the script name FontManager.
 */
#pragma once

// The FontManager script class.

#include "simlib/component_lua.h"

struct FontManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<FontManagerLuaProxy> Methods[];

    int RegisterFont(lua_State* L);
};
