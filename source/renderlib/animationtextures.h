#pragma once

// What the renderer services forward of the animation textures: the
// animation manager (animlib, above the renderer) answers it, and the game
// object hands it to the services once it has made the manager
// (RenderServices::SetAnimationTextures). Names come from scripts: one that
// is not loaded is logged and leaves the texture unset.

#include "systemlib/polymorphicbase.h"

class AnimationTextures : public PolymorphicBase
{
public:
    // The loaded texture of that file name becomes the erosion (dissolve)
    // texture, or the film-scratch texture, of every animation draw.
    virtual void SetErosionTexture(const char* name) = 0;
    virtual void SetFilmScratchTexture(const char* name) = 0;
};
