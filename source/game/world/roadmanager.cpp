/*
 * Keeps the world's roads as one flat vector of strip records, a block of NumStrips per road, in
 * step with the builder's per-road triangles and bounds. A road is begun, given points and strip
 * settings, and turned into vertex buffers by GenerateVB; the setters act on the last block.
 * GenerateQuadTree then gathers the triangles of the roads for IsOnRoad. Drawing runs from the
 * scene node through DoRender, which sets the shared render state, to DrawStrips, which culls by
 * road and hands the strips to a draw target.
 */
#include "game/world/roadmanager.h"

#include "game/components/componentcontext.h"
#include "renderlib/null/nullterraindevice.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/terrain/terraindevice.h"
#include "systemlib/hashedstring.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

namespace
{
// The strip constant: (world scale, ground constant) the road effects read.
const uint32_t kRoadParams = StringHash("roadparams");
const uint32_t kUVOffset = StringHash("uv_offset");

// Draws strips through the game's renderer.
class RendererRoadTarget : public RoadDrawTarget
{
public:
    RendererRoadTarget(GameRenderer& renderer, ResourceHandle effectOverride)
        : mRenderer(renderer), mOverride(effectOverride)
    {
    }
    // Sets only what differs between strips; the blend mode, vertex description and default
    // constants must already be set by DoRender.
    void DrawStrip(uint32_t, SplineVB::Strip kind, const RoadStrip& strip, bool minimap) override
    {
        // A strip has no buffer before GenerateVB, when its kind came out empty, or when the
        // device gave no buffer; it is skipped before any state is changed.
        if (strip.mVertexBuffer == INVALID_RESOURCE_HANDLE || strip.mVertexCount == 0)
            return;
        mRenderer.SetEffect(mOverride != INVALID_RESOURCE_HANDLE ? mOverride : strip.mEffect);
        mRenderer.SetTexture(0, strip.mShapeTexture);
        mRenderer.SetTextureAddressMode(0, 3);
        mRenderer.SetTexture(1, minimap ? strip.mMinimapDetailTexture : strip.mDetailTexture);
        mRenderer.SetTextureFilter(0, 1, 1, minimap ? 0 : 2);
        mRenderer.SetTextureAddressModeUV(1, strip.mWrapU, strip.mWrapV);
        mRenderer.SetVertexBuffer(strip.mVertexBuffer);
        // A strip at rest pushes nothing and so reads the zero offset that DoRender pushed
        // beforehand.
        const bool scrolled = strip.mOffsetU != 0.0f || strip.mOffsetV != 0.0f;
        if (scrolled)
        {
            const float offset[2] = {strip.mOffsetU, strip.mOffsetV};
            mRenderer.PushShaderConstantByName(kUVOffset, 2, offset);
        }
        // The primitive type must match how the builder laid out the vertices: six vertices are
        // two triangles as a list but four as a strip.
        const bool list = kind == SplineVB::Corners || kind == SplineVB::EndCaps;
        mRenderer.Draw(0, list ? PRIMITIVE_TRIANGLES : PRIMITIVE_TRIANGLE_STRIP);
        if (scrolled)
            mRenderer.PopShaderConstantByName(kUVOffset);
    }

private:
    GameRenderer& mRenderer;
    ResourceHandle mOverride;
};
} // namespace

::ComponentID RoadManagerComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("roadmanager");
    return id;
}

// Both members just store the reference here. mStrips is declared after mBuilder, so it does not
// exist yet when the builder is constructed.
RoadManagerComponent::RoadManagerComponent() : mBuilder(*this), mNode(*this) {}

// The device must still be alive here. The owned one is, because members are destroyed after this
// body has run.
RoadManagerComponent::~RoadManagerComponent()
{
    for (uint32_t road = 0; road < GetNumRoads(); ++road)
        ReleaseRoadBuffers(road);
}

void RoadManagerComponent::OnAddedToEntity()
{
    // The game's renderer, reached through the entity's simulation once.
    GameRenderer* renderer = GetComponentRenderer(*this);
    if (renderer)
        mOwnedDevice = std::make_unique<RendererTerrainDevice>(*renderer);
    else
        mOwnedDevice = std::make_unique<NullTerrainDevice>();
    Attach(mOwnedDevice.get(), renderer);
}

// Neither pointer is owned. Attach before the first GenerateVB, since buffers are released through
// whichever device is attached at that moment.
void RoadManagerComponent::Attach(TerrainDevice* device, GameRenderer* renderer)
{
    mDevice = device;
    mRenderer = renderer;
}

// Steps are per unit of dt: a step of 0.25 with a dt of 0.5 moves the offset by 0.125.
void RoadManagerComponent::Update(float dt)
{
    for (RoadStrip& strip : mStrips)
    {
        strip.mOffsetU += strip.mStepU * dt;
        strip.mOffsetV += strip.mStepV * dt;
    }
}

void RoadManagerComponent::BeginRoad()
{
    mBuilder.BeginRoad();
}

