/*
 * Checks camera arithmetic against values worked out by hand, building up from a bare CameraView
 * to a whole Sim. Directions, pixels and world points go in; headings, rays and normalized
 * coordinates come out, and one view passes through a PassCamera into the light buffer's ground
 * box. DampedValue is stepped on its own with chosen time steps. Both DebugCamera tests call
 * UpdateView before the view is read, and the last one asks a Sim for ground points with and
 * without that camera.
 */
#include "support/gametestutil.h"

#include "renderlib/passes/lightbuffer.h"
#include "simlib/camera.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
constexpr float kEps = 1e-4f;

TEST(CameraView, HeadingFollowsTheDirection)
{
    // The four values fit atan2(z, x) in degrees plus 180: +z gives 90 + 180 = 270, and -x gives
    // 180 + 180 = 360, not 0.
    const struct
    {
        Vector3 direction;
        float heading;
    } cases[] = {{{1, 0, 0}, 180.0f}, {{0, 0, 1}, 270.0f}, {{-1, 0, 0}, 360.0f}, {{0, 0, -1}, 90.0f}};
    for (const auto& c : cases)
    {
        CameraView view;
        view.SetDirection(c.direction);
        EXPECT_NEAR(view.mHeading, c.heading, kEps);
    }
}

TEST(CameraView, ScreenRaysOfTheMainCamera)
{
    CameraView view; // (0, 0, -10) looking along +z, 1280 x 720, 90 degrees
    Vector3 origin, direction;
    view.GetScreenRay(640, 360, origin, direction);
    EXPECT_EQ(origin, Vector3(0, 0, -10));
    EXPECT_NEAR(direction.x, 0.0f, kEps);
    EXPECT_NEAR(direction.y, 0.0f, kEps);
    EXPECT_NEAR(direction.z, 1.0f, kEps);
    // The top corner: on the near plane (distance 1) the half height is
    // tan(45) = 1 and the half width the aspect 16/9.
    view.GetScreenRay(1280, 720, origin, direction);
    const float len = std::sqrt(16.0f / 9.0f * 16.0f / 9.0f + 1.0f + 1.0f);
    // The absolute value leaves open which side of the world the right edge maps to; y is checked
    // with its sign, so pixel row 720 must be the top.
    EXPECT_NEAR(std::fabs(direction.x), 16.0f / 9.0f / len, kEps);
    EXPECT_NEAR(direction.y, 1.0f / len, kEps);
    EXPECT_NEAR(direction.z, 1.0f / len, kEps);
    // A world point straight ahead projects to the centre.
    float x, y;
    view.WorldToNDC(x, y, Vector3(0, 0, 50));
    EXPECT_NEAR(x, 0.0f, kEps);
    EXPECT_NEAR(y, 0.0f, kEps);
    view.WorldToNDC(x, y, Vector3(0, 20, 10)); // 20 up at 20 ahead: the top edge
    EXPECT_NEAR(y, 1.0f, kEps);
}

TEST(CameraView, ThePassCameraSeesAFiniteGroundAtEveryPitch)
{
    // From 20 units up, straight down to the horizon and above it; 1280 x
    // 720 at 90 degrees, far 200.
    for (float pitch : {90.0f, 60.0f, 30.0f, 5.0f, 0.0f, -30.0f})
    {
        CameraView view;
        view.mPosition = Vector3(3, 20, -4);
        const float r = pitch * 3.14159265f / 180.0f;
        view.SetDirection(Vector3(0, -std::sin(r), std::cos(r)));
        // Up turns with the direction so that the two stay perpendicular: -sin r * cos r + cos r *
        // sin r = 0. A fixed +y would be parallel to the view at 90 degrees.
        view.mUp = Vector3(0, std::cos(r), std::sin(r));
        PassCamera camera;
        view.GetPassCamera(camera);
        EXPECT_EQ(camera.mEye, view.mPosition);
        EXPECT_EQ(camera.mFar, 200.0f);
        Vector3 origin, corner;
        view.GetScreenRay(1280, 720, origin, corner);
        EXPECT_EQ(camera.mCornerRays[3], corner);
        const AABB box = LightBuffer::ComputeGroundBox(camera);
        // At pitch 0 and -30 the centre ray never comes down to the ground, so a plain ray and
        // plane intersection would give infinite or meaningless bounds here.
        for (float v : {box.min.x, box.min.z, box.max.x, box.max.z})
            EXPECT_TRUE(std::isfinite(v)) << "pitch " << pitch;
        EXPECT_GT(box.max.x - box.min.x, 0.0f) << pitch;
        EXPECT_LE(box.max.z - box.min.z, 2 * 200.0f) << pitch;
        if (pitch == 90.0f)
        {
            // Half the height is 20 units of ground, half the width 20 * 16 / 9.
            EXPECT_NEAR(box.min.x, 3 - 20 * 16.0f / 9, 1e-3f);
            EXPECT_NEAR(box.max.z, -4 + 20.0f, 1e-3f);
        }
    }
}

