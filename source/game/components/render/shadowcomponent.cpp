/*
 * Draws blob shadows as flat textured quads at the positions of entities. The manager creates a
 * ShadowRenderer scene node when it is added to an entity; in the normal pass the node sets
 * effect, texture and blend state, then calls back into the manager, which draws the buffers.
 * Static shadows are built on request and redrawn as they are, while dynamic ones are rebuilt from
 * the component list at each draw. Both kinds share BuildShadowVertices and the scratch list
 * mVertices.
 */
#include "game/components/render/shadowcomponent.h"

#include "game/components/componentcontext.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "simlib/camera.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"
#include "systemlib/profiler.h"

#include <cmath>

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kNeverCulled = 10000.0f;
} // namespace

::ComponentID DynamicShadow::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("dynamicshadow");
    return id;
}

::ComponentID StaticShadow::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("staticshadow");
    return id;
}

ShadowRenderer::ShadowRenderer(ShadowManager& manager, GameRenderer& renderer)
    : SceneGraphNode(HashedString("ShadowRenderer")), mManager(manager), mRenderer(renderer)
{
    SetLayer(RENDER_LAYER_GROUND);
    // Paired with the Unload in the destructor; the renderer is held by reference and so has to
    // outlive this node.
    mEffect = renderer.GetEffectManager()->Load("shaders/splat.vsh");
}

ShadowRenderer::~ShadowRenderer()
{
    mRenderer.GetEffectManager()->Unload(mEffect);
}

void ShadowRenderer::GetBounds(AABB& out, const Matrix4&, const Matrix4&) const
{
    // The box is fixed, 20000 units wide around the origin, and is not measured from the quads,
    // whose positions come from entities all over the world.
    out = AABB(Vector3(-kNeverCulled, -kNeverCulled, -kNeverCulled), Vector3(kNeverCulled, kNeverCulled, kNeverCulled));
}

void ShadowRenderer::Render(GameRenderer* renderer, const Matrix4&, const RenderView&)
{
    PROFILE_SCOPE("ShadowRenderer::DoRender");
    // Leaving early in other passes also spares the rebuild of the dynamic buffer, which happens
    // inside the manager's Render.
    if (renderer->GetRenderPass() != RENDER_PASS_NORMAL)
        return;
    renderer->SetVertexDescription(renderer->GetVertexDescription(VERTEX_POS3_UV2));
    renderer->SetEffect(mEffect);
    renderer->SetTexture(0, mTexture);
    // Blobs darken the ground through their alpha whatever the node drawn
    // before left behind (an additive emitter would make them vanish).
    renderer->SetBlendMode(1);
    renderer->SetDepthTest(8);
    // The manager sets only vertex buffers, so the state above has to be in place before this
    // call.
    mManager.Render(*renderer);
}

ShadowManager::~ShadowManager()
{
    Release(mStaticBuffer);
    Release(mDynamicBuffer);
    mNode.reset();
}

::ComponentID ShadowManager::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("shadowmanager");
    return id;
}

// Takes the handle by reference and invalidates it, so a second Release of the same member does
// nothing.
void ShadowManager::Release(ResourceHandle& buffer)
{
    if (buffer != INVALID_RESOURCE_HANDLE && mRenderer)
        mRenderer->GetVertexBufferManager()->Unload(buffer);
    buffer = INVALID_RESOURCE_HANDLE;
}

void ShadowManager::OnAddedToEntity()
{
    // Dropped before the renderer is looked up, so without one mNode stays null and SetTexture
    // does nothing.
    mNode.reset();
    mRenderer = GetComponentRenderer(*this);
    if (!mRenderer)
        return;
    mNode = std::make_unique<ShadowRenderer>(*this, *mRenderer);
    if (SceneGraphNode* parent = GetComponentWorldGraphNode(*this))
        parent->AddChild(mNode.get(), false);
}

void ShadowManager::SetTexture(const char* name)
{
    if (mNode && mRenderer)
        mNode->SetTexture(mRenderer->GetTextureManager()->Find(name));
}

