/*
 * Draws a fixed triangle strip, placed at the player and turned to the view, into an off-screen
 * texture, then binds that texture for later draws. The constructor builds the strip once and the
 * first target; a resize event replaces only the target. The target handle links the two paths: a
 * failed rebuild leaves it invalid, and Render then does nothing.
 */
#include "renderlib/passes/depthbuffer.h"

#include "renderlib/passes/colourtarget.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/passconstants.h"
#include "renderlib/rendermanagers.h"

#include <cmath>

namespace
{
constexpr float kDegrees = 3.14159265358979f / 180.0f;
} // namespace

// Writes exactly kShapeVertices points, the size the caller's array must have: 1 + 18 * 2 + 1 for
// the lens and 26 * 2 for the cone make 90. A change to either loop count needs the same change in
// the constant, or the writes overrun the array or leave vertices unset.
void DepthBuffer::BuildShape(float positions[kShapeVertices * 3])
{
    float* p = positions;
    auto add = [&p](float x, float y, float z) {
        *p++ = x;
        *p++ = y;
        *p++ = z;
    };
    // A flat lens of radius about 1.57, four units behind the player...
    add(std::cos(-90.0f * kDegrees), std::sin(-90.0f * kDegrees), -4.0f);
    for (int i = 0; i < 18; ++i)
    {
        const float a = (-81.0f + 9.0f * static_cast<float>(i)) * kDegrees;
        add(1.5707964f * std::sin(a), 1.5707964f * std::cos(a), -4.0f);
        add(1.5707964f * std::sin(a), -1.5707964f * std::cos(a), -4.0f);
    }
    add(std::cos(90.0f * kDegrees), std::sin(90.0f * kDegrees), -4.0f);
    // ...and a cone from radius 1 there to radius 4 at 46 units toward the camera.
    for (int i = 0; i < 26; ++i)
    {
        // Dividing by 25 over 26 steps makes the last angle 25 * 2 pi / 25, a full turn, so the
        // final pair falls on the first and closes the cone without a gap.
        const float b = static_cast<float>(i) * 2.0f * 3.14159265358979f / 25.0f;
        add(std::cos(b), std::sin(b), -4.0f);
        add(4.0f * std::cos(b), 4.0f * std::sin(b), 46.0f);
    }
}

DepthBuffer::DepthBuffer(GameRenderer& renderer, EventDispatcher* displayEvents)
    : mRenderer(renderer), mDispatcher(displayEvents)
{
    if (mDispatcher)
        mDispatcher->AddListener(this, DISPLAY_EVENT_RESIZE);
    float shape[kShapeVertices * 3];
    BuildShape(shape);
    mShape = mRenderer.CreateVertexBuffer(BUFFER_STATIC, kShapeVertices, 3 * sizeof(float), shape);
    VertexDescription* description = new VertexDescription();
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
    mEffect = mRenderer.GetEffectManager()->Load("shaders/render_depth.vsh");
    if (!RebuildTarget() && mDispatcher)
        mDispatcher->Dispatch(GameEvent(DISPLAY_EVENT_QUIT));
}

DepthBuffer::~DepthBuffer()
{
    ReleaseTarget();
    mRenderer.GetVertexBufferManager()->Unload(mShape);
    mRenderer.GetVertexDescriptionManager()->Unload(mVertexDescription);
    mRenderer.GetEffectManager()->Unload(mEffect);
}

void DepthBuffer::ReleaseTarget()
{
    ReleaseColourTarget(mRenderer, mTexture, mTarget);
}

bool DepthBuffer::RebuildTarget()
{
    // The old pair goes first, so a failed rebuild leaves no target of the previous size for
    // Render to use.
    ReleaseTarget();
    const uint32_t width = mRenderer.GetBackBufferWidth() > 0 ? mRenderer.GetBackBufferWidth() : 1;
    const uint32_t height = mRenderer.GetBackBufferHeight() > 0 ? mRenderer.GetBackBufferHeight() : 1;
    return MakeColourTarget(mRenderer, width, height, "depth_buffer", mTexture, mTarget);
}

bool DepthBuffer::OnEvent(const GameEvent& event)
{
    if (event.GetType() != DISPLAY_EVENT_RESIZE)
        return false;
    if (!RebuildTarget() && mDispatcher)
        mDispatcher->Dispatch(GameEvent(DISPLAY_EVENT_QUIT));
    return true;
}

void DepthBuffer::Render(const PassCamera& camera, const Vector3& player)
{
    // Leaves before any constant is pushed, so the pops at the end stay matched.
    if (!mEnabled || mTarget == INVALID_RESOURCE_HANDLE)
        return;
    // The shape's frame: the view's rotation turned back, so its z axis
    // points from the player toward the camera, placed at the player's head.
    Matrix4 world;
    Matrix4::FromBasis(&world, camera.mView, player + Vector3(0.0f, 1.5f, 0.0f));
    mRenderer.SetBlendMode(0);
    mRenderer.PushShaderConstantMatrix(PassConstant::MATRIX_P, camera.mProjection);
    mRenderer.PushShaderConstantMatrix(PassConstant::MATRIX_V, camera.mView);
    // The shader gets the unlifted position: for a player at (10, 0, 5) the shape's origin is (10,
    // 1.5, 5), while this constant stays (10, 0, 5).
    const float point[3] = {player.x, player.y, player.z};
    mRenderer.PushShaderConstantByName(PassConstant::PLAYER, 3, point);
    mRenderer.SetCullMode(2);
    mRenderer.SetClearColour(PackedColour(0, 0, 0, 255));
    mRenderer.SetRenderTarget(mTarget, 2);
    mRenderer.Clear();
    mRenderer.SetVertexBuffer(mShape);
    mRenderer.SetVertexDescription(mVertexDescription);
    mRenderer.SetEffect(mEffect);
    mRenderer.DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLE_STRIP);
    mRenderer.ResetRenderTarget();
    // Bound only after the target is reset, since in GL the result of sampling a texture while
    // drawing into it is undefined.
    mRenderer.SetTexture(DEPTH_BUFFER_SAMPLER, mTexture);
    mRenderer.SetTextureFilter(DEPTH_BUFFER_SAMPLER, 0, 0, 0);
    mRenderer.SetTextureAddressMode(DEPTH_BUFFER_SAMPLER, 3);
    mRenderer.PopShaderConstantByName(PassConstant::PLAYER);
    mRenderer.PopShaderConstantByName(PassConstant::MATRIX_V);
    mRenderer.PopShaderConstantByName(PassConstant::MATRIX_P);
    mRenderer.SetCullMode(2);
}
