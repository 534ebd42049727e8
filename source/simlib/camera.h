#pragma once

// The simulation's cameras: the plain view parameters the renderer and the
// picking build their matrices from, the main camera the scripts steer, and a
// free debug camera that orbits a target point under the mouse.

#include "simlib/mathtypes.h"

#include "renderlib/passes/passcamera.h"

class Sim;

struct CameraView
{
    Vector3 mPosition{0.0f, 0.0f, -10.0f};
    Vector3 mDirection{0.0f, 0.0f, 1.0f};
    Vector3 mUp{0.0f, 1.0f, 0.0f};
    float mWidth = 1280.0f;
    float mHeight = 720.0f;
    float mFov = 90.0f;    // vertical, degrees
    float mHeading = 0.0f; // degrees, derived from the direction
    float mNear = 1.0f;
    float mFar = 200.0f;

    // LookAt of position, direction and up.
    void GetViewMatrix(Matrix4& out) const;
    // Perspective of the field of view, width / height, near and far.
    void GetProjectionMatrix(Matrix4& out) const;
    // Stores the direction; the heading becomes atan2(z, x) in degrees + 180.
    void SetDirection(const Vector3& direction);
    // (2x / width - 1, 2y / height - 1, -1): the point on the near plane.
    Vector3 ScreenToNDC(float x, float y) const;
    // The world point projected to normalised device x and y.
    void WorldToNDC(float& x, float& y, const Vector3& world) const;
    // The world point on the near plane under the screen point.
    Vector3 Unproject(float x, float y) const;
    // The ray from the eye through the screen point (direction normalised).
    void GetScreenRay(float x, float y, Vector3& origin, Vector3& direction) const;
    // What the light and depth passes see: the matrices, the eye, the rays
    // through the window's corners and the far distance.
    void GetPassCamera(PassCamera& out) const;
};

// A camera of the simulation; its update follows the window's size.
class Camera
{
public:
    explicit Camera(Sim* sim) : mSim(sim) {}
    virtual ~Camera() = default;

    // Copies the window's current size into the view (dt is not used); no
    // window leaves the view as it is.
    virtual void Update(float dt);
    const CameraView& GetView() const { return mView; }
    CameraView& GetView() { return mView; }
    Sim* GetSim() const { return mSim; }

protected:
    Sim* mSim;
    CameraView mView;
};

// A value that moves toward its target at a rate proportional to the distance left.
struct DampedValue
{
    float mCurrent = 0.0f;
    float mTarget = 0.0f;
    float mRate = 1.0f;
    float mMin = 0.0f;
    float mMax = 0.0f;
    float mSnap = 0.0f;
    bool mClamped = false;

    // Snaps within the snap distance, else moves by distance * rate * dt; then clamps.
    void Step(float dt);
    // The target, limited to [min, max] when clamped.
    void SetTarget(float value);
};

class DebugCamera : public Camera
{
public:
    static constexpr float kDegToRad = 0.017453292f;
    static constexpr float kNear = 2.0f;
    static constexpr float kFar = 3500.0f;

    explicit DebugCamera(Sim* sim);

    // Steps the distance and pitch, zooms with the input handler's buttons
    // (1004 out, 1003 in), drag-pans on the ground with space + button 1000,
    // and rebuilds the view.
    void Update(float dt) override;
    // Heading current and target, in degrees.
    void SetRotation(float degrees);
    void SetTarget(float x, float y, float z) { mTargetPoint = Vector3(x, y, z); }
    // Rebuilds the view from the target, heading, pitch and distance.
    void UpdateView();

    const DampedValue& GetDistance() const { return mDistance; }
    const DampedValue& GetPitch() const { return mPitch; }
    float GetHeading() const { return mHeading; }
    const Vector3& GetTargetPoint() const { return mTargetPoint; }

private:
    // Where the ray through the cursor meets the ground y = 0.
    bool CursorOnGround(float x, float y, Vector3& hit) const;

    Vector3 mTargetPoint{0.0f, 0.0f, 0.0f};
    DampedValue mDistance;
    DampedValue mPitch; // radians
    float mHeading;     // radians
    float mHeadingTarget;
    Vector3 mDragAnchor{0.0f, 0.0f, 0.0f};
    bool mDragging = false;
};
