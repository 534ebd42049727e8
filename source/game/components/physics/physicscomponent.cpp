/*
 * Ties an entity's Transform to a Bullet rigid body. OnAddedToEntity links the two and makes the
 * motion state, SetShape builds the body, and UpdateWorldMembership puts it in the world or takes
 * it out. Bullet's movement returns to the Transform through the motion state, held back while the
 * world is stepping. Settings are kept in members, so they can be set before there is a body and
 * survive a new shape. The motor velocity is turned by the Transform and written to the body by
 * ApplyMotor, on a change and again in Update.
 */
#include "game/components/physics/physicscomponent.h"

#include "game/components/componentcontext.h"
#include "game/components/physics/physicsworld.h"
#include "game/components/transform.h"
#include "simlib/camera.h"
#include "simlib/entity.h"
#include "simlib/simhost.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "util/stringbuilder.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace
{
// Larger bodies than this overflow Bullet's inertia and tree arithmetic
// into infinities that reach every body they touch.
constexpr float kMaxExtent = 100000.0f;
constexpr float kPi = 3.1415927f;

bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Returns false so that a setter can log and report the refusal in one return statement.
bool Refuse(const char* what, float value)
{
    LogMessage(LOG_ERROR, LOG_GENERAL, "Physics: %s %f refused", what, static_cast<double>(value));
    return false;
}

bool RefuseVector(const char* what, const Vector3& v)
{
    LogMessage(LOG_ERROR, LOG_GENERAL, "Physics: %s (%f, %f, %f) refused", what, static_cast<double>(v.x),
               static_cast<double>(v.y), static_cast<double>(v.z));
    return false;
}

// Sizes run from 0 to kMaxExtent, with 0 itself allowed on request; NaN and infinities fail.
bool IsSize(float value, bool zeroAllowed)
{
    return std::isfinite(value) && (zeroAllowed ? value >= 0.0f : value > 0.0f) && value <= kMaxExtent;
}

btVector3 ToBullet(const Vector3& v)
{
    return btVector3(v.x, v.y, v.z);
}
} // namespace

PhysicsMotionState::PhysicsMotionState(Transform* transform, PhysicsWorld* world, const btVector3& origin)
    : mTransform(transform), mWorld(world), mPending(0, 0, 0)
{
    SetStored(origin);
}

// With an origin still waiting, the world has been handed this pointer by DeferMotion and must
// drop it before the object goes.
PhysicsMotionState::~PhysicsMotionState()
{
    if (mWorld && mHasPending)
        mWorld->ForgetMotion(this);
}

void PhysicsMotionState::SetStored(const btVector3& origin)
{
    mStored.setIdentity();
    mStored.setOrigin(origin);
}

// Passes on the origin and leaves the rotation out. mStored is not changed here; SetStored alone
// writes it.
void PhysicsMotionState::setWorldTransform(const btTransform& transform)
{
    // Inside Bullet's step a moved transform could put its entity to sleep
    // and so take a body out of the world Bullet is walking: the origin waits
    // until the step has returned.
    if (mWorld && mWorld->IsStepping())
    {
        // Registers once for a waiting origin; a later one before ApplyPending just replaces
        // mPending.
        if (!mHasPending)
            mWorld->DeferMotion(this);
        mHasPending = true;
        mPending = transform.getOrigin();
        return;
    }
    if (mTransform)
        mTransform->SetPosition(transform.getOrigin().x(), transform.getOrigin().y(), transform.getOrigin().z());
}

void PhysicsMotionState::ApplyPending()
{
    if (!mHasPending)
        return;
    // Cleared before SetPosition, so a motion state destroyed from within that call would not ask
    // the world to forget it.
    mHasPending = false;
    if (mTransform)
        mTransform->SetPosition(mPending.x(), mPending.y(), mPending.z());
}

::ComponentID PhysicsComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("physics");
    return id;
}

void PhysicsComponent::OnAddedToEntity()
{
    Entity* entity = GetEntity();
    mWorld = GetComponentPhysicsWorld(*this);
    mTransform = entity->GetComponent<Transform>();
    if (!mTransform)
        AssertFailed("mTrans", __LINE__, __FILE__);
    else
        mTransform->SetPhysicsLink(this);
    // Without a Transform the assert has been raised and the motion state starts at the origin of
    // the world.
    const Vector3 at = mTransform ? mTransform->GetPosition() : Vector3(0.0f, 0.0f, 0.0f);
    delete mMotionState;
    mMotionState = new PhysicsMotionState(mTransform, mWorld, ToBullet(at));
}

