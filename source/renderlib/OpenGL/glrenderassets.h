#pragma once

// The renderer's assets on the GL renderer's managers, and the animations on
// the animation manager the game object hands over. Until that manager is
// there, what only it answers is told absent as a run without one tells it.

#include "renderlib/null/nullrenderassets.h"
#include "renderlib/renderassets.h"

class GameRenderer;

class GLRenderAssets : public RenderAssets
{
public:
    explicit GLRenderAssets(GameRenderer& renderer) : mRenderer(renderer) {}

    ResourceHandle LoadAsset(RenderAssetKind kind, const std::string& file, float param) override;
    void UnloadAsset(RenderAssetKind kind, ResourceHandle handle) override;
    void RegisterFont(const char* fontName, const HashedString& alias) override;
    void UnregisterFont(const HashedString& alias) override;
    void SetErosionTexture(const char* file) override;
    void SetFilmScratchTexture(const char* file) override;
    void SetAnimationAssets(AnimationAssets* animations) override { mAnimations = animations; }
    void SetRenderPassDefaultEffect(int32_t pass, const HashedString& effect) override;
    bool AtlasContains(const char* atlas, const char* region) override;
    void DumpTextureList(const std::string& path) override;

private:
    GameRenderer& mRenderer;
    AnimationAssets* mAnimations = nullptr;
    // Answers for the animation manager while there is none.
    NullRenderAssets mWithoutAnimations;
};
