#pragma once

// The RoadManager script class. "strip" is 0 Corners, 1 EndCaps, 2 Edges,
// 3 Center of the road begun last; a strip outside 0..3, or a strip call
// before the first BeginRoad, raises a script error and changes nothing.

#include "simlib/component_lua.h"

struct RoadManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<RoadManagerLuaProxy> Methods[];
    static constexpr bool kBadArgumentSelf = true;

    int IsOnRoad(lua_State* L);
    int AddControlPoint(lua_State* L);
    int AddSmoothedControlPoint(lua_State* L);
    int BeginRoad(lua_State* L);
    int SetStripEffect(lua_State* L);
    int SetStripWrapMode(lua_State* L);
    int SetStripTextures(lua_State* L);
    int SetStripUVAnimStep(lua_State* L);
    int GenerateVB(lua_State* L);
    int GenerateQuadTree(lua_State* L);
};