PhysicsComponent::~PhysicsComponent()
{
    // The body goes first because it holds a pointer to the motion state.
    DestroyBody();
    delete mMotionState;
}

// Bullet does not own the body or its shapes, so they are deleted here, after the world has let go
// of the body. The pointers are cleared because SetShape goes on to build new ones.
void PhysicsComponent::DestroyBody()
{
    if (!mBody)
        return;
    RemoveFromWorld();
    delete mBody;
    delete mPrimitive;
    delete mCompound;
    mBody = nullptr;
    mPrimitive = nullptr;
    mCompound = nullptr;
}

bool PhysicsComponent::IsInWorld() const
{
    return mBody && mBody->isInWorld();
}

// A body belongs in the world while the component is active, its entity is awake and there is a
// world.
bool PhysicsComponent::WantsWorld() const
{
    const Entity* entity = GetEntity();
    return mActive && entity && !entity->IsSleeping() && mWorld;
}

// The caller makes sure that there is a body and a world and that the body is not in it yet.
void PhysicsComponent::AddToWorld()
{
    // A body that had come to rest would otherwise go back in asleep.
    mBody->setActivationState(ACTIVE_TAG);
    mWorld->GetDynamicsWorld()->addRigidBody(mBody, mGroup, mMask);
}

void PhysicsComponent::RemoveFromWorld()
{
    if (IsInWorld())
        mWorld->GetDynamicsWorld()->removeRigidBody(mBody);
}

// Compares what is wanted with what is so, which makes repeated calls harmless.
void PhysicsComponent::UpdateWorldMembership()
{
    if (!mBody)
        return;
    const bool wanted = WantsWorld();
    if (wanted == IsInWorld())
        return;
    if (wanted)
        AddToWorld();
    else
        RemoveFromWorld();
}

// The arguments are tested before a member changes, so a refused call keeps the old body.
// Otherwise the body is rebuilt from the stored settings.
bool PhysicsComponent::SetShape(int32_t type, float radius, float height, float depth)
{
    const bool zeroHeight = type == SHAPE_CAPSULE || type == SHAPE_SPHERE;
    if (!IsSize(radius, false))
        return Refuse("radius", radius);
    if (!IsSize(height, zeroHeight))
        return Refuse("height", height);
    if (type == SHAPE_RECTANGLE && !IsSize(depth, false))
        return Refuse("depth", depth);
    if (type < SHAPE_CAPSULE || type > SHAPE_RECTANGLE)
        return Refuse("shape", static_cast<float>(type));
    mShapeType = type;
    mRadius = radius;
    mHeight = height;
    const bool wasInWorld = IsInWorld();
    DestroyBody();

    // y0 lifts the shape so that its lowest point lies at the entity's position.
    btScalar y0 = 0;
    switch (type)
    {
    // btCapsuleShape takes the height between the centres of its end caps. Radius 0.5 and height 2
    // give a total of 3 and y0 = 1.5, so the shape reaches from 0 to 3.
    case SHAPE_CAPSULE:
        mPrimitive = new btCapsuleShape(radius, height);
        y0 = height * 0.5f + radius;
        break;
    case SHAPE_SPHERE:
        mPrimitive = new btSphereShape(radius);
        y0 = radius;
        break;
    case SHAPE_CYLINDER:
        // Bullet takes half extents here: height 2 gives a half height of 1 and y0 = 1.
        mPrimitive = new btCylinderShape(btVector3(radius, height * 0.5f, radius));
        y0 = height * 0.5f;
        break;
    default:
        // Depth is the half extent along x and radius the one along z, so radius 0.5, height 2 and
        // depth 1 make a box of 2 by 2 by 1.
        mPrimitive = new btBoxShape(btVector3(depth, height * 0.5f, radius));
        y0 = height * 0.5f;
        break;
    }
    // The compound is there to hold the offset, since a primitive is centred on its own origin.
    mCompound = new btCompoundShape(true);
    btTransform local;
    local.setIdentity();
    local.setOrigin(btVector3(0, y0, 0));
    mCompound->addChildShape(local, mPrimitive);

    // The new body starts where the entity is now, not where it was last
    // teleported (the stored transform is Bullet's start).
    if (mMotionState && mTransform)
        mMotionState->SetStored(ToBullet(mTransform->GetPosition()));
    btVector3 inertia(0, 0, 0);
    if (mMass != 0.0f)
        mCompound->calculateLocalInertia(mMass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mMass, mMotionState, mCompound, inertia);
    mBody = new btRigidBody(info);
    mBody->setUserPointer(GetEntity());
    // Flags start clear (so a mass-0 body can still be moved by its motor),
    // but an earlier SetCollides(false) is kept.
    mBody->setCollisionFlags(mCollides ? 0 : btCollisionObject::CF_NO_CONTACT_RESPONSE);
    mBody->setFriction(mFriction);
    mBody->setRestitution(mRestitution);
    // No torque turns the body, so contacts cannot tip it over.
    mBody->setAngularFactor(btVector3(0, 0, 0));
    // Goes back in if the old body was there; a first body waits for UpdateWorldMembership.
    if (wasInWorld && WantsWorld())
        AddToWorld();
    return true;
}

