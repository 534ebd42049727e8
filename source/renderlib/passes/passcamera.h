#pragma once

// The camera the light and depth passes see the world through: what they
// need of the simulation's camera view, without the simulation.

#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

struct PassCamera
{
    Matrix4 mProjection = Matrix4::sIdentity;
    Matrix4 mView = Matrix4::sIdentity;
    Vector3 mEye{0.0f, 0.0f, 0.0f};
    // Normalised directions of the rays from the eye through the window's
    // corners (0, 0), (width, 0), (0, height), (width, height).
    Vector3 mCornerRays[4] = {{0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}};
    // The far distance: rays are followed no farther.
    float mFar = 200.0f;
};
