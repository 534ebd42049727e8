/*
 * Exposes a physics component to Lua as the Physics script object. A handler first resolves its
 * proxy to the PhysicsComponent and returns no values when that fails; arguments are read after
 * that, so a script holding a dead component gets no argument errors from here. The component
 * tests the values, logs what it refuses and does the work. The bool its setters return is dropped
 * here, so a script is not told about a refused value. AddToEntity comes first in the order of
 * calls, as it checks for the Transform the component links to.
 */
#include "game/components/physics/physics_lua.h"

#include "game/components/physics/physicscomponent.h"
#include "game/components/transform.h"

namespace
{
// Returns 1, the count of values pushed, so that a getter can return this call directly.
int PushNumber(lua_State* L, double value)
{
    lua_pushnumber(L, value);
    return 1;
}
} // namespace

const char* const PhysicsLuaProxy::ClassName = "Physics";
// Maps script names to handlers and ends with the all-null row. Two names can share a handler:
// CheckGridOffset and IsPassable both lead to IsPassable.
const BindingRow<PhysicsLuaProxy> PhysicsLuaProxy::Methods[] = {
    {"SetMotorVel", &PhysicsLuaProxy::SetMotorVel, nullptr},
    {"GetMotorVel", &PhysicsLuaProxy::GetMotorVel, nullptr},
    {"SetMotorVelOverride", &PhysicsLuaProxy::SetMotorVelOverride, nullptr},
    {"ClearMotorVelOverride", &PhysicsLuaProxy::ClearMotorVelOverride, nullptr},
    {"GetMotorSpeed", &PhysicsLuaProxy::GetMotorSpeed, nullptr},
    {"SetVel", &PhysicsLuaProxy::SetVel, nullptr},
    {"Stop", &PhysicsLuaProxy::Stop, nullptr},
    {"GetVelocity", &PhysicsLuaProxy::GetVelocity, nullptr},
    {"SetSphere", &PhysicsLuaProxy::SetSphere, nullptr},
    {"SetCapsule", &PhysicsLuaProxy::SetCapsule, nullptr},
    {"SetCylinder", &PhysicsLuaProxy::SetCylinder, nullptr},
    {"SetRectangle", &PhysicsLuaProxy::SetRectangle, nullptr},
    {"GetRadius", &PhysicsLuaProxy::GetRadius, nullptr},
    {"GetHeight", &PhysicsLuaProxy::GetHeight, nullptr},
    {"GetMass", &PhysicsLuaProxy::GetMass, nullptr},
    {"SetMass", &PhysicsLuaProxy::SetMass, nullptr},
    {"SetCollides", &PhysicsLuaProxy::SetCollides, nullptr},
    {"GeoProbe", &PhysicsLuaProxy::GeoProbe, nullptr},
    {"Teleport", &PhysicsLuaProxy::Teleport, nullptr},
    {"SetActive", &PhysicsLuaProxy::SetActive, nullptr},
    {"IsActive", &PhysicsLuaProxy::IsActive, nullptr},
    {"IsPassable", &PhysicsLuaProxy::IsPassable, nullptr},
    {"CheckGridOffset", &PhysicsLuaProxy::IsPassable, nullptr},
    {"GetCollisionMask", &PhysicsLuaProxy::GetCollisionMask, nullptr},
    {"GetCollisionGroup", &PhysicsLuaProxy::GetCollisionGroup, nullptr},
    {"SetCollisionGroup", &PhysicsLuaProxy::SetCollisionGroup, nullptr},
    {"CollidesWith", &PhysicsLuaProxy::CollidesWith, nullptr},
    {"ClearCollisionMask", &PhysicsLuaProxy::ClearCollisionMask, nullptr},
    {"SetFriction", &PhysicsLuaProxy::SetFriction, nullptr},
    {"SetRestitution", &PhysicsLuaProxy::SetRestitution, nullptr},
    {"SetDamping", &PhysicsLuaProxy::SetDamping, nullptr},
    {"SetCollisionCallback", &PhysicsLuaProxy::SetCollisionCallback, nullptr},
    {nullptr, nullptr, nullptr},
};

