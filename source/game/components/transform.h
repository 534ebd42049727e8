#pragma once

// The world placement of an entity: the shared transform core turned about
// the vertical axis (its rotation is the heading), with a facing picked for
// the camera. A change of position, heading or scale only marks the
// transform and queues it with its entity manager (see PlacementQueue): its
// matrices, its scene node, its entity's cached position and spatial filing,
// and those of its whole subtree, are recomputed once, at the first read of
// any placement or at the next pass, however often it moved. Without an
// entity manager every change recomputes at once. A set to the value the
// transform already has changes nothing.

#include "game/components/transformcore.h"
#include "simlib/component.h"

#include <cstdint>

class PhysicsComponent;
class PlacementQueue;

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

class Transform : public Component, public TransformCore
{
public:
    Transform() = default;
    ~Transform() override;

    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Transform"; }
    void GetDebugString(StringBuilder& out) override;
    void OnParentChanged(Entity* newParent) override { UpdateTransform(); }
    void OnAddedToEntity() override;

    // A body moves with its entity (and puts it where it lands); without one
    // the transform itself moves.
    void MoveTo(float x, float y, float z) override;
    void SetPosition(float x, float y, float z);
    void SetScale(float x, float y, float z);
    // Sets the heading and the facing, then recomputes.
    void SetRotation(float degrees);
    // The heading in degrees, within [-180, 180).
    float GetRotationDegrees() const;
    float GetHeading() const { return mRotation; }
    // Picked at the first read after a turn, from the camera heading the
    // turn saw.
    uint32_t GetFacing() const
    {
        if (mFacingStale)
            PickFacing();
        return mFacing;
    }
    uint32_t GetFacingMode() const { return mFacingMode; }
    // Sets the mode and the facing for the current heading.
    void SetFacingMode(uint32_t mode);
    void UpdateTransform() override;
    // Follows a turned camera: the facing again for the current heading.
    void RefreshFacing();
    // The entity's physics component, which MoveTo teleports (null without one); set by the component when attached.
    void SetPhysicsLink(PhysicsComponent* physics) { mPhysicsLink = physics; }
    PhysicsComponent* GetPhysicsLink() const { return mPhysicsLink; }

    float GetMaxScale() const override;
    bool IsScreenSpace() const override { return false; }
    bool IsWorldSpace() const override { return true; }

    // Each brings the placement up to date first.
    Matrix4 GetLocalMatrix() const override;
    Matrix4 GetLocalInverseMatrix() const override;
    Matrix4 GetWorldMatrix() const override;
    Matrix4 GetWorldInverseMatrix() const override;
    Vector3 GetWorldPosition() const override;
    Vector3 GetCurrentWorldPosition() override { return GetWorldPosition(); }

    void OnPlacementChanged() override;
    bool IsUnsettled() const override { return mUnsettled; }
    // Recomputes the highest unsettled transform of the entity's line of
    // ancestors (itself included) with its subtree.
    void Settle() override;
    void SettleFromQueue() override;

private:
    // Before a read: the whole queue, or inside a settle this line of
    // ancestors.
    void SettleForRead() const;
    // The camera heading in radians the facing is seen from (0 without a Sim).
    float CameraHeading() const;
    void Recompute();
    void PickFacing() const;

    mutable uint32_t mFacing = 0;
    // The facing waits to be picked for mRotation seen from mFacingCamera.
    mutable bool mFacingStale = false;
    float mFacingCamera = 0.0f;
    uint32_t mFacingMode = FACING_NONE;
    PhysicsComponent* mPhysicsLink = nullptr;
    // The rotation matrix of mRotatedBy radians, kept so that a move which
    // does not turn costs no sine or cosine.
    float mRotatedBy = 0.0f;
    Matrix4 mRotationMatrix = Matrix4::sIdentity;
    // Changed since the last recompute; queued (in mQueue at mQueueSlot).
    bool mUnsettled = false;
    bool mQueued = false;
    uint32_t mQueueSlot = 0;
    PlacementQueue* mQueue = nullptr;
};
