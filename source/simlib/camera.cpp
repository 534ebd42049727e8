/*
 * Turns plain camera parameters into matrices, screen points into world rays, and mouse input into
 * an orbiting debug view. The matrices are rebuilt from the current fields on request, so a
 * changed field takes effect at the next call. DebugCamera::Update steps the damped values before
 * it reads the input, so a zoom click sets a target that the distance starts to approach in the
 * following update.
 */
#include "simlib/camera.h"

#include "inputlib/inputhandler.h"
#include "renderlib/renderservices.h"
#include "simlib/sim.h"

#include <cmath>

void CameraView::GetViewMatrix(Matrix4& out) const
{
    Matrix4::LookAt(&out, mPosition, mDirection, mUp);
}

void CameraView::GetProjectionMatrix(Matrix4& out) const
{
    Matrix4::Perspective(&out, mFov, mWidth / mHeight, mNear, mFar);
}

void CameraView::SetDirection(const Vector3& direction)
{
    mDirection = direction;
    // atan2 gives -180 to 180, so the heading runs from 0 to 360. Looking along +z gives 90 + 180
    // = 270.
    mHeading = std::atan2(direction.z, direction.x) * (180.0f / 3.14159265358979f) + 180.0f;
}

Vector3 CameraView::ScreenToNDC(float x, float y) const
{
    // y is not flipped: y = 0 maps to -1 and y = height to 1. At a width of 1280, x = 640 gives 0.
    return Vector3(2.0f * x / mWidth - 1.0f, 2.0f * y / mHeight - 1.0f, -1.0f);
}

void CameraView::WorldToNDC(float& x, float& y, const Vector3& world) const
{
    Matrix4 projection, view;
    GetProjectionMatrix(projection);
    GetViewMatrix(view);
    const Matrix4 viewProjection = projection * view;
    Vector4 c;
    Matrix4::TransformVector4(&c, viewProjection, Vector4(world.x, world.y, world.z, 1.0f));
    x = c.x / c.w;
    y = c.y / c.w;
}

Vector3 CameraView::Unproject(float x, float y) const
{
    const Vector3 n = ScreenToNDC(x, y);
    Matrix4 projection, view, inverse;
    GetProjectionMatrix(projection);
    GetViewMatrix(view);
    InvertMatrix(&inverse, projection * view);
    Vector4 c;
    Matrix4::TransformVector4(&c, inverse, Vector4(n.x, n.y, -1.0f, 1.0f));
    return Vector3(c.x / c.w, c.y / c.w, c.z / c.w);
}

void CameraView::GetScreenRay(float x, float y, Vector3& origin, Vector3& direction) const
{
    origin = mPosition;
    // The ray starts at the eye, not on the near plane, so a hit's t is its distance from the eye.
    direction = Vector3::Normalised(Unproject(x, y) - mPosition);
}

void CameraView::GetPassCamera(PassCamera& out) const
{
    GetProjectionMatrix(out.mProjection);
    GetViewMatrix(out.mView);
    out.mEye = mPosition;
    const float corners[4][2] = {{0.0f, 0.0f}, {mWidth, 0.0f}, {0.0f, mHeight}, {mWidth, mHeight}};
    for (int i = 0; i < 4; ++i)
    {
        Vector3 origin;
        GetScreenRay(corners[i][0], corners[i][1], origin, out.mCornerRays[i]);
    }
    out.mFar = mFar;
}

void Camera::Update(float)
{
    float width, height;
    if (mSim && mSim->GetServices().render->GetWindowSize(width, height))
    {
        mView.mWidth = width;
        mView.mHeight = height;
    }
}

void DampedValue::Step(float dt)
{
    if (dt > 0.0f)
    {
        const float d = mTarget - mCurrent;
        // Proportional steps alone would only creep toward the target; the snap ends the approach.
        // With 5 left, rate 10 and dt 0.01, the step is 0.5.
        if (mSnap > std::fabs(d))
            mCurrent = mTarget;
        else
            mCurrent += d * mRate * dt;
    }
    // Runs even when dt is zero, so a current value outside the range is still pulled back.
    if (mClamped)
        mCurrent = std::fmax(mMin, std::fmin(mCurrent, mMax));
}