bool PhysicsComponent::SetMass(float mass)
{
    if (!std::isfinite(mass) || mass < 0.0f)
        return Refuse("mass", mass);
    mMass = mass;
    if (!mBody)
        return true;
    const bool wasInWorld = IsInWorld();
    // Bullet sorts bodies into static and moving when they are added, and mass 0 means static, so
    // the change is made outside the world.
    RemoveFromWorld();
    btVector3 inertia(0, 0, 0);
    if (mass != 0.0f)
        mCompound->calculateLocalInertia(mass, inertia);
    mBody->setMassProps(mass, inertia);
    // The inertia in world space is derived from the local one just set and has to be worked out
    // again.
    mBody->updateInertiaTensor();
    if (wasInWorld && WantsWorld())
        AddToWorld();
    return true;
}

bool PhysicsComponent::SetFriction(float friction)
{
    if (!std::isfinite(friction))
        return Refuse("friction", friction);
    mFriction = friction;
    if (mBody)
        mBody->setFriction(friction);
    return true;
}

bool PhysicsComponent::SetRestitution(float restitution)
{
    if (!std::isfinite(restitution))
        return Refuse("restitution", restitution);
    mRestitution = restitution;
    if (mBody)
        mBody->setRestitution(restitution);
    return true;
}

// Takes effect while the motor is at zero; a running motor sets the body's damping to 0.
bool PhysicsComponent::SetDamping(float damping)
{
    if (!std::isfinite(damping))
        return Refuse("damping", damping);
    mDamping = damping;
    ApplyMotor();
    return true;
}

// Bullet copies group and mask when a body is added, so a body in the world has to be taken out
// and added again. SetCollisionMask does the same.
void PhysicsComponent::SetCollisionGroup(uint16_t group)
{
    mGroup = group;
    if (!IsInWorld())
        return;
    RemoveFromWorld();
    if (WantsWorld())
        AddToWorld();
}

void PhysicsComponent::SetCollisionMask(uint16_t mask)
{
    mMask = mask;
    if (!IsInWorld())
        return;
    RemoveFromWorld();
    if (WantsWorld())
        AddToWorld();
}

void PhysicsComponent::SetCollides(bool collides)
{
    mCollides = collides;
    if (!mBody)
        return;
    const bool wasInWorld = IsInWorld();
    // Taking the body out also drops its contact pairs, so they are formed again under the new
    // flags.
    RemoveFromWorld();
    int flags = mBody->getCollisionFlags();
    if (collides)
        flags &= ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
    else
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    mBody->setCollisionFlags(flags);
    if (wasInWorld && WantsWorld())
        AddToWorld();
}

void PhysicsComponent::SetActive(bool active)
{
    mActive = active;
    UpdateWorldMembership();
}

// Moves the stored start, the body and the Transform together. The body keeps its rotation and
// velocity.
bool PhysicsComponent::Teleport(float x, float y, float z)
{
    const Vector3 to(x, y, z);
    if (!IsFinite(to))
        return RefuseVector("teleport", to);
    if (mMotionState)
        mMotionState->SetStored(ToBullet(to));
    if (mBody)
    {
        mBody->setActivationState(ACTIVE_TAG);
        btTransform transform(mBody->getCenterOfMassTransform().getBasis(), ToBullet(to));
        mBody->setCenterOfMassTransform(transform);
    }
    if (mTransform)
        mTransform->SetPosition(x, y, z);
    return true;
}

// Without a body the velocity is not kept. With a motor running, ApplyMotor replaces it at once.
bool PhysicsComponent::SetVel(const Vector3& velocity)
{
    if (!IsFinite(velocity))
        return RefuseVector("velocity", velocity);
    if (mBody)
        mBody->setLinearVelocity(ToBullet(velocity));
    ApplyMotor();
    return true;
}

bool PhysicsComponent::SetMotorVel(const Vector3& velocity)
{
    if (!IsFinite(velocity))
        return RefuseVector("motor velocity", velocity);
    mMotorVel = velocity;
    ApplyMotor();
    return true;
}

