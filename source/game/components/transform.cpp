/*
 * Turns an entity's set position, scale and heading into matrices and passes the result to its
 * scene node and the entity manager. A setter stores its value and calls OnPlacementChanged, which
 * queues the transform, or recomputes at once without a queue. Reads of a matrix or the world
 * position go through SettleForRead first; Settle finds the topmost unsettled ancestor and
 * Recompute works down from it. The facing runs apart from this: SetRotation notes the camera
 * heading, and PickFacing works out the index when it is asked for.
 */
#include "game/components/transform.h"

#include "game/components/physics/physicscomponent.h"
#include "mathlib/mathutil.h"
#include "simlib/camera.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/placementqueue.h"
#include "simlib/scenenode.h"
#include "simlib/simhost.h"
#include "util/stringbuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Both in single precision: 180 * kDegreesToRadians rounds to float pi
// exactly, which the wrap turns into -pi.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kThirtyDegrees = 0.5235988f;

bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The same bits: -0 and 0 differ (they print differently), NaN never matches
// a number.
bool SameBits(const Vector3& v, float x, float y, float z)
{
    const float w[3] = {x, y, z};
    return std::memcmp(&v.x, &w[0], sizeof(float)) == 0 && std::memcmp(&v.y, &w[1], sizeof(float)) == 0 &&
           std::memcmp(&v.z, &w[2], sizeof(float)) == 0;
}
} // namespace

// 270 degrees becomes about 4.712 radians, which wraps to about -1.571, the same heading as -90.
float DegreesToWrappedRadians(float degrees)
{
    return WrapAngle(degrees * kDegreesToRadians);
}

// Picks by distance to the four axes. At 40 degrees the distances to 0, +90, 180 and -90 are 40,
// 50, 140 and 130: four facings give 3, while six and eight give 7. An unknown mode, like
// FACING_NONE, gives 0.
uint32_t ComputeFacing(uint32_t mode, float heading, float cameraHeading)
{
    // Two angles in range can add up to one outside it: 170 and 30 degrees make 200, which wraps
    // to -160.
    const float v = WrapAngle(cameraHeading + heading);
    const float d0 = std::fabs(AngleDifference(v, 0.0f));
    const float d90 = std::fabs(AngleDifference(v, kHalfPi));
    const float d180 = std::fabs(AngleDifference(v, kPi));
    const float dm90 = std::fabs(AngleDifference(v, -kHalfPi));
    switch (mode)
    {
    case FACING_TWO:
        return dm90 < d90 ? 0 : 2;
    case FACING_FOUR:
        if (d0 <= d180 && d0 <= d90 && d0 <= dm90)
            return 3;
        if (d180 <= d0 && d180 <= d90 && d180 <= dm90)
            return 1;
        return (d180 < dm90 || d90 < dm90 || d0 < dm90) ? 2 : 0;
    case FACING_SIX:
        // Doubling the side distances puts the border at 60 degrees, where 60 equals twice 30, so
        // the six facings get 60 degrees each.
        if (d0 <= d180 && d0 <= 2.0f * d90 && d0 <= 2.0f * dm90)
            return dm90 < d90 ? 6 : 7;
        if (d180 <= d0 && d180 <= 2.0f * d90 && d180 <= 2.0f * dm90)
            return dm90 < d90 ? 4 : 5;
        return (d180 < 2.0f * dm90 || d90 < dm90 || d0 < 2.0f * dm90) ? 2 : 0;
    case FACING_EIGHT:
        if (d0 <= d180)
        {
            // An axis facing reaches 30 degrees to either side, which leaves the diagonals the 30
            // degrees between two axes.
            if (d0 < kThirtyDegrees)
                return 3;
            if (d90 <= dm90)
                return d90 < kThirtyDegrees ? 2 : 7;
            return dm90 < kThirtyDegrees ? 0 : 6;
        }
        if (d180 < kThirtyDegrees)
            return 1;
        if (d90 <= dm90)
            return d90 < kThirtyDegrees ? 2 : 5;
        return dm90 < kThirtyDegrees ? 0 : 4;
    default:
        return 0;
    }
}

