#pragma once

// A rigid body for an entity in the simulation's physics world: one
// primitive (capsule, sphere, cylinder or box) in a compound, raised so that
// it stands on the entity's origin plane, never turned by contacts. The body
// moves the entity's Transform after every step. Scripts drive it with a
// motor velocity in the entity's own frame, re-applied every tick, or with
// direct velocities and teleports. Values a script gives that Bullet cannot
// take (not finite numbers, sizes of zero or less, negative masses) are
// refused with a log line and change nothing.

#include "simlib/component.h"

#include <LinearMath/btMotionState.h>

#include <cstdint>

class btCollisionShape;
class btCompoundShape;
class btRigidBody;
class PhysicsWorld;
class Transform;

// Hands the body's new origin to the Transform (rotation is ignored).
// Bullet's own reads get the stored transform, which teleports and rebuilds
// set.
class PhysicsMotionState : public btMotionState
{
public:
    PhysicsMotionState(Transform* transform, PhysicsWorld* world, const btVector3& origin);
    ~PhysicsMotionState() override;

    void getWorldTransform(btTransform& out) const override { out = mStored; }
    void setWorldTransform(const btTransform& transform) override;
    void SetStored(const btVector3& origin);
    // The origin Bullet gave during a step, handed on once it has returned.
    void ApplyPending();

private:
    Transform* mTransform;
    PhysicsWorld* mWorld;
    btTransform mStored;
    btVector3 mPending;
    bool mHasPending = false;
};

class PhysicsComponent : public Component
{
public:
    enum ShapeType : int32_t
    {
        SHAPE_CAPSULE = 0,
        SHAPE_SPHERE = 1,
        SHAPE_CYLINDER = 2,
        SHAPE_RECTANGLE = 3,
    };

    PhysicsComponent() = default;
    ~PhysicsComponent() override;

    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Physics"; }
    void Update(float dt) override;
    void GetDebugString(StringBuilder& out) override;
    void OnSleep() override { UpdateWorldMembership(); }
    void OnWake() override { UpdateWorldMembership(); }
    // Links the entity's Transform; an entity without one is a failed check
    // ("mTrans", logged), and the component then has no body to move.
    void OnAddedToEntity() override;

    // A new body of the shape at the entity's current position; false (and
    // nothing changed) for a size that is refused.
    bool SetShape(int32_t type, float radius, float height, float depth);
    bool SetMass(float mass);
    bool SetFriction(float friction);
    bool SetRestitution(float restitution);
    bool SetDamping(float damping);
    void SetCollisionGroup(uint16_t group);
    void SetCollisionMask(uint16_t mask);
    void SetCollides(bool collides);
    void SetActive(bool active);
    void UpdateWorldMembership();
    bool Teleport(float x, float y, float z);
    bool SetVel(const Vector3& velocity);
    bool SetMotorVel(const Vector3& velocity);
    bool SetMotorVelOverride(const Vector3& velocity);
    void ClearMotorVelOverride();
    void ApplyMotor();

    Vector3 GetVelocity() const;
    const Vector3& GetMotorVel() const { return mMotorVel; }
    float GetMotorSpeed() const;
    float GetRadius() const { return mRadius; }
    float GetHeight() const { return mHeight; }
    float GetMass() const { return mMass; }
    uint16_t GetCollisionGroup() const { return mGroup; }
    uint16_t GetCollisionMask() const { return mMask; }
    bool IsActive() const { return mActive; }
    bool GetCollides() const { return mCollides; }
    int32_t GetShapeType() const { return mShapeType; }
    btRigidBody* GetBody() const { return mBody; }
    btCompoundShape* GetCompoundShape() const { return mCompound; }
    bool IsInWorld() const;

    // A script number as a 16-bit group or mask: truncated to an integer,
    // then its low 16 bits (two's complement for negatives; 0 for a value
    // that is not a finite number).
    static uint16_t ToBits16(double value);

private:
    bool WantsWorld() const;
    void AddToWorld();
    void RemoveFromWorld();
    void DestroyBody();

    Transform* mTransform = nullptr;
    float mRadius = 1.0f;
    float mMass = 0.0f;
    float mHeight = 1.0f;
    float mDamping = 0.0f;
    PhysicsWorld* mWorld = nullptr;
    int32_t mShapeType = SHAPE_SPHERE;
    float mFriction = 1.0f;
    Vector3 mMotorVel{0.0f, 0.0f, 0.0f};
    Vector3 mSavedMotorVel{0.0f, 0.0f, 0.0f};
    btRigidBody* mBody = nullptr;
    btCollisionShape* mPrimitive = nullptr;
    btCompoundShape* mCompound = nullptr;
    PhysicsMotionState* mMotionState = nullptr;
    float mRestitution = 0.5f;
    bool mActive = true;
    bool mCollides = true;
    uint16_t mMask = 0;
    uint16_t mGroup = 1;
};
