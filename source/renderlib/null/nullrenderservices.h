#pragma once

// The renderer services of a run without a renderer: no window, so no size
// and never out of focus; nothing is drawn or loaded. Each operation a
// script reaches logs once that it does nothing.

#include "renderlib/renderservices.h"

class NullRenderServices : public RenderServices
{
public:
    bool InitializeOnMainThread(EventDispatcher* displayEvents) override { return true; }
    bool InitializeOffMainThread() override { return true; }
    void PumpWindowMessages() override {}
    GameRenderer* GetGameRenderer() override { return nullptr; }
    WindowManager* GetWindowManager() override { return nullptr; }
    LightBuffer* GetLightBuffer() override { return nullptr; }
    DepthBuffer* GetDepthBuffer() override { return nullptr; }
    PostProcessor* GetPostProcessor() override { return nullptr; }
    void RegisterFont(const char* fontName, const HashedString& alias) override;
    void UnregisterFont(const HashedString& alias) override;
    void SetErosionTexture(const char* file) override;
    void SetFilmScratchTexture(const char* file) override;
    void SetAnimationTextures(AnimationTextures* textures) override {}
    void SetRenderPassDefaultEffect(int32_t pass, const HashedString& effect) override;
    bool AtlasContains(const char* atlas, const char* region) override;
    void DumpTextureList(const std::string& path) override;
    void AddDebugString(const char* text, float x, float y, float size, int32_t hAnchor, int32_t vAnchor) override {}
    void UpdateCanopy(float value) override;
    void SetCanopyRotSpeed(float value) override;
    void SetCanopyTransSpeed(float value) override;
    void SetCanopyMaxRotation(float value) override;
    void SetCanopyMaxTranslation(float value) override;
    void SetCanopyScale(float value) override;
    void SetCanopyStrength(float value) override;
    void SetCanopyEnabled(bool enabled) override;
    void SetCanopyTexture(const char* file) override;
    void SetCanopyTileGridRadius(int32_t radius) override;
    void SetCanopyTileDistance(float value) override;
    void SetCanopyCullTileDistance(float value) override;
    void SetCanopyTileTypes(uint32_t count, const uint8_t* types) override;
    bool GetWindowSize(float& width, float& height) const override { return false; }
    bool HasWindowFocus() const override { return true; }
};
