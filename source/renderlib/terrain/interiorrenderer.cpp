/*
 * Draws one interior room by stretching the shared unit-box meshes with a single world matrix, in
 * up to three draws. Render fetches the room from mInteriors, pushes the matrix and tints once for
 * all surfaces, and pushes the texture repeat for each surface drawn. Every push has its pop
 * before the method returns, and the exit for a missing room comes before any render state is
 * touched.
 */
#include "renderlib/terrain/interiorrenderer.h"

#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/terrain/groundconstants.h"
#include "renderlib/terrain/interiorrenderdata.h"
#include "renderlib/vertexdescription.h"
#include "systemlib/logger.h"

namespace
{
// The room's inner faces are its front faces, so the faces turned away
// from the view (the outsides of the walls nearest the camera) go.
constexpr uint32_t kCullBack = 0;
constexpr uint32_t kCullNone = 2;
} // namespace

InteriorRenderer::InteriorRenderer(Renderer& renderer, const char* effect) : mRenderer(renderer)
{
    VertexDescription* description = new VertexDescription();
    // These elements must match RoomVertex, the 20-byte vertex of the room meshes.
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
    mEffect = mRenderer.GetEffectManager()->Load(effect);
}

InteriorRenderer::~InteriorRenderer()
{
    mRenderer.GetVertexDescriptionManager()->Unload(mVertexDescription);
    mRenderer.GetEffectManager()->Unload(mEffect);
}

Matrix4 InteriorRenderer::WorldMatrix(const Vector3& size, const Vector3& centre)
{
    Matrix4 squash, scale, rotation, translation, shear;
    Matrix4::Scale(&squash, 1.0f, 0.95f, 1.0f);
    Matrix4::Scale(&scale, size.x, size.y, size.z);
    Matrix4::RotationY(&rotation, -90.0f);
    // The squashed box is 0.95 * size.y high, and lifting it by half of that puts its floor at
    // centre.y before the shear: a size.y of 4 gives a height of 3.8 and a lift of 1.9.
    Matrix4::Translation(&translation, centre.x, centre.y + 0.475f * size.y, centre.z);
    // The shear is applied after the move, so its shift depends on where the room stands and not
    // only on the corner within it.
    Matrix4::ShearXY(&shear, -0.5f);
    // Applied to column vectors right to left: squash first, shear last.
    return shear * translation * rotation * scale * squash;
}

void InteriorRenderer::Render(const RenderView& view, ResourceHandle interior)
{
    const InteriorRenderData* room = mInteriors ? mInteriors->GetInterior(interior) : nullptr;
    if (!room)
    {
        if (!mLoggedInvalid)
            LogMessage(LOG_ERROR, LOG_RENDER,
                       "Assert failure 'interiorHandle != INVALID_RESOURCE_HANDLE': interior %u is not drawn",
                       interior);
        mLoggedInvalid = true;
        return;
    }
    mRenderer.SetVertexDescription(mVertexDescription);
    mRenderer.SetEffect(mEffect);
    // The room leaves the depth buffer as it was, and depth writing is still off when this method
    // returns.
    mRenderer.SetDepthWriteEnabled(false);
    const Matrix4 world = WorldMatrix(room->GetSize(), mInteriors->GetCurrentCenter());
    mRenderer.PushShaderConstantMatrix(groundconstants::MatrixPVW(), view.mProjectionView * world);
    mRenderer.SetCullMode(kCullBack);
    float add[4], mult[4];
    groundconstants::ToFloats(mAddColour.r, mAddColour.g, mAddColour.b, mAddColour.a, add);
    groundconstants::ToFloats(mMultiplyColour.r, mMultiplyColour.g, mMultiplyColour.b, mMultiplyColour.a, mult);
    mRenderer.PushShaderConstant(AUTO_TINT_ADD, 4, add);
    mRenderer.PushShaderConstant(AUTO_TINT_MULT, 4, mult);
    const struct
    {
        ResourceHandle mBuffer;
        ResourceHandle mTexture;
        float mRepeat;
        bool mWrapV;
    } surfaces[] = {
        {mInteriors->GetBackWallsVB(), room->GetWallsTexture(), room->GetBackWallRepeat(), false},
        {mInteriors->GetSideWallsVB(), room->GetWallsTexture(), room->GetSideWallRepeat(), false},
        {mInteriors->GetFloorVB(), room->GetFloorTexture(), room->GetFloorRepeat(), true},
    };
    for (const auto& s : surfaces)
    {
        // The skip comes before the push, so a missing surface leaves no repeat on the stack and
        // the others are still drawn.
        if (s.mBuffer == INVALID_RESOURCE_HANDLE || s.mTexture == INVALID_RESOURCE_HANDLE)
            continue;
        mRenderer.PushShaderConstantByName(groundconstants::InteriorRepeat(), 1, &s.mRepeat);
        mRenderer.SetTexture(0, s.mTexture);
        mRenderer.SetTextureFilter(0, 1, 1, 2);
        // The walls use mode 0 along U only, as their V spans 0 to 1 from bottom to top; the floor
        // uses it along both.
        mRenderer.SetTextureAddressModeUV(0, 0, s.mWrapV ? 0 : 1);
        mRenderer.SetVertexBuffer(s.mBuffer);
        mRenderer.DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
        mRenderer.PopShaderConstantByName(groundconstants::InteriorRepeat());
    }
    mRenderer.PopShaderConstantByName(groundconstants::MatrixPVW());
    // The mode in force on entry is not read back, so later draws start from no culling.
    mRenderer.SetCullMode(kCullNone);
    mRenderer.PopShaderConstant(AUTO_TINT_MULT);
    mRenderer.PopShaderConstant(AUTO_TINT_ADD);
}
