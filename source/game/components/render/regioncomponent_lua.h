#pragma once

// The handlers the WaveComponent and CloudComponent script classes share: one
// set over the region component; each class's own file gives its name and its
// method names and order.

#include "simlib/component_lua.h"

class RegionComponent;

template <class C>
struct RegionLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<RegionLuaProxy> Methods[];

    int SetRegionSize(lua_State* L);
    int SetQuadSize(lua_State* L);
    int SetTexture(lua_State* L);
    int SetEffect(lua_State* L);
    int Init(lua_State* L);
    int SetAddColour(lua_State* L);
    int SetMultColour(lua_State* L);
};
