#pragma once

// The canopy overlay of the light pass as scripts set it: one update with the
// number, and its parameters. A sub-service of RenderServices: the GL
// back-end's is the canopy renderer the light pass draws
// (terrain/canopyrenderer.h); a run without a renderer hands out the null
// overlay (null/nullcanopyoverlay.h), which says once per call that there is
// none.

#include "mathlib/vector.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>

// What the canopy reads of the world, which the renderer cannot see: the
// product gives it one. Main thread only.
class CanopyWorld
{
public:
    virtual ~CanopyWorld() = default;
    // The point where the active camera's ray through the middle of the
    // screen meets the ground plane y = 0; false when it does not meet it.
    virtual bool GetScreenCentreGround(Vector3& out) = 0;
    // Whether the world has a map now.
    virtual bool HasMap() = 0;
    // The first map's tile type under the point (255 where there is none).
    virtual uint8_t GetTileTypeAt(const Vector3& point) = 0;
};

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

    // The world it reads (not owned; null: none, so nothing is placed).
    virtual void SetWorld(CanopyWorld* world) = 0;
    // When the simulation's script state goes: disabled, no tile types, no
    // quads, and the texture forgotten without being released.
    virtual void Reset() = 0;
};
