// The game object's frame: one frame of the game window, the collect, sort
// and draw of the world and user-interface scene graphs, and the primary
// render target the world's "Normal" pass draws into.

#include "gamelib/game.h"

#include "renderlib/gamerenderer.h"
#include "renderlib/renderservices.h"
#include "renderlib/scenegraphrenderer.h"
#include "renderlib/uirenderer.h"
#include "renderlib/windowmanager.h"
#include "simlib/camera.h"
#include "simlib/graphscenenode.h"
#include "simlib/sim.h"
#include "systemlib/profiler.h"

namespace
{
// A root's graph node; the roots are graph nodes whenever there is a renderer.
SceneGraphNode* GraphOf(SceneNode* root)
{
    return root ? static_cast<GraphSceneNode*>(root)->GetGraphNode() : nullptr;
}
} // namespace

SceneNode* cGame::CreateSceneNode(const HashedString& name)
{
    return mGraphScene ? new GraphSceneNode(name) : nullptr;
}

void cGame::Render(float dt, bool skipWhenResetting)
{
    PROFILE_SCOPE("Render");
    GameRenderer* renderer = mServices.render->GetGameRenderer();
    WindowManager* window = mServices.render->GetWindowManager();
    if (!renderer || !window || (mResetRequested && skipWhenResetting))
        return;
    // A frame asked for while one is drawn would nest the renderer's frame
    // and its layer stack: it is not drawn.
    if (mRendering)
        return;
    mRendering = true;
    RenderFrame(*renderer, *window);
    mRendering = false;
}

void cGame::RenderFrame(GameRenderer& renderer, WindowManager& window)
{
    if (!renderer.BeginFrame(window.GetWidth(), window.GetHeight()))
    {
        // A resource command failed: nothing is drawn and the game quits.
        mDisplayEvents->Dispatch(GameEvent(DISPLAY_EVENT_QUIT));
        return;
    }
    renderer.SetColourWriteEnabled(true);
    renderer.SetStencilWriteEnabled(false);
    renderer.SetCullMode(2);

    if (mSimulation)
    {
        renderer.Clear();
        renderer.PushRenderLayer(RENDER_LAYER_DEFAULT);
        Matrix4 view, projection;
        mSimulation->GetActiveCameraView().GetViewMatrix(view);
        mSimulation->GetActiveCameraView().GetProjectionMatrix(projection);
        renderer.SetLayerMatrix(0, view);
        renderer.SetLayerMatrix(1, projection);
        if (SceneGraphNode* world = mGraphScene ? GraphOf(mWorldRoot) : nullptr)
        {
            PROFILE_SCOPE("World SceneGraph");
            RenderSceneGraph(projection, view, *world);
        }
        renderer.PopRenderLayer();
    }

    if (mState == STATE_RUNNING)
    {
        if (SceneGraphNode* ui = mGraphScene ? GraphOf(mUIRoot) : nullptr)
        {
            PROFILE_SCOPE("UI SceneGraph");
            renderer.PushRenderLayer(RENDER_LAYER_UI);
            RenderUI(renderer.GetLayerMatrix(1), renderer.GetLayerMatrix(0), *ui);
            if (UIRenderer* quads = renderer.GetUIRenderer())
                quads->GetQuadBatch()->Flush();
            renderer.PopRenderLayer();
        }
    }
    {
        PROFILE_SCOPE("mRenderer->EndFrame");
        renderer.EndFrame();
    }
    {
        PROFILE_SCOPE("mWindowManager->Swap");
        window.Swap();
    }
}

void cGame::RenderSceneGraph(const Matrix4& projection, const Matrix4& view, SceneGraphNode& root)
{
    GameRenderer* renderer = mServices.render->GetGameRenderer();
    if (!renderer)
        return;
    // The depth pre-pass has no target and never runs; nothing here makes
    // the bloom pass's target.
    const ResourceHandle targets[NUM_RENDER_PASSES] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE,
                                                       mPrimaryRenderTarget.mTarget};
    const size_t reserve = mSimulation ? mSimulation->GetNumEntities() : 1;
    mSceneRenderer->RenderSceneGraph(*renderer, projection, view, root, targets, reserve);
}

void cGame::RenderUI(const Matrix4& projection, const Matrix4& view, SceneGraphNode& root)
{
    if (GameRenderer* renderer = mServices.render->GetGameRenderer())
        mSceneRenderer->RenderUI(*renderer, projection, view, root);
}

bool cGame::CreatePrimaryRenderTarget()
{
    GameRenderer* renderer = mServices.render->GetGameRenderer();
    return !renderer || mPrimaryRenderTarget.Create(*renderer);
}

void cGame::ReleasePrimaryRenderTarget()
{
    if (GameRenderer* renderer = mServices.render->GetGameRenderer())
        mPrimaryRenderTarget.Release(*renderer);
}
