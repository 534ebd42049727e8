#include "game/components/transform_lua.h"

#include "game/components/physics/physicscomponent.h"
#include "game/components/transform.h"

const char* const TransformLuaProxy::ClassName = "Transform";
const BindingRow<TransformLuaProxy> TransformLuaProxy::Methods[] = {
    {"SetPosition", &TransformLuaProxy::SetPosition, nullptr},
    {"GetWorldPosition", &TransformLuaProxy::GetWorldPosition, nullptr},
    {"GetLocalPosition", &TransformLuaProxy::GetLocalPosition, nullptr},
    {"UpdateTransform", &TransformLuaProxy::UpdateTransform, nullptr},
    {"GetRotation", &TransformLuaProxy::GetRotation, nullptr},
    {"SetRotation", &TransformLuaProxy::SetRotation, nullptr},
    {"GetScale", &TransformLuaProxy::GetScale, nullptr},
    {"SetScale", &TransformLuaProxy::SetScale, nullptr},
    {"GetFacing", &TransformLuaProxy::GetFacing, nullptr},
    {"SetNoFaced", &TransformLuaProxy::SetNoFaced, nullptr},
    {"SetTwoFaced", &TransformLuaProxy::SetTwoFaced, nullptr},
    {"SetFourFaced", &TransformLuaProxy::SetFourFaced, nullptr},
    {"SetSixFaced", &TransformLuaProxy::SetSixFaced, nullptr},
    {"SetEightFaced", &TransformLuaProxy::SetEightFaced, nullptr},
    {nullptr, nullptr, nullptr},
};

int TransformLuaProxy::SetPosition(lua_State* L)
{
    Transform* t = Resolve<Transform>(L);
    if (!t)
        return 0;
    const float x = CheckFloat(L, 1), y = CheckFloat(L, 2), z = CheckFloat(L, 3);
    // A body moves with its entity (and puts it where it lands).
    if (PhysicsComponent* physics = t->GetPhysicsLink())
        physics->Teleport(x, y, z);
    else
        t->SetPosition(x, y, z);
    return 0;
}

int TransformLuaProxy::GetWorldPosition(lua_State* L)
{
    Transform* t = Resolve<Transform>(L);
    return t ? PushVector3(L, t->GetWorldPosition()) : 0;
}

int TransformLuaProxy::GetLocalPosition(lua_State* L)
{
    Transform* t = Resolve<Transform>(L);
    return t ? PushVector3(L, t->GetPosition()) : 0;
}

int TransformLuaProxy::UpdateTransform(lua_State* L)
{
    if (Transform* t = Resolve<Transform>(L))
        t->UpdateTransform();
    return 0;
}

int TransformLuaProxy::GetRotation(lua_State* L)
{
    Transform* t = Resolve<Transform>(L);
    if (!t)
        return 0;
    lua_pushnumber(L, t->GetRotationDegrees());
    return 1;
}

int TransformLuaProxy::SetRotation(lua_State* L)
{
    Transform* t = Resolve<Transform>(L);
    if (!t)
        return 0;
    t->SetRotation(CheckFloat(L, 1));
    return 0;
}

int TransformLuaProxy::GetScale(lua_State* L)
{
    Transform* t = Resolve<Transform>(L);
    return t ? PushVector3(L, t->GetScale()) : 0;
}

int TransformLuaProxy::SetScale(lua_State* L)
{
    Transform* t = Resolve<Transform>(L);
    if (!t)
        return 0;
    t->SetScale(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3));
    return 0;
}

int TransformLuaProxy::GetFacing(lua_State* L)
{
    Transform* t = Resolve<Transform>(L);
    if (!t)
        return 0;
    lua_pushnumber(L, t->GetFacing());
    return 1;
}

int TransformLuaProxy::SetFacingMode(lua_State* L, uint32_t mode)
{
    if (Transform* t = Resolve<Transform>(L))
        t->SetFacingMode(mode);
    return 0;
}

int TransformLuaProxy::SetNoFaced(lua_State* L)
{
    return SetFacingMode(L, FACING_NONE);
}
int TransformLuaProxy::SetTwoFaced(lua_State* L)
{
    return SetFacingMode(L, FACING_TWO);
}
int TransformLuaProxy::SetFourFaced(lua_State* L)
{
    return SetFacingMode(L, FACING_FOUR);
}
int TransformLuaProxy::SetSixFaced(lua_State* L)
{
    return SetFacingMode(L, FACING_SIX);
}
int TransformLuaProxy::SetEightFaced(lua_State* L)
{
    return SetFacingMode(L, FACING_EIGHT);
}