TEST(DampedValue, StepsSnapsAndClamps)
{
    DampedValue v{40.0f, 40.0f, 10.0f, 2.0f, 3500.0f, 0.1f, true};
    v.SetTarget(1.1f * 3400.0f + 1.0f);
    EXPECT_EQ(v.mTarget, 3500.0f);
    v.SetTarget(0.9f * 2.0f - 1.0f);
    EXPECT_EQ(v.mTarget, 2.0f);
    v.SetTarget(50.0f);
    // The step covers the gap times the rate times the time: (50 - 40) * 10 * 0.01 = 1.
    v.Step(0.01f); // 40 + 10 * 10 * 0.01
    EXPECT_NEAR(v.mCurrent, 41.0f, kEps);
    // The remaining gap of 0.05 is below the 0.1 threshold, so the step lands on the target
    // exactly; damping alone would give 49.955.
    v.mCurrent = 49.95f;
    v.Step(0.01f);
    EXPECT_EQ(v.mCurrent, 50.0f);
    v.Step(0.0f);
    EXPECT_EQ(v.mCurrent, 50.0f);
}

TEST(DebugCamera, LooksDownAtFortyDegreesFromFortyUnits)
{
    DebugCamera camera(nullptr);
    camera.UpdateView();
    const CameraView& view = camera.GetView();
    const float d = 0.017453292f;
    // Heading 45 degrees turns (0, -sin 40, cos 40) about y.
    const Vector3 forward(std::cos(40 * d) * std::sin(45 * d), -std::sin(40 * d), std::cos(40 * d) * std::cos(45 * d));
    EXPECT_NEAR(view.mDirection.x, forward.x, kEps);
    EXPECT_NEAR(view.mDirection.y, forward.y, kEps);
    EXPECT_NEAR(view.mDirection.z, forward.z, kEps);
    // The target is the origin, so the camera sits 40 units back along its view, near (-21.7,
    // 25.7, -21.7). The tolerance is looser because errors in the direction are scaled by 40.
    EXPECT_NEAR(view.mPosition.x, -40 * forward.x, 1e-3f);
    EXPECT_NEAR(view.mPosition.y, -40 * forward.y, 1e-3f);
    EXPECT_NEAR(view.mPosition.z, -40 * forward.z, 1e-3f);
    EXPECT_GT(view.mUp.y, 0.0f);
    EXPECT_NEAR(Vector3::Dot(view.mUp, view.mDirection), 0.0f, kEps);
    EXPECT_EQ(view.mNear, 2.0f);
    EXPECT_EQ(view.mFar, 3500.0f);
}

TEST(SimCameras, GroundPointsUnderTheActiveView)
{
    ScriptDataFolder data;
    TestOwner owner;
    Sim sim(&owner, owner.Services());
    Vector3 ground(7, 7, 7);
    // No camera: the default view looks level, so its rays miss the ground.
    EXPECT_FALSE(sim.ScreenToGround(640, 360, ground));
    EXPECT_EQ(ground, Vector3(7, 7, 7));

    DebugCamera* debug = new DebugCamera(&sim);
    debug->SetTarget(3, 0, -2);
    debug->UpdateView();
    sim.SetDebugCamera(debug);
    EXPECT_FALSE(sim.ScreenToGround(640, 360, ground)); // the flag is off
    owner.mDebugCamera = true;
    // The centre ray runs through the camera's target, which lies at height 0, so the hit is the
    // target itself.
    ASSERT_TRUE(sim.ScreenToGround(640, 360, ground));
    EXPECT_NEAR(ground.x, 3.0f, 1e-3f);
    EXPECT_NEAR(ground.y, 0.0f, 1e-3f);
    EXPECT_NEAR(ground.z, -2.0f, 1e-3f);
}
} // namespace
