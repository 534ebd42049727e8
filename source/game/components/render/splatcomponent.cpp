/*
 * Draws a list of ground decals through a scene node that reads the component's list each time it
 * renders. Attaching the component fetches the renderer and makes the node, so it has to come
 * before the first AddSplat. The component keeps the buffers and texture references of its splats
 * until it is destroyed.
 */
#include "game/components/render/splatcomponent.h"

#include "game/components/componentcontext.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "simlib/simhost.h"
#include "simlib/simowner.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

SplatRenderer::SplatRenderer(SplatComponent& component, GameRenderer& renderer)
    : SceneGraphNode(HashedString("SplatRenderer")), mComponent(component), mRenderer(renderer)
{
    SetLayer(RENDER_LAYER_GROUND);
    mEffect = renderer.GetEffectManager()->Load("shaders/splat.vsh");
}

SplatRenderer::~SplatRenderer()
{
    mRenderer.GetEffectManager()->Unload(mEffect);
}

void SplatRenderer::Render(GameRenderer* renderer, const Matrix4&, const RenderView&)
{
    PROFILE_SCOPE("SplatRender::DoRender");
    // Tested before any state is set, so other passes and an empty list leave the renderer
    // untouched.
    if (renderer->GetRenderPass() != RENDER_PASS_NORMAL || mComponent.GetSplats().empty())
        return;
    renderer->SetVertexDescription(renderer->GetVertexDescription(VERTEX_POS3_UV2));
    renderer->SetEffect(mEffect);
    // As the shadows: blended through alpha whatever was drawn before.
    renderer->SetBlendMode(1);
    // One draw per splat in the order added, so where two overlap the later one is blended over
    // the earlier.
    for (const SplatRecord& splat : mComponent.GetSplats())
    {
        renderer->SetTexture(0, splat.mTexture);
        renderer->SetVertexBuffer(splat.mVertexBuffer);
        renderer->Draw(0, PRIMITIVE_TRIANGLES);
    }
}

SplatComponent::~SplatComponent()
{
    // Handles can only be given back through the renderer; without one AddSplat refuses
    // everything, so the list is empty anyway.
    if (mRenderer)
        for (SplatRecord& splat : mSplats)
        {
            mRenderer->GetVertexBufferManager()->Unload(splat.mVertexBuffer);
            mRenderer->GetTextureManager()->Unload(splat.mTexture);
        }
    mNode.reset();
}

::ComponentID SplatComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("splat");
    return id;
}

void SplatComponent::AddSplat(ResourceHandle texture, ResourceHandle vertexBuffer)
{
    // Checked before the texture reference is taken, so a refused splat leaves nothing to undo and
    // the buffer stays with the caller.
    if (!mRenderer || !mRenderer->GetVertexBufferManager()->IsValid(vertexBuffer))
    {
        LogMessage(LOG_ERROR, LOG_SIM, "SplatComponent: a splat without a vertex buffer is not added");
        return;
    }
    SplatRecord splat;
    // If no reference can be taken the handle stays invalid, yet the splat is still added.
    if (mRenderer->GetTextureManager()->AddRef(texture))
        splat.mTexture = texture;
    splat.mVertexBuffer = vertexBuffer;
    mSplats.push_back(splat);
}

void SplatComponent::OnAddedToEntity()
{
    // On a second attach the old node goes first, while the renderer it was made with is still the
    // one it releases its effect to.
    mNode.reset();
    mRenderer = GetComponentRenderer(*this);
    const SimHost* host = GetComponentHost(*this);
    mTextureBank = host && host->GetOwner() ? host->GetOwner()->GetSplatTextureBank() : nullptr;
    if (!mRenderer)
        return;
    mNode = std::make_unique<SplatRenderer>(*this, *mRenderer);
    if (SceneGraphNode* parent = GetComponentWorldGraphNode(*this))
        parent->AddChild(mNode.get(), false);
}
