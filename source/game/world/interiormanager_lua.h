#pragma once

// The InteriorManager script class: the interior tile type, the two
// interiors' centres, and rooms made and released.

#include "simlib/component_lua.h"

struct InteriorManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<InteriorManagerLuaProxy> Methods[];

    int SetInteriorTile(lua_State* L);
    int SetCurrentCenterPos2d(lua_State* L);
    int SetDormantCenterPos2d(lua_State* L);
    int CreateInterior(lua_State* L);
    int ReleaseInterior(lua_State* L);
};
