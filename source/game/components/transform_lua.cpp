/*
 * Lets Lua scripts drive a Transform through a table of names and handlers. The placement handlers
 * are inherited from the shared proxy and the facing ones are defined here. Each handler resolves
 * the component anew on every call and does nothing when there is none to be had.
 */
#include "game/components/transform_lua.h"

#include "game/components/transform.h"

const char* const TransformLuaProxy::ClassName = "Transform";
// The row of nulls ends the table and has to stay last. Handlers inherited from the base fit
// because a pointer to a base member converts to one of the derived class.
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

// The return value is the number of results left on the Lua stack, so 0 gives the script no value.
int TransformLuaProxy::GetFacing(lua_State* L)
{
    Transform* t = Resolve<Transform>(L);
    if (!t)
        return 0;
    lua_pushnumber(L, t->GetFacing());
    return 1;
}

// Scripts choose a mode by method name, so no mode number is read from them.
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
