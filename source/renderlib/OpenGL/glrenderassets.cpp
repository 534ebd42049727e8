/*
 * Routes each asset request by its kind to one of the renderer's managers, which are fetched anew
 * for every call and may be null; the call then ends in an invalid handle, false or nothing done.
 * Animations and atlas builds go to the AnimationAssets set from outside instead, and while that
 * is null, loads and the two texture settings fall back to mWithoutAnimations. A handle has to be
 * unloaded with the kind it was loaded with, because the kind alone picks the manager. The debug
 * text method at the end shares only the renderer.
 */
#include "renderlib/OpenGL/glrenderassets.h"

#include "renderlib/OpenGL/gldebugdrawing.h"
#include "renderlib/animationassets.h"
#include "renderlib/passes/debugrenderer.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/text/atlas.h"
#include "renderlib/text/bitmapfont.h"

#include "systemlib/logger.h"
#include "systemlib/userfolders.h"

#include <cstdio>

namespace
{
template <typename T>
ResourceHandle LoadOn(ResourceManager<T>* manager, const std::string& file)
{
    // Gives the same invalid handle as an unknown kind, so callers have one value to test.
    return manager ? manager->Load(file) : INVALID_RESOURCE_HANDLE;
}

template <typename T>
void UnloadOn(ResourceManager<T>* manager, ResourceHandle handle)
{
    if (manager)
        manager->Unload(handle);
}
} // namespace

ResourceHandle GLRenderAssets::LoadAsset(RenderAssetKind kind, const std::string& file, float param)
{
    switch (kind)
    {
    case RenderAssetKind::Font:
        return LoadOn(mRenderer.GetFontManager(), file);
    case RenderAssetKind::Atlas:
        return LoadOn(mRenderer.GetAtlasManager(), file);
    case RenderAssetKind::Texture:
        return LoadOn(mRenderer.GetTextureManager(), file);
    case RenderAssetKind::Effect:
        return LoadOn(mRenderer.GetEffectManager(), file);
    case RenderAssetKind::Animation:
        // The animation manager gets param only for AtlasBuild; an animation file loads without
        // it.
        return mAnimations ? mAnimations->LoadAnimation(file) : mWithoutAnimations.LoadAsset(kind, file, param);
    case RenderAssetKind::AtlasBuild:
        return mAnimations ? mAnimations->CreateBuildFromAtlas(file.c_str(), param)
                           : mWithoutAnimations.LoadAsset(kind, file, param);
    }
    // Reached only by a value that matches no case. With no default label, compilers can warn when
    // a new kind is left out of the switch.
    return INVALID_RESOURCE_HANDLE;
}

void GLRenderAssets::UnloadAsset(RenderAssetKind kind, ResourceHandle handle)
{
    switch (kind)
    {
    case RenderAssetKind::Font:
        UnloadOn(mRenderer.GetFontManager(), handle);
        break;
    case RenderAssetKind::Atlas:
        UnloadOn(mRenderer.GetAtlasManager(), handle);
        break;
    case RenderAssetKind::Texture:
        UnloadOn(mRenderer.GetTextureManager(), handle);
        break;
    case RenderAssetKind::Effect:
        UnloadOn(mRenderer.GetEffectManager(), handle);
        break;
    // Both kinds get their handles from the animation manager, so one unload serves them.
    case RenderAssetKind::Animation:
    case RenderAssetKind::AtlasBuild:
        if (mAnimations)
            mAnimations->UnloadAnimation(handle);
        break;
    }
}

void GLRenderAssets::RegisterFont(const char* fontName, const HashedString& alias)
{
    if (FontManager* fonts = mRenderer.GetFontManager())
        fonts->RegisterFont(fontName, alias);
}

void GLRenderAssets::UnregisterFont(const HashedString& alias)
{
    if (FontManager* fonts = mRenderer.GetFontManager())
        fonts->UnregisterFont(alias);
}

bool GLRenderAssets::AtlasContains(const char* atlas, const char* region)
{
    AtlasManager* atlases = mRenderer.GetAtlasManager();
    return atlases && atlases->Contains(atlas, region);
}

void GLRenderAssets::SetErosionTexture(const char* file)
{
    if (mAnimations)
        mAnimations->SetErosionTexture(file);
    else
        mWithoutAnimations.SetErosionTexture(file);
}

void GLRenderAssets::SetFilmScratchTexture(const char* file)
{
    if (mAnimations)
        mAnimations->SetFilmScratchTexture(file);
    else
        mWithoutAnimations.SetFilmScratchTexture(file);
}

void GLRenderAssets::SetRenderPassDefaultEffect(int32_t pass, const HashedString& effect)
{
    EffectManager* effects = mRenderer.GetEffectManager();
    // Looks among the effects already known and loads nothing, so the effect has to be loaded
    // first. A missing effect manager ends in the same warning as an unknown effect.
    const ResourceHandle handle = effects ? effects->FindByHash(effect.GetHash()) : INVALID_RESOURCE_HANDLE;
    // The pass is range-checked while still signed: cast first, -1 would turn into 4294967295.
    if (pass < 0 || pass >= static_cast<int32_t>(NUM_RENDER_PASSES) || handle == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_WARNING, LOG_RENDER, "SetRenderPassDefaultEffect: no pass %d or no loaded effect %s", pass,
                   effect.GetText());
        return;
    }
    mRenderer.SetRenderPassDefaultEffect(static_cast<uint32_t>(pass), handle);
}

void GLRenderAssets::DumpTextureList(const std::string& path)
{
    TextureManager* textures = mRenderer.GetTextureManager();
    // Tested before the file is opened, because mode "wt" empties an existing file; without a
    // manager the old list stays.
    if (!textures)
        return;
    if (path.empty())
    {
        textures->DumpTextureList(nullptr);
        return;
    }
    FILE* out = FOpen(path.c_str(), "wt");
    if (!out)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "PrintTextureInfo: could not write %s", path.c_str());
        return;
    }
    textures->DumpTextureList(out);
    fclose(out);
}

void GLDebugDrawing::AddDebugString(const char* text, float x, float y, float size, int32_t hAnchor, int32_t vAnchor)
{
    // Without that layer's renderer the text is dropped. Null text becomes an empty string.
    if (DebugRenderer* debug = mRenderer.GetDebugRenderer(RENDER_LAYER_FRONTEND_DEBUG))
        debug->AddString(
            {text ? text : "", x, y, 0.0f, size, static_cast<uint32_t>(hAnchor), static_cast<uint32_t>(vAnchor)});
}