::ComponentID Transform::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("transform");
    return id;
}

Transform::~Transform()
{
    // A transform still queued gives up its slot, so that the queue is not left pointing at a
    // destroyed object.
    if (mQueued && mQueue)
        mQueue->Forget(mQueueSlot);
}

void Transform::OnAddedToEntity()
{
    Entity* entity = GetEntity();
    // The node has to exist before UpdateTransform, because Recompute hands the local matrix to
    // it.
    entity->CreateWorldNode();
    entity->SetTransform(this);
    UpdateTransform();
}

void Transform::MoveTo(float x, float y, float z)
{
    if (mPhysicsLink)
        mPhysicsLink->Teleport(x, y, z);
    else
        SetPosition(x, y, z);
}

void Transform::SetPosition(float x, float y, float z)
{
    if (SameBits(mPosition, x, y, z))
        return;
    mPosition = Vector3(x, y, z);
    // The qualified call is bound at compile time, so an override in a derived class would not run
    // here.
    Transform::OnPlacementChanged();
}

void Transform::SetScale(float x, float y, float z)
{
    if (SameBits(mScale, x, y, z))
        return;
    mScale = Vector3(x, y, z);
    Transform::OnPlacementChanged();
}

void Transform::SetRotation(float degrees)
{
    const float heading = DegreesToWrappedRadians(degrees);
    // The camera is read now, as the turn sees it; the facing is picked from
    // it when it is first read.
    mFacingCamera = CameraHeading();
    // Marked before the early return below, so that setting the same heading again still picks up
    // a turned camera.
    mFacingStale = true;
    // The facing is no part of the matrices: a turn of the camera that only
    // changes it leaves them alone.
    if (std::memcmp(&heading, &mRotation, sizeof(float)) == 0)
        return;
    mRotation = heading;
    Transform::OnPlacementChanged();
}

// Writes mutable fields from a const read. Several turns between two reads cost one pick, made
// with the last heading and camera.
void Transform::PickFacing() const
{
    mFacing = ComputeFacing(mFacingMode, mRotation, mFacingCamera);
    mFacingStale = false;
}

void Transform::OnPlacementChanged()
{
    const Entity* entity = GetEntity();
    PlacementQueue* queue = entity ? entity->GetPlacementQueue() : nullptr;
    if (!queue)
    {
        Recompute();
        return;
    }
    // mUnsettled and mQueued are separate because a recompute from an ancestor clears only the
    // first. The slot then stays in the queue, and a later change just sets mUnsettled again.
    // Three moves before a pass make one Add and one Recompute.
    mUnsettled = true;
    if (mQueued)
        return;
    mQueued = true;
    mQueue = queue;
    mQueueSlot = queue->Add(this);
}

// A world matrix is built on the parent's, so work starts at the highest unsettled ancestor;
// starting lower would build on stale values. When nothing in the line is unsettled, nothing
// happens.
void Transform::Settle()
{
    Transform* highest = nullptr;
    for (const Entity* e = GetEntity(); e; e = e->GetParent())
    {
        // Only this class answers IsUnsettled true.
        if (ITransform* t = e->GetTransform(); t && t->IsUnsettled())
            highest = static_cast<Transform*>(t);
    }
    if (highest)
        highest->Recompute();
}

void Transform::SettleFromQueue()
{
    // Cleared before settling, so that a change made meanwhile is queued anew instead of passing
    // for one already queued.
    mQueued = false;
    Settle();
}

// A const getter can thus rewrite the matrices of many transforms. During a pass SettleAll is not
// entered a second time; only the line of ancestors this read depends on is settled.
void Transform::SettleForRead() const
{
    const Entity* entity = GetEntity();
    PlacementQueue* queue = entity ? entity->GetPlacementQueue() : nullptr;
    if (!queue || queue->IsEmpty())
        return;
    if (!queue->IsSettling())
        queue->SettleAll();
    else
        const_cast<Transform*>(this)->Settle();
}

