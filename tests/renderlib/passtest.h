#pragma once

// The shared set-up of the pass tests: the renderer test's GL context, log
// and data folder holding the project's effects, with a game renderer the
// passes draw with, and cameras built as the simulation's are.

#include "rendertest.h"

#include "support/testgamerenderer.h"

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/passcamera.h"

#include "mathlib/matrix4.h"

#include <cmath>

class PassTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        MakeProjectEffects();
        mGame = new TestGameRenderer();
        mGame->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        ASSERT_TRUE(mGame->InitializeOnMainThread(nullptr));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        // The passes are made inside this first frame, as the game makes them.
    }
    void TearDown() override
    {
        delete mGame;
        mGame = nullptr;
        RendererTest::TearDown();
    }
    void Begin()
    {
        ASSERT_TRUE(mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight));
        mGame->SetCullMode(2);
    }
    // One texel of a render target's texture, (0, 0) at the bottom left.
    uint32_t Texel(ResourceHandle target, int x, int y)
    {
        mGame->SetRenderTarget(target, 0);
        const uint32_t texel = Pixel(x, y);
        mGame->ResetRenderTarget();
        return texel;
    }
    // The texture bound on a unit, as GL says; the renderer's unit is kept.
    uint32_t BoundTexture(uint32_t unit)
    {
        GLint id = 0;
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &id);
        gl.ActiveTexture(GL_TEXTURE0 + mGame->GetRenderState().mActiveUnit);
        return static_cast<uint32_t>(id);
    }
    uint32_t GLIdOf(ResourceHandle texture)
    {
        return texture == INVALID_RESOURCE_HANDLE ? 0 : mGame->GetTextureManager()->GetResource(texture)->GetGLId();
    }

    // A camera at eye pitched down by the angle (90 straight down, 0 at the
    // horizon, negative upward), its corner rays through the near plane as
    // the simulation's camera view makes them.
    static PassCamera CameraAt(const Vector3& eye, float pitch, float fov = 90.0f, float far = 200.0f)
    {
        const float r = pitch * 3.14159265f / 180.0f;
        const Vector3 direction(0.0f, -std::sin(r), std::cos(r));
        const Vector3 up(0.0f, std::cos(r), std::sin(r));
        PassCamera camera;
        Matrix4::LookAt(&camera.mView, eye, direction, up);
        Matrix4::Perspective(&camera.mProjection, fov, 1.0f, 1.0f, far);
        Matrix4 inverse;
        InvertMatrix(&inverse, camera.mProjection * camera.mView);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
        {
            Vector4 c;
            Matrix4::TransformVector4(&c, inverse, Vector4(corners[i][0], corners[i][1], -1.0f, 1.0f));
            camera.mCornerRays[i] = Vector3::Normalised(Vector3(c.x / c.w, c.y / c.w, c.z / c.w) - eye);
        }
        camera.mEye = eye;
        camera.mFar = far;
        return camera;
    }

    TestGameRenderer* mGame = nullptr;
};
