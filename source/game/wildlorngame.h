#pragma once

// The product's game object: makes the product simulation and runs the
// product's start-up step.

#include "gamelib/game.h"

class cWildlornGame : public cGame
{
public:
    // Seeds the engine's random generator from the seconds since 2014-01-01.
    cWildlornGame();
    ~cWildlornGame() override;

protected:
    Sim* CreateSimulation() override;
    bool DoGameSpecificInitialize() override;
    bool OnStartPlaying() override { return true; }
};