// Static because there is no component yet: argument 1 is the entity itself, not a Physics object.
int PhysicsLuaProxy::AddToEntity(lua_State* L)
{
    EntityLuaProxy* entity = LuaBinding<EntityLuaProxy>::Check(L, 1);
    // Tested before the component is made, so the error leaves the entity unchanged. An entity
    // that does not resolve skips this test and goes on to AddComponentToEntity.
    if (entity->Resolve() && !entity->mEntity->GetComponent<Transform>())
        return luaL_error(L, "AddPhysics: the entity has no Transform (mTrans)");
    return AddComponentToEntity<PhysicsLuaProxy, PhysicsComponent>(L);
}

// Sets the lasting velocity that the component applies again on its updates, in contrast to
// SetVel, which sets the body's velocity once.
int PhysicsLuaProxy::SetMotorVel(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetMotorVel(CheckVector3<Vector3>(L, 1));
    return 0;
}

// Returns three numbers, x, y and z, or none when the component is gone. The vector is the one
// that was set, before heading and scale are applied.
int PhysicsLuaProxy::GetMotorVel(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    if (!p)
        return 0;
    PushVector3(L, p->GetMotorVel());
    return 3;
}

// Replaces the motor velocity until ClearMotorVelOverride puts the earlier one back; the component
// keeps one saved value for this.
int PhysicsLuaProxy::SetMotorVelOverride(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetMotorVelOverride(CheckVector3<Vector3>(L, 1));
    return 0;
}

int PhysicsLuaProxy::ClearMotorVelOverride(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->ClearMotorVelOverride();
    return 0;
}

int PhysicsLuaProxy::GetMotorSpeed(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    return p ? PushNumber(L, p->GetMotorSpeed()) : 0;
}

// While the motor velocity is not zero the component applies the motor right after this, so the
// value set here shows only with the motor at zero.
int PhysicsLuaProxy::SetVel(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetVel(CheckVector3<Vector3>(L, 1));
    return 0;
}

// Brings the body to rest. The velocity saved by SetMotorVelOverride is not touched, so a later
// ClearMotorVelOverride can start the motor again.
int PhysicsLuaProxy::Stop(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
    {
        // The motor has to be cleared first: SetVel ends by applying the motor, and one that was
        // still running would overwrite the zero velocity.
        p->SetMotorVel(Vector3(0.0f, 0.0f, 0.0f));
        p->SetVel(Vector3(0.0f, 0.0f, 0.0f));
    }
    return 0;
}

int PhysicsLuaProxy::GetVelocity(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    if (!p)
        return 0;
    PushVector3(L, p->GetVelocity());
    return 3;
}

// Reads the radius from argument 1, the height from argument 2 when withHeight is set, and the
// depth from argument 3 for a rectangle. SetRectangle(0.5, 2) passes radius 0.5, height 2 and
// depth 1 to the component.
int PhysicsLuaProxy::SetShape(lua_State* L, int32_t type, bool withHeight)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    if (!p)
        return 0;
    const float radius = CheckFloat(L, 1);
    // A sphere passes height 0, which the component accepts for spheres and capsules but refuses
    // for cylinders and rectangles.
    const float height = withHeight ? CheckFloat(L, 2) : 0.0f;
    // luaL_optnumber gives 1.0 when the argument is absent or nil and raises an error when it is
    // something else that is not a number.
    const float depth =
        type == PhysicsComponent::SHAPE_RECTANGLE ? static_cast<float>(luaL_optnumber(L, 3, 1.0)) : 1.0f;
    p->SetShape(type, radius, height, depth);
    return 0;
}

int PhysicsLuaProxy::SetSphere(lua_State* L)
{
    return SetShape(L, PhysicsComponent::SHAPE_SPHERE, false);
}

int PhysicsLuaProxy::SetCapsule(lua_State* L)
{
    return SetShape(L, PhysicsComponent::SHAPE_CAPSULE, true);
}

int PhysicsLuaProxy::SetCylinder(lua_State* L)
{
    return SetShape(L, PhysicsComponent::SHAPE_CYLINDER, true);
}

int PhysicsLuaProxy::SetRectangle(lua_State* L)
{
    return SetShape(L, PhysicsComponent::SHAPE_RECTANGLE, true);
}

int PhysicsLuaProxy::GetRadius(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    return p ? PushNumber(L, p->GetRadius()) : 0;
}

int PhysicsLuaProxy::GetHeight(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    return p ? PushNumber(L, p->GetHeight()) : 0;
}

