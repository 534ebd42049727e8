#pragma once

// The renderer services on GL ES 2.0: the game window on the back-end the
// application picked (an X server or none), its window manager, the game
// renderer that draws each frame and the light, depth and post-processing
// passes, and the sub-services over that renderer: its assets (with the
// animations of the manager the game object hands over) and its debug
// drawing, and the canopy overlay the light pass draws (the null one, with
// its one log line per call, until the passes exist).

#include "renderlib/OpenGL/gldebugdrawing.h"
#include "renderlib/OpenGL/glrenderassets.h"
#include "renderlib/null/nullcanopyoverlay.h"
#include "renderlib/passes/depthbuffer.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/passes/postprocessor.h"
#include "renderlib/renderservices.h"

#include <memory>

class CanopyRenderer;
class PlatformWindow;
class Settings;

class GLRenderServices : public RenderServices
{
public:
    // The window's [graphics] settings are read from and kept in settings
    // (not owned; null: the defaults, nothing kept).
    GLRenderServices(std::unique_ptr<PlatformWindow> window, Settings* settings);
    // The renderer's GL objects go first, then the context and the window.
    ~GLRenderServices() override;

    bool InitializeOnMainThread(EventDispatcher* displayEvents) override;
    bool InitializeOffMainThread() override;
    void PumpWindowMessages() override;
    // Null until the window and its context exist.
    GameRenderer* GetGameRenderer() override { return mContext ? &mRenderer : nullptr; }
    WindowManager* GetWindowManager() override { return mWindowManager.get(); }
    // Null until InitializeOffMainThread made them.
    LightBuffer* GetLightBuffer() override { return mLightBuffer.get(); }
    DepthBuffer* GetDepthBuffer() override { return mDepthBuffer.get(); }
    PostProcessor* GetPostProcessor() override { return mPostProcessor.get(); }
    RenderAssets& GetAssets() override { return mAssets; }
    DebugDrawing& GetDebugDrawing() override { return mDebugDrawing; }
    CanopyOverlay& GetCanopy() override;
    bool GetWindowSize(float& width, float& height) const override;
    bool HasWindowFocus() const override;

private:
    std::unique_ptr<PlatformWindow> mWindow;
    Settings* mSettings;
    GameRenderer mRenderer;
    GLRenderAssets mAssets;
    GLDebugDrawing mDebugDrawing;
    NullCanopyOverlay mNullCanopy;
    // The light buffer's canopy renderer (owned there).
    CanopyRenderer* mCanopyRenderer = nullptr;
    std::unique_ptr<WindowManager> mWindowManager;
    EventDispatcher* mDisplayEvents = nullptr;
    std::unique_ptr<LightBuffer> mLightBuffer;
    std::unique_ptr<DepthBuffer> mDepthBuffer;
    std::unique_ptr<PostProcessor> mPostProcessor;
    bool mContext = false;
};
