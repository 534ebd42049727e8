#pragma once

// What the renderer's assets forward to the animation manager: animlib, above
// the renderer, answers it, and the game object hands it to the render
// services once it has made the manager (RenderAssets::SetAnimationAssets).
// Names come from scripts: one that is not loaded is logged and leaves the
// texture unset.

#include "systemlib/polymorphicbase.h"
#include "systemlib/resourcemanager.h"

#include <string>

class AnimationAssets : public PolymorphicBase
{
public:
    // The loaded texture of that file name becomes the erosion (dissolve)
    // texture, or the film-scratch texture, of every animation draw.
    virtual void SetErosionTexture(const char* name) = 0;
    virtual void SetFilmScratchTexture(const char* name) = 0;
    // An animation package, counted; an invalid handle when it does not load.
    virtual ResourceHandle LoadAnimation(const std::string& file) = 0;
    virtual void UnloadAnimation(ResourceHandle handle) = 0;
    // A build made of the atlas's regions, scale the width of its symbols.
    virtual ResourceHandle CreateBuildFromAtlas(const char* atlasName, float scale) = 0;
};