int PhysicsLuaProxy::GetMass(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    return p ? PushNumber(L, p->GetMass()) : 0;
}

int PhysicsLuaProxy::SetMass(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetMass(CheckFloat(L, 1));
    return 0;
}

int PhysicsLuaProxy::SetCollides(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    if (!p)
        return 0;
    // The last argument when it is a boolean; anything else (or nothing)
    // turns contact response off.
    const int last = lua_gettop(L);
    // The type is tested, not Lua's notion of truth: SetCollides(1) turns the response off,
    // SetCollides(0, true) turns it on. The test last >= 1 keeps index 0 from being read when
    // there are no arguments.
    p->SetCollides(last >= 1 && lua_type(L, last) == LUA_TBOOLEAN && lua_toboolean(L, last));
    return 0;
}

int PhysicsLuaProxy::GeoProbe(lua_State* L)
{
    if (!Resolve<PhysicsComponent>(L))
        return 0;
    for (int i = 1; i <= 4; ++i)
        luaL_checknumber(L, i);
    lua_pushboolean(L, 0);
    return 1;
}

int PhysicsLuaProxy::Teleport(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->Teleport(CheckFloat(L, 1), CheckFloat(L, 2), CheckFloat(L, 3));
    return 0;
}

int PhysicsLuaProxy::SetActive(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetActive(luaL_checkboolean(L, 1) != 0);
    return 0;
}

int PhysicsLuaProxy::IsActive(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    if (!p)
        return 0;
    lua_pushboolean(L, p->IsActive());
    return 1;
}

int PhysicsLuaProxy::IsPassable(lua_State* L)
{
    if (!Resolve<PhysicsComponent>(L))
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int PhysicsLuaProxy::GetCollisionMask(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    return p ? PushNumber(L, p->GetCollisionMask()) : 0;
}

int PhysicsLuaProxy::GetCollisionGroup(lua_State* L)
{
    PhysicsComponent* p = Resolve<PhysicsComponent>(L);
    return p ? PushNumber(L, p->GetCollisionGroup()) : 0;
}

// ToBits16 folds the number into 16 bits, so 65540 sets group 4 and -1 sets 65535.
int PhysicsLuaProxy::SetCollisionGroup(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetCollisionGroup(PhysicsComponent::ToBits16(luaL_checknumber(L, 1)));
    return 0;
}

// Adds bits to the mask and takes none away: a mask of 3 and an argument of 4 give 7, and the same
// call again changes nothing. ClearCollisionMask is the way to start over.
int PhysicsLuaProxy::CollidesWith(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetCollisionMask(p->GetCollisionMask() | PhysicsComponent::ToBits16(luaL_checknumber(L, 1)));
    return 0;
}

int PhysicsLuaProxy::ClearCollisionMask(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetCollisionMask(0);
    return 0;
}

int PhysicsLuaProxy::SetFriction(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetFriction(CheckFloat(L, 1));
    return 0;
}

int PhysicsLuaProxy::SetRestitution(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetRestitution(CheckFloat(L, 1));
    return 0;
}

int PhysicsLuaProxy::SetDamping(lua_State* L)
{
    if (PhysicsComponent* p = Resolve<PhysicsComponent>(L))
        p->SetDamping(CheckFloat(L, 1));
    return 0;
}

// Files the callback in the Lua table under this component's mGUID, so a second call replaces the
// first. Nil or no argument removes the entry.
int PhysicsLuaProxy::SetCollisionCallback(lua_State* L)
{
    if (!Resolve<PhysicsComponent>(L))
        return 0;
    // Has to be read before the table is pushed: with no arguments, index 1 would then be the
    // table itself and the call would not count as a clear.
    const bool clear = lua_isnoneornil(L, 1);
    // The scripts make the table; the engine only files the callback in it.
    lua_getglobal(L, "PhysicsCollisionCallbacks");
    if (!lua_istable(L, -1))
        return luaL_error(L, "PhysicsCollisionCallbacks is not a table");
    // The stack is now table, key, value from the bottom up, which puts the table at -3 for
    // lua_settable. That call takes key and value off, and the pop below removes the table.
    lua_pushnumber(L, static_cast<lua_Number>(mGUID));
    if (clear)
        lua_pushnil(L);
    else
        lua_pushvalue(L, 1);
    lua_settable(L, -3);
    lua_pop(L, 1);
    return 0;
}
