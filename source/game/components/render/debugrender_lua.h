/*
 * Declares the handlers through which scripts record and clear an entity's debug shapes.
 */
#pragma once

// The DebugRender script class.

#include "simlib/component_lua.h"

struct DebugRenderLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<DebugRenderLuaProxy> Methods[];

    // This and the handlers below return 0, so a script gets no value back from them.
    int Flush(lua_State* L);
    int SetZ(lua_State* L);
    int SetRenderLoop(lua_State* L);
    int Line(lua_State* L);
    int String(lua_State* L);
    int Circle(lua_State* L);
    int Box(lua_State* L);
    int Poly(lua_State* L);
    int Triangle(lua_State* L);
};
