#pragma once

// The canopy overlay of a run that draws none: each call a script makes
// logs once that there is no canopy renderer.

#include "renderlib/canopyoverlay.h"

class NullCanopyOverlay : public CanopyOverlay
{
public:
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
    // The engine's own calls, not a script's: nothing to say.
    void SetWorld(CanopyWorld*) override {}
    void Reset() override {}
};
