#pragma once

// The EnvelopeManager script class: envelopes made by name from tables of
// points, kept by the entity's EnvelopeComponent.

#include "simlib/component_lua.h"

struct EnvelopeManagerLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    static const BindingRow<EnvelopeManagerLuaProxy> Methods[];

    int AddColourEnvelope(lua_State* L);
    int AddFloatEnvelope(lua_State* L);
    int AddVector2Envelope(lua_State* L);
};
