#pragma once

// The UITransform script class: the shared transform methods, the anchors and
// the scale modes.

#include "game/components/transformcore_lua.h"

class UITransform;

struct UITransformLuaProxy : TransformCoreLuaProxy<UITransform>
{
    using TransformCoreLuaProxy::TransformCoreLuaProxy;
    static const char* const ClassName;
    static const BindingRow<UITransformLuaProxy> Methods[];

    int SetVAnchor(lua_State* L);
    int SetHAnchor(lua_State* L);
    int SetScaleMode(lua_State* L);
    int SetMaxPropUpscale(lua_State* L);
};