// Returned by value, so the caller keeps the placement as it was at this read.
Matrix4 Transform::GetLocalMatrix() const
{
    SettleForRead();
    return mLocal;
}

Matrix4 Transform::GetLocalInverseMatrix() const
{
    SettleForRead();
    return mLocalInverse;
}

Matrix4 Transform::GetWorldMatrix() const
{
    SettleForRead();
    return mWorld;
}

Matrix4 Transform::GetWorldInverseMatrix() const
{
    SettleForRead();
    return mWorldInverse;
}

Vector3 Transform::GetWorldPosition() const
{
    SettleForRead();
    return mWorldPosition;
}

float Transform::GetRotationDegrees() const
{
    return mRotation * kRadiansToDegrees;
}

void Transform::SetFacingMode(uint32_t mode)
{
    mFacingMode = mode;
    // Going through SetRotation marks the facing stale; storing the mode alone would leave an
    // index already picked in place.
    SetRotation(GetRotationDegrees());
}

void Transform::RefreshFacing()
{
    // Without facings the index is 0 whatever the camera does.
    if (mFacingMode != FACING_NONE)
        SetRotation(GetRotationDegrees());
}

float Transform::GetMaxScale() const
{
    return std::max(mScale.x, std::max(mScale.y, mScale.z));
}

float Transform::CameraHeading() const
{
    // The view being looked through: the debug camera's while it is on.
    const Entity* entity = GetEntity();
    const SimHost* sim = entity ? entity->GetSim() : nullptr;
    // The view's heading is in degrees and is not wrapped here; ComputeFacing wraps the sum.
    return sim ? sim->GetActiveCameraView().mHeading * kDegreesToRadians : 0.0f;
}

// Recomputes even when nothing is marked, as a new parent changes the world matrices while the
// local values stay the same. If the transform is also queued, its later turn finds it settled.
void Transform::UpdateTransform()
{
    Recompute();
}

void Transform::Recompute()
{
    // Cleared first, so that a settle started by a read further down does not pick this transform
    // again and recurse.
    mUnsettled = false;
    Matrix4 t;
    Matrix4::TranslationFromVector(&t, mPosition);
    // Compared as bits: -0 and 0 make the same matrix, NaN never matches.
    if (!(mRotation == mRotatedBy))
    {
        Matrix4::RotationY(&mRotationMatrix, mRotation * kRadiansToDegrees);
        mRotatedBy = mRotation;
    }
    Entity* entity = GetEntity();
    // Copied before ComposeMatrices overwrites it; the partition is given both the old and the new
    // position.
    const Vector3 oldWorld = mWorldPosition;
    ComposeMatrices(t, mRotationMatrix, entity ? entity->GetParent() : nullptr);
    if (!entity)
        return;
    entity->UpdateCachedPosition();
    if (SceneNode* node = entity->GetWorldNode())
        node->SetLocalTransform(mLocal);

    // The spatial partition files entities by world position, so every entity
    // of the subtree whose world position changed is refiled; a position that
    // is not finite keeps its old cell rather than hashing garbage. An entity
    // not yet taken in is filed by the intake.
    const bool moved =
        oldWorld.x != mWorldPosition.x || oldWorld.y != mWorldPosition.y || oldWorld.z != mWorldPosition.z;
    if (moved && entity->IsInitialized() && IsFinite(mWorldPosition) && entity->GetSim())
        if (EntityManager* manager = entity->GetSim()->GetEntityManager())
            manager->OnEntityMoved(entity, mWorldPosition, oldWorld);

    // Children come last because they build on this world matrix. With a child at local x 1,
    // moving the parent from x 10 to 20 takes the child from 11 to 21 though its own position
    // never changed.
    for (Entity* child : entity->GetChildren())
        if (Transform* transform = child->GetComponent<Transform>())
            transform->Recompute();
}

void Transform::GetDebugString(StringBuilder& out)
{
    AppendPlacement(out);
    out.Append(") Heading=").Append(mRotation * 180.0f / kPi);
}
