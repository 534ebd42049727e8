// The game object's frame: one frame of the game window (the light and
// depth passes, the collect, sort and draw of the world scene graph, the
// post processor that carries it to the back buffer, the user interface),
// and the primary render target the world's "Normal" pass draws into.

#include "gamelib/game.h"

#include "gamelib/broadcastmanager.h"

#include "renderlib/passes/debugrenderer.h"
#include "renderlib/passes/depthbuffer.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/passes/postprocessor.h"
#include "renderlib/renderservices.h"
#include "renderlib/scene/scenegraphrenderer.h"
#include "renderlib/passes/uirenderer.h"
#include "renderlib/windowmanager.h"
#include "simlib/camera.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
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

// Where the depth pass looks from: the first entity tagged "player", else the origin.
Vector3 FocusPoint(Sim& sim)
{
    static const HashedString kPlayer("player");
    const Entity* player = sim.GetEntityManager() ? sim.GetEntityManager()->FindFirstEntityWithTag(kPlayer) : nullptr;
    if (!player)
        return Vector3(0.0f, 0.0f, 0.0f);
    const Matrix4 world = player->GetWorldMatrix();
    return Vector3(world.m[3], world.m[7], world.m[11]);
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
    // Scripts run between the simulation's update and the frame (input,
    // interface callbacks) may have moved transforms since.
    if (mSimulation && mSimulation->GetEntityManager())
        mSimulation->GetEntityManager()->SettlePlacements();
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
    // The state's overlay, shown while debug drawing is on.
    if (mState == STATE_PAUSED || mState == STATE_EDIT)
        if (DebugRenderer* overlay = renderer.GetDebugRenderer(RENDER_LAYER_FRONTEND_DEBUG))
            overlay->AddString({mState == STATE_PAUSED ? "PAUSED" : "EDIT",
                                static_cast<float>(static_cast<int32_t>(window.GetWidth()) / 2),
                                static_cast<float>(static_cast<int32_t>(window.GetHeight())), 0.0f, 20.0f, 0, 1});

    if (mSimulation)
    {
        LightBuffer* lights = mServices.render->GetLightBuffer();
        PassCamera camera;
        mSimulation->GetCameraView().GetPassCamera(camera);
        if (lights)
        {
            const uint8_t* ambient = mSimulation->GetAmbientColour();
            mSimulation->CollectPassLights(mPassLights);
            lights->Render(mPassLights.data(), mPassLights.size(),
                           PackedColour(ambient[0], ambient[1], ambient[2], ambient[3]), camera, GetLightMapWorld());
        }
        if (DepthBuffer* depth = mServices.render->GetDepthBuffer())
            depth->Render(camera, FocusPoint(*mSimulation));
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
            mSimulation->RenderMiniMap(renderer, Matrix4::sIdentity, RenderView(projection, view));
            RenderSceneGraph(projection, view, *world);
            if (PostProcessor* post = mServices.render->GetPostProcessor())
                post->RenderColourCubes(mPrimaryRenderTarget.mColourTexture);
        }
        renderer.PopRenderLayer();
        if (lights)
            lights->Unbind();
    }
    if (mDebugRender)
    {
        PROFILE_SCOPE("RenderLayer::WorldDebug");
        renderer.SetBlendMode(1);
        renderer.RenderDebugLayer(RENDER_LAYER_WORLD_DEBUG);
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
    if (mDebugRender)
    {
        PROFILE_SCOPE("RenderLayer::FrontendDebug");
        renderer.RenderDebugLayer(RENDER_LAYER_FRONTEND_DEBUG);
    }
    {
        PROFILE_SCOPE("mRenderer->EndFrame");
        renderer.EndFrame();
    }
    // A broadcast takes the finished frame before it is presented.
    if (mBroadcastManager)
        mBroadcastManager->CaptureStreamFrame(window);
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
    // The depth pre-pass has no target and never runs; the bloom pass runs
    // while the post processor has its bloom target.
    const PostProcessor* post = mServices.render->GetPostProcessor();
    const ResourceHandle targets[NUM_RENDER_PASSES] = {
        INVALID_RESOURCE_HANDLE, post ? post->GetBloomTarget() : INVALID_RESOURCE_HANDLE, mPrimaryRenderTarget.mTarget};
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
