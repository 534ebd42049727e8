#pragma once

// What the canopy renderer reads of the simulation's world: the ground under
// the middle of the screen and the first Map's tile types. The product's
// simulation owns one and hands it to the canopy overlay. Main thread only.

#include "renderlib/canopyoverlay.h"

class MapComponent;
class Sim;

class CanopyMapWorld : public CanopyWorld
{
public:
    explicit CanopyMapWorld(Sim& sim) : mSim(sim) {}

    bool GetScreenCentreGround(Vector3& out) override;
    bool HasMap() override;
    uint8_t GetTileTypeAt(const Vector3& point) override;

private:
    MapComponent* FirstMap() const;

    Sim& mSim;
};
