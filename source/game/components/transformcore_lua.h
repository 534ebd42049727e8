#pragma once

// The methods the Transform and UITransform script classes share, written
// once over the transform core: each class's proxy derives from
// TransformCoreLuaProxy<its component> and lists these handlers in its own
// method table, in its own order, beside its own methods.

#include "simlib/component_lua.h"

template <class C>
struct TransformCoreLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;

    int SetPosition(lua_State* L)
    {
        if (C* t = this->template Resolve<C>(L))
        {
            const Vector3 p = CheckVector3<Vector3>(L, 1);
            t->MoveTo(p.x, p.y, p.z);
        }
        return 0;
    }
    int GetWorldPosition(lua_State* L)
    {
        C* t = this->template Resolve<C>(L);
        return t ? PushVector3(L, t->GetCurrentWorldPosition()) : 0;
    }
    int GetLocalPosition(lua_State* L)
    {
        C* t = this->template Resolve<C>(L);
        return t ? PushVector3(L, t->GetPosition()) : 0;
    }
    int GetRotation(lua_State* L)
    {
        C* t = this->template Resolve<C>(L);
        if (!t)
            return 0;
        lua_pushnumber(L, t->GetRotationDegrees());
        return 1;
    }
    int SetRotation(lua_State* L)
    {
        if (C* t = this->template Resolve<C>(L))
            t->SetRotation(CheckFloat(L, 1));
        return 0;
    }
    int GetScale(lua_State* L)
    {
        C* t = this->template Resolve<C>(L);
        return t ? PushVector3(L, t->GetScale()) : 0;
    }
    int SetScale(lua_State* L)
    {
        if (C* t = this->template Resolve<C>(L))
            t->SetScale(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3));
        return 0;
    }
    int UpdateTransform(lua_State* L)
    {
        if (C* t = this->template Resolve<C>(L))
            t->UpdateTransform();
        return 0;
    }
};
