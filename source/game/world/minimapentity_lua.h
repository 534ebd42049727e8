#pragma once

// The MiniMapEntity script class: the icon an entity shows on the minimap.

#include "simlib/component_lua.h"

struct MiniMapEntityLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<MiniMapEntityLuaProxy> Methods[];

    int SetIcon(lua_State* L);
    int SetIconOffset(lua_State* L);
    int SetPriority(lua_State* L);
    int SetEnabled(lua_State* L);
};
