/*
 * Declares the Lua-facing side of the physics component. The table Methods leads from script names
 * to the member functions, which find the component afresh on each call and keep no physics state
 * themselves.
 */
#pragma once

// The Physics script class.

#include "simlib/component_lua.h"

struct PhysicsLuaProxy : ComponentLuaProxy
{
    using ComponentLuaProxy::ComponentLuaProxy;
    static const char* const ClassName;
    // Two rows may point to one function, so a script name need not have a declaration of its own
    // below.
    static const BindingRow<PhysicsLuaProxy> Methods[];

    // Entity:AddPhysics(): a script error when the entity has no Transform
    // (the body would have nothing to move).
    static int AddToEntity(lua_State* L);

    int SetMotorVel(lua_State* L);
    int GetMotorVel(lua_State* L);
    int SetMotorVelOverride(lua_State* L);
    int ClearMotorVelOverride(lua_State* L);
    int GetMotorSpeed(lua_State* L);
    int SetVel(lua_State* L);
    int Stop(lua_State* L);
    int GetVelocity(lua_State* L);
    int SetSphere(lua_State* L);
    int SetCapsule(lua_State* L);
    int SetCylinder(lua_State* L);
    int SetRectangle(lua_State* L);
    int GetRadius(lua_State* L);
    int GetHeight(lua_State* L);
    int GetMass(lua_State* L);
    int SetMass(lua_State* L);
    int SetCollides(lua_State* L);
    int GeoProbe(lua_State* L);
    int Teleport(lua_State* L);
    int SetActive(lua_State* L);
    int IsActive(lua_State* L);
    int IsPassable(lua_State* L);
    int GetCollisionMask(lua_State* L);
    int GetCollisionGroup(lua_State* L);
    int SetCollisionGroup(lua_State* L);
    int CollidesWith(lua_State* L);
    int ClearCollisionMask(lua_State* L);
    int SetFriction(lua_State* L);
    int SetRestitution(lua_State* L);
    int SetDamping(lua_State* L);
    int SetCollisionCallback(lua_State* L);

private:
    // Shared by the four shape setters and absent from the script table. withHeight says whether
    // argument 2 is read; without it the height passed on is 0.
    int SetShape(lua_State* L, int32_t type, bool withHeight);
};