bool PhysicsComponent::SetMotorVelOverride(const Vector3& velocity)
{
    if (!IsFinite(velocity))
        return RefuseVector("motor velocity", velocity);
    // One value is saved: with motor 3, overrides of 10 and then 20 leave 10 as the value to
    // return to.
    mSavedMotorVel = mMotorVel;
    mMotorVel = velocity;
    ApplyMotor();
    return true;
}

void PhysicsComponent::ClearMotorVelOverride()
{
    mMotorVel = mSavedMotorVel;
    // The saved value is used up, so a second clear in a row stops the motor.
    mSavedMotorVel = Vector3(0.0f, 0.0f, 0.0f);
    ApplyMotor();
}

void PhysicsComponent::ApplyMotor()
{
    if (!mBody)
        return;
    const Vector3& m = mMotorVel;
    if (m.x * m.x + m.y * m.y + m.z * m.z > 0.0f)
    {
        // w = 0: the motor turns with the heading and grows with the scale.
        const Matrix4 local = mTransform ? mTransform->GetLocalMatrix() : Matrix4::sIdentity;
        Vector4 world;
        Matrix4::TransformVector4(&world, local, Vector4(m.x, m.y, m.z, 0.0f));
        // A scale that overflows the product is not handed to Bullet.
        if (!IsFinite(Vector3(world.x, world.y, world.z)))
            return;
        // Replaces the whole velocity, falling speed included. The body is woken and its damping
        // lifted so that Bullet neither ignores nor slows the motor.
        mBody->setLinearVelocity(btVector3(world.x, world.y, world.z));
        mBody->activate(false);
        mBody->setDamping(0, 0);
    }
    else
    {
        mBody->setDamping(mDamping, 0);
    }
}

void PhysicsComponent::Update(float dt)
{
    const Entity* entity = GetEntity();
    if (!entity || entity->IsSleeping())
        return;
    const Vector3& m = mMotorVel;
    // Applied again because the heading may have turned and contacts may have changed the body's
    // velocity since.
    if (m.x * m.x + m.y * m.y + m.z * m.z > 0.0f)
        ApplyMotor();
    if (mShapeType == SHAPE_RECTANGLE && mBody)
    {
        // Boxes keep turned towards the camera.
        const SimHost* sim = entity->GetSim();
        const float heading = sim ? sim->GetCameraView().mHeading : 0.0f;
        btTransform transform = mBody->getWorldTransform();
        // Degrees become radians, 90 giving about 1.571, and the axis points down, so the turn
        // runs opposite to a positive one about y. The body's origin stays.
        transform.setRotation(btQuaternion(btVector3(0, -1, 0), heading * kPi / 180.0f));
        mBody->setWorldTransform(transform);
    }
}

Vector3 PhysicsComponent::GetVelocity() const
{
    if (!mBody)
        return Vector3(0.0f, 0.0f, 0.0f);
    const btVector3& v = mBody->getLinearVelocity();
    return Vector3(v.x(), v.y(), v.z());
}

// The length of the motor velocity as set, 5 for (3, 0, 4), before the Transform's scale and apart
// from the body's real speed.
float PhysicsComponent::GetMotorSpeed() const
{
    return std::sqrt(mMotorVel.x * mMotorVel.x + mMotorVel.y * mMotorVel.y + mMotorVel.z * mMotorVel.z);
}

void PhysicsComponent::GetDebugString(StringBuilder& out)
{
    out.Append("Collision Group: ").Append(static_cast<uint32_t>(mGroup)).Append(" Mask: ");
    // A mask of 5 prints as "1,4,"; the loop ends after bit value 128.
    for (uint32_t bit = 1; bit <= 128; bit <<= 1)
        if (mMask & bit)
            out.Append(bit).Append(",");
    out.Append(" (").Append(mActive ? "ACTIVE" : "INACTIVE").Append(")").Append(" Vel: ").Append(GetMotorSpeed());
}

// Folds a number into 16 bits, since casting a double outside the target's range is undefined in
// C++. NaN and infinities give 0.
uint16_t PhysicsComponent::ToBits16(double value)
{
    if (!std::isfinite(value))
        return 0;
    // fmod keeps the sign, hence the correction: -1 stays -1 and becomes 65535, while 65540.7 is
    // cut to 65540 and gives 4.
    double low = std::fmod(std::trunc(value), 65536.0);
    if (low < 0.0)
        low += 65536.0;
    return static_cast<uint16_t>(low);
}