// Appends a block of default strips for the new road: with two roads the vector grows from 8 to 12
// records and the new road owns 8 to 11. Growth may move the records, so a reference from GetStrip
// must not be kept across it.
void RoadManagerComponent::Builder::OnBeginRoad()
{
    mRoads.mStrips.resize(mRoads.mStrips.size() + SplineVB::NumStrips);
}

// The emptiness test also protects the setters, whose size minus NumStrips would wrap around with
// no road begun.
bool RoadManagerComponent::HasStrip(int32_t strip) const
{
    return strip >= 0 && strip < SplineVB::NumStrips && !mStrips.empty();
}

bool RoadManagerComponent::SetStripEffect(int32_t strip, const char* name)
{
    if (!HasStrip(strip))
        return false;
    const ResourceHandle handle =
        mRenderer ? mRenderer->GetEffectManager()->FindByHash(StringHash(name)) : INVALID_RESOURCE_HANDLE;
    if (handle == INVALID_RESOURCE_HANDLE)
    {
        // An unknown name, or no renderer to ask, keeps the strip's earlier effect. The result is
        // still true, because false is reserved for a bad strip.
        LogMessage(LOG_WARNING, LOG_RENDER, "RoadManager: no effect \"%s\" is loaded", name);
        return true;
    }
    // Indexes into the last road's block: with three roads and strip 1 this is 12 - 4 + 1 = 9.
    mStrips[mStrips.size() - SplineVB::NumStrips + strip].mEffect = handle;
    return true;
}

bool RoadManagerComponent::SetStripWrapMode(int32_t strip, uint32_t u, uint32_t v)
{
    if (!HasStrip(strip))
        return false;
    RoadStrip& s = mStrips[mStrips.size() - SplineVB::NumStrips + strip];
    s.mWrapU = u;
    s.mWrapV = v;
    return true;
}

bool RoadManagerComponent::SetStripTextures(int32_t strip, const char* shape, const char* detail,
                                            const char* minimapDetail)
{
    if (!HasStrip(strip))
        return false;
    RoadStrip& s = mStrips[mStrips.size() - SplineVB::NumStrips + strip];
    // The three names are looked up independently, so one missing texture keeps its earlier handle
    // while the others still take effect.
    auto find = [this](const char* name, ResourceHandle& out) {
        const ResourceHandle handle = mDevice ? mDevice->FindTexture(name) : INVALID_RESOURCE_HANDLE;
        if (handle == INVALID_RESOURCE_HANDLE)
            LogMessage(LOG_WARNING, LOG_RENDER, "RoadManager: no texture \"%s\" is loaded", name);
        else
            out = handle;
    };
    find(shape, s.mShapeTexture);
    find(detail, s.mDetailTexture);
    find(minimapDetail, s.mMinimapDetailTexture);
    return true;
}

// The offset reached so far is kept, so a step of zero freezes the texture where it is and does
// not move it back.
bool RoadManagerComponent::SetStripUVAnimStep(int32_t strip, float u, float v)
{
    if (!HasStrip(strip))
        return false;
    RoadStrip& s = mStrips[mStrips.size() - SplineVB::NumStrips + strip];
    s.mStepU = u;
    s.mStepV = v;
    return true;
}

// Resetting the handle keeps a later call from releasing the same buffer twice. Effect, textures,
// wrap modes and scrolling stay, so a rebuilt road keeps its look.
void RoadManagerComponent::ReleaseRoadBuffers(uint32_t road)
{
    for (int32_t k = 0; k < SplineVB::NumStrips; ++k)
    {
        RoadStrip& s = mStrips[road * SplineVB::NumStrips + k];
        if (mDevice && s.mVertexBuffer != INVALID_RESOURCE_HANDLE)
            mDevice->ReleaseVertexBuffer(s.mVertexBuffer);
        s.mVertexBuffer = INVALID_RESOURCE_HANDLE;
        s.mVertexCount = 0;
    }
}

bool RoadManagerComponent::GenerateVB(uint32_t iterations, float centreMin, float centreMax, float edgeMin,
                                      float edgeMax, float unused, bool wobble)
{
    const int32_t road = mBuilder.GetCurrentRoad();
    // These refusals come before anything is moved or cleared.
    if (road < 0 || mBuilder.GetControlPoints().size() < 2 || iterations == 0)
        return false;
    // The strips and bounds are rebuilt from empty, so a second build
    // replaces the first; a refused build puts the earlier ones back.
    SplineVB earlier = std::move(mBuilder.mRoadRawData[road]);
    const AABB earlierBounds = mBuilder.mRoadVisData[road];
    mBuilder.mRoadRawData[road].Clear();
    mBuilder.mRoadVisData[road] = AABB::Empty();
    if (!mBuilder.BuildRoadStrips(iterations, centreMin, centreMax, edgeMin, edgeMax, unused, wobble))
    {
        mBuilder.mRoadRawData[road] = std::move(earlier);
        mBuilder.mRoadVisData[road] = earlierBounds;
        return false;
    }
    // The old buffers go only after the build has succeeded, so a refused build leaves the road
    // drawable as it was.
    ReleaseRoadBuffers(uint32_t(road));
    const SplineVB& built = mBuilder.mRoadRawData[road];
    for (int32_t k = 0; k < SplineVB::NumStrips; ++k)
    {
        const SplineVB::StripData& data = built.mStrips[k];
        RoadStrip& s = mStrips[uint32_t(road) * SplineVB::NumStrips + k];
        const uint32_t count = static_cast<uint32_t>(data.mVertices.size());
        // An empty strip keeps the invalid handle that ReleaseRoadBuffers just wrote, which gives
        // it a count of zero below.
        if (mDevice && count > 0)
            s.mVertexBuffer = mDevice->CreateVertexBuffer(count, sizeof(SplineVertex), data.mVertices.data());
        s.mVertexCount = s.mVertexBuffer != INVALID_RESOURCE_HANDLE ? count : 0;
    }
    // With the points gone, another GenerateVB is refused until at least two new ones have been
    // added.
    mBuilder.ClearControlPoints();
    return true;
}

