#pragma once

// The WaveComponent and CloudComponent script classes: one set of handlers
// over the region component, with each class's own method names and order.

#include "simlib/componentluaproxy.h"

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

class WaveComponent;
class CloudComponent;
using WaveComponentLuaProxy = RegionLuaProxy<WaveComponent>;
using CloudComponentLuaProxy = RegionLuaProxy<CloudComponent>;
