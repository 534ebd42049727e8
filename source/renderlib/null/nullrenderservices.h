#pragma once

// The renderer services of a run without a renderer: no window, so no size
// and never out of focus; nothing is drawn or loaded. Its sub-services are
// the null ones, each of which logs once for an operation a script reaches
// that it does nothing.

#include "renderlib/null/nullcanopyoverlay.h"
#include "renderlib/null/nulldebugdrawing.h"
#include "renderlib/null/nullrenderassets.h"
#include "renderlib/renderservices.h"

class NullRenderServices : public RenderServices
{
public:
    bool InitializeOnMainThread(EventDispatcher*) override { return true; }
    bool InitializeOffMainThread() override { return true; }
    void PumpWindowMessages() override {}
    GameRenderer* GetGameRenderer() override { return nullptr; }
    WindowManager* GetWindowManager() override { return nullptr; }
    LightBuffer* GetLightBuffer() override { return nullptr; }
    DepthBuffer* GetDepthBuffer() override { return nullptr; }
    PostProcessor* GetPostProcessor() override { return nullptr; }
    RenderAssets& GetAssets() override { return mAssets; }
    DebugDrawing& GetDebugDrawing() override { return mDebugDrawing; }
    CanopyOverlay& GetCanopy() override { return mCanopy; }
    bool GetWindowSize(float&, float&) const override { return false; }
    bool HasWindowFocus() const override { return true; }

private:
    NullRenderAssets mAssets;
    NullDebugDrawing mDebugDrawing;
    NullCanopyOverlay mCanopy;
};
