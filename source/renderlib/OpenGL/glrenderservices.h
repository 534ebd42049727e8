#pragma once

// The renderer services on GL ES 2.0: the game window on the back-end the
// application picked (an X server or none), its window manager, the game
// renderer that draws each frame and the light, depth and post-processing
// passes. The animation textures go to the animation manager the game
// object hands over. What the renderer does not have (the canopy overlay,
// debug text), or an animation texture asked for before the manager is
// there, answers as a run without a renderer does, with its one log line.

#include "renderlib/passes/depthbuffer.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/null/nullrenderservices.h"
#include "renderlib/passes/postprocessor.h"

#include <memory>

class Settings;

class PlatformWindow;

class GLRenderServices : public NullRenderServices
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

    void RegisterFont(const char* fontName, const HashedString& alias) override;
    void UnregisterFont(const HashedString& alias) override;
    bool AtlasContains(const char* atlas, const char* region) override;
    void SetErosionTexture(const char* file) override;
    void SetFilmScratchTexture(const char* file) override;
    void SetAnimationTextures(AnimationTextures* textures) override { mAnimationTextures = textures; }
    void SetRenderPassDefaultEffect(int32_t pass, const HashedString& effect) override;
    void DumpTextureList(const std::string& path) override;
    void AddDebugString(const char* text, float x, float y, float size, int32_t hAnchor, int32_t vAnchor) override;
    bool GetWindowSize(float& width, float& height) const override;
    bool HasWindowFocus() const override;

private:
    std::unique_ptr<PlatformWindow> mWindow;
    Settings* mSettings;
    GameRenderer mRenderer;
    std::unique_ptr<WindowManager> mWindowManager;
    EventDispatcher* mDisplayEvents = nullptr;
    std::unique_ptr<LightBuffer> mLightBuffer;
    std::unique_ptr<DepthBuffer> mDepthBuffer;
    std::unique_ptr<PostProcessor> mPostProcessor;
    bool mContext = false;
    AnimationTextures* mAnimationTextures = nullptr;
};
