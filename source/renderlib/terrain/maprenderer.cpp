/*
 * Draws the ground layers given by handle, culling cell by cell against the view. Begin puts the
 * overlay weights and texture in place and End takes the weights off again, so DrawMap finds them
 * when called between the two. DrawMap draws the cells each layer holds, one pass per mode, while
 * RenderUnderground takes its buffers from cells passed in and pushes zero weights of its own.
 * Both go through the layers in the order given, and a pass that turns depth writing and testing
 * on turns them off afterwards.
 */
#include "renderlib/terrain/maprenderer.h"

#include "maplib/tilegrid.h"
#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/terrain/groundconstants.h"
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/maplayersource.h"
#include "renderlib/terrain/undergroundcells.h"
#include "renderlib/vertexdescription.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

#include <algorithm>

namespace
{
constexpr uint32_t kDepthLessEqual = 3;
constexpr uint32_t kDepthAlways = 7;
constexpr uint32_t kDepthOff = 8;

float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}
} // namespace

MapRenderer::MapRenderer(Renderer& renderer, const char* effectA, const char* effectB) : mRenderer(renderer)
{
    // The elements add up to 3 + 2 + 2 floats, or 28 bytes, and must follow the field order of
    // GroundVertex, or the buffers would be read wrongly.
    VertexDescription* description = new VertexDescription();
    description->AddElement(SEMANTIC_POSITION, ELEMENT_FLOAT, 3);
    description->AddElement(SEMANTIC_TEXCOORD0, ELEMENT_FLOAT, 2);
    description->AddElement(SEMANTIC_TEXCOORD0 + 1, ELEMENT_FLOAT, 2);
    mVertexDescription = mRenderer.GetVertexDescriptionManager()->Add(description);
    mEffectA = mRenderer.GetEffectManager()->Load(effectA);
    mEffectB = mRenderer.GetEffectManager()->Load(effectB);
}

MapRenderer::~MapRenderer()
{
    mRenderer.GetVertexDescriptionManager()->Unload(mVertexDescription);
    mRenderer.GetEffectManager()->Unload(mEffectA);
    mRenderer.GetEffectManager()->Unload(mEffectB);
}

void MapRenderer::OverlayWeights(float lerp, float out[3])
{
    out[0] = Clamp01(lerp);
    out[1] = Clamp01(lerp - 1.0f);
    out[2] = Clamp01(lerp - 2.0f);
}

bool MapRenderer::SetOverlayTexture(const char* name)
{
    // A failed lookup also replaces the former overlay, so Begin then leaves sampler 2 alone.
    mOverlayTexture = name ? mRenderer.GetTextureManager()->Find(name) : INVALID_RESOURCE_HANDLE;
    if (mOverlayTexture == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_ERROR, LOG_RENDER,
                   "Assert failure 'mOverlayTexture != INVALID_RESOURCE_HANDLE': overlay texture '%s' is not loaded",
                   name ? name : "(null)");
        return false;
    }
    return true;
}

void MapRenderer::Begin()
{
    float weights[3];
    // The lerp is read here for the weights and again in DrawMap to choose the effect, so it
    // should stay the same until End.
    OverlayWeights(mOverlayLerp, weights);
    mRenderer.PushShaderConstantByName(groundconstants::OverlayWeights(), 3, weights);
    if (mOverlayTexture != INVALID_RESOURCE_HANDLE)
    {
        mRenderer.SetTexture(2, mOverlayTexture);
        mRenderer.SetTextureAddressMode(2, 0);
    }
}

void MapRenderer::End()
{
    mRenderer.PopShaderConstantByName(groundconstants::OverlayWeights());
}

void MapRenderer::PushTints()
{
    float add[4], mult[4];
    groundconstants::ToFloats(mAddColour.r, mAddColour.g, mAddColour.b, mAddColour.a, add);
    groundconstants::ToFloats(mMultiplyColour.r, mMultiplyColour.g, mMultiplyColour.b, mMultiplyColour.a, mult);
    mRenderer.PushShaderConstant(AUTO_TINT_ADD, 4, add);
    mRenderer.PushShaderConstant(AUTO_TINT_MULT, 4, mult);
}

void MapRenderer::PopTints()
{
    mRenderer.PopShaderConstant(AUTO_TINT_MULT);
    mRenderer.PopShaderConstant(AUTO_TINT_ADD);
}

void MapRenderer::BindLayerTextures(const MapLayerRenderData& layer, bool filter)
{
    mRenderer.SetTexture(0, layer.GetMaskTexture());
    mRenderer.SetTexture(1, layer.GetNoiseTexture());
    // Samplers 0 and 1 are the layer's own; sampler 2 is left alone because Begin puts the overlay
    // there.
    for (uint32_t sampler = 0; sampler < 2; ++sampler)
    {
        if (filter)
            mRenderer.SetTextureFilter(sampler, 1, 1, 2);
        else
            mRenderer.SetTextureFilter(sampler, 0, 0, 0);
    }
    mRenderer.SetTextureAddressMode(1, 0);
}

