#pragma once

// The canopy overlay of the light pass as scripts set it: one update with the
// number, and its parameters. A sub-service of RenderServices; no back-end
// draws a canopy yet, so every one hands out the null overlay
// (null/nullcanopyoverlay.h), which says once per call that there is none.

#include "systemlib/polymorphicbase.h"

#include <cstdint>

class CanopyOverlay : public PolymorphicBase
{
public:
    virtual void UpdateCanopy(float value) = 0;
    virtual void SetCanopyRotSpeed(float value) = 0;
    virtual void SetCanopyTransSpeed(float value) = 0;
    virtual void SetCanopyMaxRotation(float value) = 0;
    virtual void SetCanopyMaxTranslation(float value) = 0;
    virtual void SetCanopyScale(float value) = 0;
    virtual void SetCanopyStrength(float value) = 0;
    virtual void SetCanopyEnabled(bool enabled) = 0;
    virtual void SetCanopyTexture(const char* file) = 0;
    virtual void SetCanopyTileGridRadius(int32_t radius) = 0;
    virtual void SetCanopyTileDistance(float value) = 0;
    virtual void SetCanopyCullTileDistance(float value) = 0;
    // count values were given; the first (at most 16) are in types.
    virtual void SetCanopyTileTypes(uint32_t count, const uint8_t* types) = 0;
};
