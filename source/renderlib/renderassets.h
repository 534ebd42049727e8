#pragma once

// The renderer's assets as scripts and prefabs reach them: fonts, atlases,
// textures, effects and (through the animation manager the game object hands
// over) animations. A sub-service of RenderServices; the GL back-end
// (OpenGL/glrenderassets.h) loads on the renderer's managers, the null one
// (null/nullrenderassets.h) loads nothing and says so once. Main thread only.

#include "systemlib/hashedstring.h"
#include "systemlib/polymorphicbase.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <string>

class AnimationAssets;

// The kinds of file a prefab loads through the renderer.
enum class RenderAssetKind
{
    Font,
    Atlas,
    Texture,
    Effect,
    Animation,
    // A build made of an atlas's regions; the parameter is its symbols' width.
    AtlasBuild,
};

class RenderAssets : public PolymorphicBase
{
public:
    // One reference more on the file on the manager of its kind; an invalid
    // handle when it does not load or there is no such manager.
    virtual ResourceHandle LoadAsset(RenderAssetKind kind, const std::string& file, float param) = 0;
    // Gives back a handle LoadAsset answered.
    virtual void UnloadAsset(RenderAssetKind kind, ResourceHandle handle) = 0;

    // Fonts: the alias names the font loaded under fontName in the font
    // manager (an invalid handle when none is), replacing what it named.
    virtual void RegisterFont(const char* fontName, const HashedString& alias) = 0;
    virtual void UnregisterFont(const HashedString& alias) = 0;

    // The animation manager's erosion and film-scratch textures (file names).
    virtual void SetErosionTexture(const char* file) = 0;
    virtual void SetFilmScratchTexture(const char* file) = 0;
    // Who answers those and loads animations: the game object's animation
    // manager once it is made (not owned; null again before it goes). A run
    // without a renderer has no animation manager and ignores it.
    virtual void SetAnimationAssets(AnimationAssets* animations) = 0;

    // The loaded effect of that name becomes the default effect of the
    // render pass (0 depth pre-pass, 1 bloom, 2 normal).
    virtual void SetRenderPassDefaultEffect(int32_t pass, const HashedString& effect) = 0;

    // Whether the named atlas has the named region.
    virtual bool AtlasContains(const char* atlas, const char* region) = 0;

    // The texture manager's list of textures, written to the file, or to
    // standard output when path is empty.
    virtual void DumpTextureList(const std::string& path) = 0;
};
