#pragma once

// The world placement of an entity: a local position, a scale and a heading
// about the vertical axis, with the four matrices kept up to date so that
// drawing, picking and space conversions read them without work. Every change
// recomputes the whole subtree of child transforms at once.

#include "simlib/component.h"

#include <cstdint>

class PhysicsComponent;

// How many facings an entity's pictures have: the facing index (0 to 7) is
// picked from the heading as seen by the camera.
enum FacingMode : uint32_t
{
    FACING_TWO = 0,
    FACING_FOUR = 1,
    FACING_SIX = 2,
    FACING_EIGHT = 3,
    FACING_NONE = 4,
};

// Degrees to radians in single precision, wrapped into [-pi, pi): 180 and
// -180 both give -pi.
float DegreesToWrappedRadians(float degrees);

// The facing index of a heading (radians) seen from a camera heading
// (radians). Facing 3 looks along 0, 2 along +90 degrees, 1 along 180, 0
// along -90; 7, 5, 4 and 6 are the diagonals between 0 and +90, 180 and +90,
// 180 and -90, 0 and -90.
uint32_t ComputeFacing(uint32_t mode, float heading, float cameraHeading);

class Transform : public Component, public ITransform
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Transform"; }
    void GetDebugString(StringBuilder& out) override;
    void OnParentChanged(Entity* newParent) override { UpdateTransform(); }
    void OnAddedToEntity() override;

    void SetPosition(float x, float y, float z);
    void SetScale(float x, float y, float z);
    // Sets the heading and the facing, then recomputes.
    void SetRotation(float degrees);
    // The heading in degrees, within [-180, 180).
    float GetRotationDegrees() const;
    float GetHeading() const { return mHeading; }
    const Vector3& GetScale() const { return mScale; }
    uint32_t GetFacing() const { return mFacing; }
    uint32_t GetFacingMode() const { return mFacingMode; }
    // Sets the mode and the facing for the current heading.
    void SetFacingMode(uint32_t mode);
    // Recomputes the matrices of this transform and its whole subtree.
    void UpdateTransform();
    // Follows a turned camera: the facing again for the current heading.
    void RefreshFacing();
    // The entity's physics component, which the script's SetPosition
    // teleports (null without one); set by the component when attached.
    void SetPhysicsLink(PhysicsComponent* physics) { mPhysicsLink = physics; }
    PhysicsComponent* GetPhysicsLink() const { return mPhysicsLink; }

    Matrix4 GetLocalMatrix() const override { return mLocal; }
    Matrix4 GetLocalInverseMatrix() const override { return mLocalInverse; }
    Matrix4 GetWorldMatrix() const override { return mWorld; }
    Matrix4 GetWorldInverseMatrix() const override { return mWorldInverse; }
    float GetMaxScale() const override;
    Vector3 GetPosition() const override { return mPosition; }
    Vector3 GetWorldPosition() const override { return mWorldPosition; }
    bool IsScreenSpace() const override { return false; }
    bool IsWorldSpace() const override { return true; }

private:
    // The camera heading in radians the facing is seen from (0 without a Sim).
    float CameraHeading() const;
    void Recompute();

    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    Vector3 mWorldPosition{0.0f, 0.0f, 0.0f};
    Vector3 mScale{1.0f, 1.0f, 1.0f};
    float mHeading = 0.0f; // radians, within [-pi, pi)
    Matrix4 mLocal = Matrix4::sIdentity;
    Matrix4 mLocalInverse = Matrix4::sIdentity;
    Matrix4 mWorld = Matrix4::sIdentity;
    Matrix4 mWorldInverse = Matrix4::sIdentity;
    uint32_t mFacing = 0;
    uint32_t mFacingMode = FACING_NONE;
    PhysicsComponent* mPhysicsLink = nullptr;
};
