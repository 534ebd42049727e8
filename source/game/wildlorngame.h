#pragma once

// The product's game object: makes the product simulation and runs the
// product's start-up step.

#include "gamelib/game.h"

#include <memory>

class MapLightWorld;
class SoundHook;
class SoundProject;

class cWildlornGame : public cGame
{
public:
    // Seeds the engine's random generator from the seconds since 2014-01-01.
    explicit cWildlornGame(const EngineServices& services);
    ~cWildlornGame() override;

protected:
    Sim* CreateSimulation() override;
    bool DoGameSpecificInitialize() override;
    bool OnStartPlaying() override { return true; }
    LightMapWorld* GetLightMapWorld() override;

private:
    std::unique_ptr<MapLightWorld> mMapLightWorld;
    std::unique_ptr<SoundHook> mSoundHook;
    SoundProject* mSoundProject = nullptr;
};
