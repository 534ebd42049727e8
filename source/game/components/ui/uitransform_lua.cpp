#include "game/components/ui/uitransform_lua.h"

#include "game/components/ui/uitransform.h"

namespace
{
float CheckFloat(lua_State* L, int index)
{
    return static_cast<float>(luaL_checknumber(L, index));
}

int PushVector(lua_State* L, const Vector3& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}

// A checked number truncated to an integer; one outside the 32-bit range (or
// not a number) gives -1, which no anchor or scale mode accepts.
int32_t CheckInteger(lua_State* L, int index)
{
    const double v = luaL_checknumber(L, index);
    return (v > -2147483649.0 && v < 2147483648.0) ? static_cast<int32_t>(v) : -1;
}
} // namespace

const char* const UITransformLuaProxy::ClassName = "UITransform";
const BindingRow<UITransformLuaProxy> UITransformLuaProxy::Methods[] = {
    {"SetPosition", &UITransformLuaProxy::SetPosition, nullptr},
    {"GetWorldPosition", &UITransformLuaProxy::GetWorldPosition, nullptr},
    {"GetLocalPosition", &UITransformLuaProxy::GetLocalPosition, nullptr},
    {"GetRotation", &UITransformLuaProxy::GetRotation, nullptr},
    {"SetRotation", &UITransformLuaProxy::SetRotation, nullptr},
    {"GetScale", &UITransformLuaProxy::GetScale, nullptr},
    {"SetScale", &UITransformLuaProxy::SetScale, nullptr},
    {"SetVAnchor", &UITransformLuaProxy::SetVAnchor, nullptr},
    {"SetHAnchor", &UITransformLuaProxy::SetHAnchor, nullptr},
    {"SetScaleMode", &UITransformLuaProxy::SetScaleMode, nullptr},
    {"SetMaxPropUpscale", &UITransformLuaProxy::SetMaxPropUpscale, nullptr},
    {"UpdateTransform", &UITransformLuaProxy::UpdateTransform, nullptr},
    {nullptr, nullptr, nullptr},
};

int UITransformLuaProxy::SetPosition(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    t->SetPosition(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3));
    return 0;
}

int UITransformLuaProxy::GetWorldPosition(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    t->UpdateTransform();
    return PushVector(L, t->GetWorldPosition());
}

int UITransformLuaProxy::GetLocalPosition(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    return t ? PushVector(L, t->GetPosition()) : 0;
}

int UITransformLuaProxy::GetRotation(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    lua_pushnumber(L, t->GetRotationDegrees());
    return 1;
}

int UITransformLuaProxy::SetRotation(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    t->SetRotation(CheckFloat(L, 1));
    return 0;
}

int UITransformLuaProxy::GetScale(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    return t ? PushVector(L, t->GetScale()) : 0;
}

int UITransformLuaProxy::SetScale(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    t->SetScale(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3));
    return 0;
}

int UITransformLuaProxy::SetVAnchor(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    const int32_t anchor = CheckInteger(L, 1);
    if (anchor >= 0 && anchor <= 3)
        t->SetVAnchor(static_cast<uint32_t>(anchor));
    return 0;
}

int UITransformLuaProxy::SetHAnchor(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    const int32_t anchor = CheckInteger(L, 1);
    if (anchor >= 0 && anchor <= 3)
        t->SetHAnchor(static_cast<uint32_t>(anchor));
    return 0;
}

int UITransformLuaProxy::SetScaleMode(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    t->SetScaleMode(static_cast<uint32_t>(CheckInteger(L, 1)));
    return 0;
}

int UITransformLuaProxy::SetMaxPropUpscale(lua_State* L)
{
    UITransform* t = Resolve<UITransform>(L);
    if (!t)
        return 0;
    t->SetMaxPropUpscale(CheckFloat(L, 1));
    return 0;
}

int UITransformLuaProxy::UpdateTransform(lua_State* L)
{
    if (UITransform* t = Resolve<UITransform>(L))
        t->UpdateTransform();
    return 0;
}