void MapRenderer::DrawMap(const Matrix4& world, const RenderView& view, const std::vector<ResourceHandle>& layers,
                          ResourceHandle effectOverride, bool filter, uint32_t mode)
{
    PROFILE_SCOPE("MapRenderer::DrawMap");
    // Leaving before any state is set means nothing has to be restored for a missing source or an
    // unknown mode.
    if (!mLayers || mode > MODE_WATER_EDGES)
        return;
    mRenderer.SetVertexDescription(mVertexDescription);
    // An override wins over both effects; otherwise the choice turns to mEffectB as soon as the
    // lerp is above 0.
    mRenderer.SetEffect(effectOverride != INVALID_RESOURCE_HANDLE ? effectOverride
                        : mOverlayLerp > 0.0f                     ? mEffectB
                                                                  : mEffectA);
    const bool fillPass = mode == MODE_LAND_FILL || mode == MODE_WATER_FILL;
    if (fillPass)
    {
        // The fill writes depth without being held back by what is there, so later layers cover
        // earlier ones by list order alone. Other modes keep the depth state the caller set.
        mRenderer.SetDepthWriteEnabled(true);
        mRenderer.SetDepthTest(kDepthAlways);
    }
    const bool waterPass = mode == MODE_WATER_FILL || mode == MODE_WATER_EDGES;
    const bool drawFill = mode != MODE_LAND_EDGES && mode != MODE_WATER_EDGES;
    const bool drawEdges = mode == MODE_LAND_EDGES || mode == MODE_WATER_EDGES || mode == MODE_EVERYTHING;
    for (ResourceHandle handle : layers)
    {
        const MapLayerRenderData* layer = mLayers->GetLayer(handle);
        if (!layer)
            continue;
        // The four single passes take either water or land layers; MODE_EVERYTHING takes both in
        // one go.
        if (mode != MODE_EVERYTHING && IsWaterTileType(layer->GetTileType()) != waterPass)
            continue;
        PushTints();
        bool bound = false;
        for (const auto& [key, cell] : layer->GetCells())
        {
            if (!view.mFrustum.IntersectsBox(cell.mBounds))
                continue;
            // Textures are bound at the first visible cell, so a layer wholly out of view binds
            // none.
            if (!bound)
            {
                BindLayerTextures(*layer, filter);
                bound = true;
            }
            if (drawFill && cell.mFillVB != INVALID_RESOURCE_HANDLE)
            {
                mRenderer.SetVertexBuffer(cell.mFillVB);
                mRenderer.DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
            }
            if (drawEdges && cell.mEdgeVB != INVALID_RESOURCE_HANDLE)
            {
                mRenderer.SetVertexBuffer(cell.mEdgeVB);
                mRenderer.DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
            }
        }
        PopTints();
    }
    if (fillPass)
    {
        mRenderer.SetDepthWriteEnabled(false);
        mRenderer.SetDepthTest(kDepthOff);
    }
}

// The result tells the caller whether at least one buffer was drawn, so layers or cells that are
// all skipped give false.
bool MapRenderer::RenderUnderground(const Matrix4& world, const RenderView& view,
                                    const std::vector<ResourceHandle>& layers,
                                    const std::vector<UndergroundCell>& cells, ResourceHandle effectOverride,
                                    bool second)
{
    PROFILE_SCOPE("MapRenderer::RenderUnderground::DoRender");
    if (!mLayers)
        return false;
    mRenderer.SetDepthWriteEnabled(true);
    mRenderer.SetDepthTest(kDepthLessEqual);
    const float scale = kUndergroundNoiseScale;
    // Zero weights keep the overlay out, whatever Begin may have pushed, until the pops below.
    const float noWeights[3] = {0.0f, 0.0f, 0.0f};
    mRenderer.PushShaderConstantByName(groundconstants::NoiseScale(), 1, &scale);
    mRenderer.PushShaderConstantByName(groundconstants::OverlayWeights(), 3, noWeights);
    mRenderer.SetVertexDescription(mVertexDescription);
    mRenderer.SetEffect(effectOverride != INVALID_RESOURCE_HANDLE ? effectOverride : mEffectA);
    PushTints();
    bool drawn = false;
    for (ResourceHandle handle : layers)
    {
        const MapLayerRenderData* layer = mLayers->GetLayer(handle);
        if (!layer || layer->GetMaskTexture() == INVALID_RESOURCE_HANDLE)
            continue;
        BindLayerTextures(*layer, true);
        // Buffers are filed under the low byte of the layer's handle: handle 0x0205 looks up key
        // 5. Layers whose handles differ only above that byte share a key.
        const uint8_t key = static_cast<uint8_t>(handle & 0xFF);
        for (const UndergroundCell& cell : cells)
        {
            if (!view.mFrustum.IntersectsBox(cell.mBounds))
                continue;
            const auto& buffers = second ? cell.mSecondVertexBuffers : cell.mVertexBuffers;
            const auto found = buffers.find(key);
            if (found == buffers.end() || found->second == INVALID_RESOURCE_HANDLE)
                continue;
            mRenderer.SetVertexBuffer(found->second);
            mRenderer.DrawWithWorldMatrix(world, 0, PRIMITIVE_TRIANGLES);
            drawn = true;
        }
    }
    // No return lies between the pushes and these pops, so each constant pushed above is taken off
    // again even when nothing was drawn.
    mRenderer.PopShaderConstantByName(groundconstants::OverlayWeights());
    mRenderer.PopShaderConstantByName(groundconstants::NoiseScale());
    PopTints();
    mRenderer.SetDepthTest(kDepthOff);
    mRenderer.SetDepthWriteEnabled(false);
    return drawn;
}