// IsOnRoad answers from the last run of this, so it has to run again after a road is added or
// rebuilt.
void RoadManagerComponent::GenerateQuadTree()
{
    // The tree points into the triangles: drop it before they move.
    mQuadTree.Clear();
    mTriangles.clear();
    for (const SplineVB& road : mBuilder.mRoadRawData)
        RoadQuadTree::CollectTriangles(road, mTriangles);
    mQuadTree.Build(mTriangles);
}

void RoadManagerComponent::DrawStrips(RoadDrawTarget& target, const Frustum* frustum, bool minimap) const
{
    const uint32_t roads = GetNumRoads();
    // Visibility is tested once per road and reused for the four strip kinds.
    std::vector<uint32_t> visible;
    for (uint32_t road = 0; road < roads && road < mBuilder.mRoadVisData.size(); ++road)
        if (!frustum || frustum->IntersectsBox(mBuilder.mRoadVisData[road]))
            visible.push_back(road);
    // The kind is the outer loop: with roads 0 and 2 visible, the corners of 0 and 2 come before
    // the end caps of either.
    for (int32_t k = 0; k < SplineVB::NumStrips; ++k)
        for (uint32_t road : visible)
            target.DrawStrip(road, SplineVB::Strip(k), GetStrip(road, k), minimap);
}

void RoadManagerComponent::DoRender(GameRenderer* renderer, const Matrix4&, const RenderView& view,
                                    ResourceHandle effectOverride, bool minimap)
{
    if (!renderer || GetNumRoads() == 0)
        return;
    PROFILE_SCOPE("RoadManagerComponent::DoRender");
    renderer->SetBlendMode(3);
    renderer->SetVertexDescription(renderer->GetVertexDescription(VERTEX_POS3_UV2));
    const float params[2] = {4.0f, 29.0f};
    renderer->PushShaderConstantByName(kRoadParams, 2, params);
    // The base value for strips that do not scroll; a scrolling strip pushes its own on top and
    // pops it again.
    const float zero[2] = {0.0f, 0.0f};
    renderer->PushShaderConstantByName(kUVOffset, 2, zero);
    RendererRoadTarget target(*renderer, effectOverride);
    DrawStrips(target, &view.mFrustum, minimap);
    renderer->PopShaderConstantByName(kUVOffset);
    renderer->PopShaderConstantByName(kRoadParams);
}

// A fixed box stands in for the real extent; the culling that counts is done per road in
// DrawStrips.
void RoadManagerComponent::Node::GetBounds(AABB& out, const Matrix4&, const Matrix4&) const
{
    out.min = Vector3(-10000.0f, -10000.0f, -10000.0f);
    out.max = Vector3(10000.0f, 10000.0f, 10000.0f);
}

void RoadManagerComponent::Node::Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view)
{
    if (!renderer || renderer->GetRenderPass() != RENDER_PASS_NORMAL)
        return;
    const Matrix4 pvw = view.mProjectionView * world;
    renderer->PushShaderConstantMatrix(StringHash("matrixpvw"), pvw);
    const PackedColour a = mRoads.mAddColour, m = mRoads.mMultColour;
    // Bytes become fractions of 255, so 51 gives 0.2, and the default colours give an add of 0.0
    // and a multiplier of 1.0.
    const float add[4] = {a.r / 255.0f, a.g / 255.0f, a.b / 255.0f, a.a / 255.0f};
    const float mult[4] = {m.r / 255.0f, m.g / 255.0f, m.b / 255.0f, m.a / 255.0f};
    {
        // The braces end both tint objects after the draw and before the matrix is popped.
        AutoShaderConstant tintAdd(*renderer, AutoShaderConstant::ConditionCheckStack, AUTO_TINT_ADD, 4, add);
        AutoShaderConstant tintMult(*renderer, AutoShaderConstant::ConditionCheckStack, AUTO_TINT_MULT, 4, mult);
        mRoads.DoRender(renderer, world, view, INVALID_RESOURCE_HANDLE, false);
    }
    renderer->PopShaderConstantByName(StringHash("matrixpvw"));
}