void ShadowManager::GenerateStaticShadows()
{
    // Released first, so without a host or a component list no outdated static shadows are drawn.
    Release(mStaticBuffer);
    SimHost* sim = GetComponentHost(*this);
    if (const std::vector<Component*>* list = sim ? sim->GetEntityManager()->GetComponents<StaticShadow>() : nullptr)
        mStaticBuffer = BuildShadowBuffer(*list);
}

void ShadowManager::BuildShadowVertices(const std::vector<Component*>& shadows, std::vector<ShadowVertex>& out) const
{
    out.clear();
    const SimHost* sim = GetComponentHost(*this);
    // Static quads keep the heading of the moment they were built; dynamic ones follow the camera
    // because they are rebuilt.
    const float heading = sim ? sim->GetActiveCameraView().mHeading : 0.0f;
    // At heading 0 the angle is 90 degrees, so c is about 0, s is 1, and an offset (dx, dz)
    // becomes (-dz, dx). With size (2, 4), p1 starts at (-1, -2) and lands at x + 2, z - 1, so the
    // 4 runs along world x.
    const float a = (heading + 90.0f) * kDegreesToRadians;
    const float c = std::cos(a), s = std::sin(a);
    for (const Component* component : shadows)
    {
        const auto* shadow = static_cast<const DynamicShadow*>(component);
        const Entity* entity = shadow->GetEntity();
        if (!shadow->IsEnabled() || !entity || entity->IsSleeping())
            continue;
        const Vector3& p = entity->GetPosition();
        const float hw = shadow->GetSize().x * 0.5f, hh = shadow->GetSize().y * 0.5f;
        auto corner = [&](float dx, float dz, float u, float v) {
            return ShadowVertex{dx * c - dz * s + p.x, p.y, dx * s + dz * c + p.z, u, v};
        };
        const ShadowVertex p1 = corner(-hw, -hh, 1.0f, 0.0f);
        const ShadowVertex p2 = corner(hw, -hh, 1.0f, 1.0f);
        const ShadowVertex p4 = corner(hw, hh, 0.0f, 1.0f);
        const ShadowVertex p3 = corner(-hw, hh, 0.0f, 0.0f);
        // Two triangles share the diagonal p1 to p4. There is no index buffer, so each shadow
        // costs six vertices: 10 shadows give 60.
        out.insert(out.end(), {p1, p2, p4, p1, p4, p3});
    }
}

ResourceHandle ShadowManager::BuildShadowBuffer(const std::vector<Component*>& shadows)
{
    BuildShadowVertices(shadows, mVertices);
    // No buffer is created for zero vertices; the invalid handle tells Render to skip the draw.
    if (mVertices.empty() || !mRenderer)
        return INVALID_RESOURCE_HANDLE;
    return mRenderer->CreateVertexBuffer(BUFFER_STREAM, static_cast<uint32_t>(mVertices.size()), sizeof(ShadowVertex),
                                         mVertices.data());
}

void ShadowManager::Render(GameRenderer& renderer)
{
    if (mStaticBuffer != INVALID_RESOURCE_HANDLE)
    {
        renderer.SetVertexBuffer(mStaticBuffer);
        renderer.Draw(0, PRIMITIVE_TRIANGLES);
    }
    Release(mDynamicBuffer);
    SimHost* sim = GetComponentHost(*this);
    const std::vector<Component*>* list = sim ? sim->GetEntityManager()->GetComponents<DynamicShadow>() : nullptr;
    if (!list)
        return;
    mDynamicBuffer = BuildShadowBuffer(*list);
    if (mDynamicBuffer == INVALID_RESOURCE_HANDLE)
        return;
    renderer.SetVertexBuffer(mDynamicBuffer);
    renderer.Draw(0, PRIMITIVE_TRIANGLES);
    // The buffer serves this one draw, as the next Render builds a new one from current positions.
    Release(mDynamicBuffer);
}
