/*
 * Draws one mesh for each usable waterfall record, walking from layers to their cells to the
 * records in each cell. The layer source supplies both the layers and the vertex buffers, and a
 * record's kind is the index of its buffer. Update moves two scroll offsets, and Render passes
 * them to the shader with each draw, so all waterfalls flow in step. Render pushes its shader
 * constants before drawing and pops them in reverse order.
 */
#include "renderlib/terrain/waterfallrenderer.h"

#include "maplib/tilegrid.h"
#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/terrain/groundconstants.h"
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/maplayersource.h"
#include "renderlib/vertexdescription.h"
#include "systemlib/logger.h"

namespace
{
constexpr uint32_t kBlendPremultiplied = 3;
constexpr uint32_t kCullNone = 2;
constexpr uint32_t kDepthLessEqual = 3;
constexpr uint32_t kDepthOff = 8;

// The wrap drops the overshoot: 9999.9 plus 0.2 gives 0, not 0.1. The test is strict, so a scroll
// of exactly 10000 is kept for one more step.
float Advance(float scroll, float step)
{
    const float next = scroll + step;
    return next > WaterfallRenderer::kScrollWrap ? 0.0f : next;
}
} // namespace

// The layout is 12 bytes of position and 8 of texture coordinate, which must match the 20 bytes a
// vertex takes in the mesh file. Only the handles from Add and Load are kept, for the destructor
// to give back.
WaterfallRenderer::WaterfallRenderer(Renderer& renderer, const char* effect) : mRenderer(renderer)
{
    VertexDescription* description = new VertexDescription();
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
    mEffect = mRenderer.GetEffectManager()->Load(effect);
}

WaterfallRenderer::~WaterfallRenderer()
{
    mRenderer.GetVertexDescriptionManager()->Unload(mVertexDescription);
    mRenderer.GetEffectManager()->Unload(mEffect);
}

void WaterfallRenderer::Update(float dt)
{
    mScroll1[0] = 0.0f;
    mScroll1[1] = Advance(mScroll1[1], 0.8f * dt);
    mScroll2[0] = 0.0f;
    mScroll2[1] = Advance(mScroll2[1], 1.2f * dt);
}

void WaterfallRenderer::Render(const RenderView& view, const std::vector<ResourceHandle>& layers)
{
    // The lookup is repeated on each call, so a texture loaded later is picked up without notice.
    // It comes before any state change, so the early return has nothing to undo.
    const ResourceHandle texture = mRenderer.GetTextureManager()->Find(kTexture);
    if (texture == INVALID_RESOURCE_HANDLE || !mLayers)
        return;
    mRenderer.SetBlendMode(kBlendPremultiplied);
    mRenderer.SetCullMode(kCullNone);
    mRenderer.SetDepthWriteEnabled(true);
    mRenderer.SetDepthTest(kDepthLessEqual);
    mRenderer.SetEffect(mEffect);
    mRenderer.SetVertexDescription(mVertexDescription);
    mRenderer.SetTexture(0, texture);
    mRenderer.SetTextureFilter(0, 1, 1, 2);
    mRenderer.SetTextureAddressMode(0, 0);
    float add[4], mult[4];
    groundconstants::ToFloats(mAddColour.r, mAddColour.g, mAddColour.b, mAddColour.a, add);
    groundconstants::ToFloats(mMultiplyColour.r, mMultiplyColour.g, mMultiplyColour.b, mMultiplyColour.a, mult);
    // These tints hold for the whole loop. The loop skips with continue and does not return, so
    // the two pops after it are reached.
    mRenderer.PushShaderConstant(AUTO_TINT_ADD, 4, add);
    mRenderer.PushShaderConstant(AUTO_TINT_MULT, 4, mult);
    const std::vector<ResourceHandle>& meshes = mLayers->GetWaterfallVBHandles();
    for (ResourceHandle handle : layers)
    {
        const MapLayerRenderData* layer = mLayers->GetLayer(handle);
        if (!layer || !IsWaterTileType(layer->GetTileType()))
            continue;
        for (const auto& [key, cell] : layer->GetCells())
        {
            // A cell is culled as a whole by its bounds; its records are not tested one by one.
            if (cell.mWaterfalls.empty() || !view.mFrustum.IntersectsBox(cell.mBounds))
                continue;
            for (const WaterfallRecord& record : cell.mWaterfalls)
            {
                if (!record.IsValid())
                {
                    // The flag is not reset, so a bad record that comes back every frame is logged
                    // once per renderer.
                    if (!mLoggedInvalidRecord)
                        LogMessage(LOG_ERROR, LOG_RENDER,
                                   "Assert failure 'waterfall.IsValid()': a waterfall record of kind %d is not drawn",
                                   record.kind);
                    mLoggedInvalidRecord = true;
                    continue;
                }
                // A kind the waterfall file has no mesh for draws nothing.
                const size_t kind = static_cast<size_t>(record.kind);
                // The unsigned kind makes this one comparison enough: a negative kind would become
                // huge and fail it too.
                if (kind >= meshes.size() || meshes[kind] == INVALID_RESOURCE_HANDLE)
                    continue;
                Matrix4 translation, rotation, scale;
                Matrix4::Translation(&translation, record.x, record.y, record.z);
                Matrix4::RotationY(&rotation, record.angle);
                Matrix4::Scale(&scale, 4.0f, 4.0f, 4.0f);
                // The rightmost matrix acts first. Scaling before translating keeps the factor 4
                // off the record's position: at angle 0, a vertex at x = 1 lands at record.x + 4.
                const Matrix4 world = translation * rotation * scale;
                mRenderer.PushShaderConstantMatrix(groundconstants::MatrixPVW(), view.mProjectionView * world);
                mRenderer.PushShaderConstantByName(groundconstants::WaterfallScroll1(), 2, mScroll1);
                mRenderer.PushShaderConstantByName(groundconstants::WaterfallScroll2(), 2, mScroll2);
                mRenderer.SetVertexBuffer(meshes[kind]);
                mRenderer.DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
                mRenderer.PopShaderConstantByName(groundconstants::WaterfallScroll2());
                mRenderer.PopShaderConstantByName(groundconstants::WaterfallScroll1());
                mRenderer.PopShaderConstantByName(groundconstants::MatrixPVW());
            }
        }
    }
    mRenderer.PopShaderConstant(AUTO_TINT_MULT);
    mRenderer.PopShaderConstant(AUTO_TINT_ADD);
    // Depth writing and testing end switched off, while blend, cull and texture states stay as set
    // above.
    mRenderer.SetDepthWriteEnabled(false);
    mRenderer.SetDepthTest(kDepthOff);
}
