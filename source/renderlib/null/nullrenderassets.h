#pragma once

// The assets of a run without a renderer: nothing loads. Each operation a
// script or a prefab reaches logs once that its manager is absent; textures
// and effects a prefab names are skipped quietly, as the components that
// would draw them are absent too.

#include "renderlib/renderassets.h"

class NullRenderAssets : public RenderAssets
{
public:
    ResourceHandle LoadAsset(RenderAssetKind kind, const std::string& file, float param) override;
    void UnloadAsset(RenderAssetKind, ResourceHandle) override {}
    void RegisterFont(const char* fontName, const HashedString& alias) override;
    void UnregisterFont(const HashedString& alias) override;
    void SetErosionTexture(const char* file) override;
    void SetFilmScratchTexture(const char* file) override;
    void SetAnimationAssets(AnimationAssets*) override {}
    void SetRenderPassDefaultEffect(int32_t pass, const HashedString& effect) override;
    bool AtlasContains(const char* atlas, const char* region) override;
    void DumpTextureList(const std::string& path) override;
};
