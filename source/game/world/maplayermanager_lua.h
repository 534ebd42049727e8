#pragma once

// The MapLayerManager script class: creates ground layers and releases them.

#include "simlib/component_lua.h"

struct MapLayerManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<MapLayerManagerLuaProxy> Methods[];

    int CreateRenderLayer(lua_State* L);
    int ReleaseRenderLayer(lua_State* L);
};