void DampedValue::SetTarget(float value)
{
    mTarget = mClamped ? std::fmax(mMin, std::fmin(value, mMax)) : value;
}

DebugCamera::DebugCamera(Sim* sim) : Camera(sim)
{
    mView.mFov = 20.0f;
    // Values in field order: current, target, rate, min, max, snap, clamped.
    mDistance = DampedValue{40.0f, 40.0f, 10.0f, kNear, kFar, 0.1f, true};
    mPitch = DampedValue{40.0f * kDegToRad, 40.0f * kDegToRad, 2.0f, 5.0f * kDegToRad,
                         85.0f * kDegToRad, 0.5f * kDegToRad,  true};
    mHeading = mHeadingTarget = 45.0f * kDegToRad;
}

void DebugCamera::SetRotation(float degrees)
{
    mHeading = mHeadingTarget = degrees * kDegToRad;
}

bool DebugCamera::CursorOnGround(float x, float y, Vector3& hit) const
{
    const CameraView view = mView;
    Vector3 origin, direction;
    view.GetScreenRay(x, y, origin, direction);
    float t;
    if (!RayHitsGround(origin, direction, t))
        return false;
    hit = origin + direction * t;
    return true;
}

void DebugCamera::Update(float dt)
{
    mDistance.Step(dt);
    mPitch.Step(dt);
    if (!mSim)
        return;
    const IInputHandler& input = mSim->GetInputHandler();

    // Zooming scales the target, not the current value, so quick clicks add up while the camera
    // still moves: 40 becomes 45 going out, or 35 going in.
    if (input.WasMouseButtonPressed(1004))
        mDistance.SetTarget(1.1f * mDistance.mTarget + 1.0f);
    if (input.WasMouseButtonPressed(1003))
        mDistance.SetTarget(0.9f * mDistance.mTarget - 1.0f);

    const Vector2 cursor = input.GetMousePosition();
    const float x = cursor.x, y = cursor.y;
    const bool panHeld = input.IsMouseButtonDown(1000) && input.IsKeyDown(32);
    // A drag starts only on the press itself, with space already down and the cursor on the
    // ground. Letting go of either ends it.
    if (input.WasMouseButtonPressed(1000) && input.IsKeyDown(32) && CursorOnGround(x, y, mDragAnchor))
        mDragging = true;
    if (!panHeld)
        mDragging = false;
    Vector3 p;
    if (mDragging && CursorOnGround(x, y, p))
    {
        // Moves the target against the cursor's ground movement, so the anchor comes back under
        // the cursor: anchor x 10 and hit x 12 shift the target by -2.
        mTargetPoint.x -= p.x - mDragAnchor.x;
        mTargetPoint.z -= p.z - mDragAnchor.z;
    }
    UpdateView();
}

void DebugCamera::UpdateView()
{
    Matrix4 r;
    Matrix4::RotationY(&r, mHeading / kDegToRad);
    Vector4 f, s;
    // At heading zero forward lies in the y-z plane, tilted down by the pitch; the rotation then
    // turns it and the right vector together.
    Matrix4::TransformVector4(&f, r, Vector4(0.0f, -std::sin(mPitch.mCurrent), std::cos(mPitch.mCurrent), 1.0f));
    Matrix4::TransformVector4(&s, r, Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    const Vector3 forward(f.x / f.w, f.y / f.w, f.z / f.w);
    const Vector3 right(s.x / s.w, s.y / s.w, s.z / s.w);
    mView.SetDirection(forward);
    // The order matters: +z cross +x gives +y, while the reverse would turn the view upside down.
    mView.mUp = Vector3::Cross(forward, right);
    mView.mPosition = mTargetPoint - forward * mDistance.mCurrent;
    mView.mNear = kNear;
    mView.mFar = kFar;
    float width, height;
    if (mSim && mSim->GetServices().render->GetWindowSize(width, height))
    {
        mView.mWidth = width;
        mView.mHeight = height;
    }
}
