#pragma once

// A product game over the null services (a test may fill a slot first),
// running the script the test writes as "scripts/main.lua", with the log in
// the data folder and helpers to run chunks and count log lines.

#include "support/scriptedgametest.h"

#include "game/wildlorngame.h"
#include "game/wildlornsim.h"

#include <memory>
#include <string>

class GameFixture : public ScriptedGameTest
{
protected:
    using ScriptedGameTest::Start;
    // Writes the main script and starts the game on it.
    void Start(const std::string& mainScript)
    {
        mData.Write("scripts/main.lua", mainScript);
        Start(std::make_unique<cWildlornGame>(mServices.Get()));
    }
    WildlornSim& GetSim() { return *static_cast<WildlornSim*>(mGame->GetSimulation()); }
};
