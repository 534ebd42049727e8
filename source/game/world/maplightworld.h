#pragma once

// Where the light pass finds the world's map: the Map components of the
// game's current simulation, looked up again whenever the pass asks, so a
// reset or a removed map leaves nothing dangling. Main thread only.

#include "renderlib/passes/lightbuffer.h"

class cGame;

class MapLightWorld : public LightMapWorld
{
public:
    explicit MapLightWorld(cGame& game) : mGame(game) {}
    uint32_t FindMaps(uint32_t& entity) override;
    LightBufferMap* FindMap(uint32_t entity) override;

private:
    cGame& mGame;
};
