#include "game/wildlorngame.h"

#include "game/wildlornsim.h"
#include "systemlib/logger.h"
#include "systemlib/random.h"

#include <ctime>

cWildlornGame::cWildlornGame()
{
    std::tm epoch = {};
    epoch.tm_year = 2014 - 1900;
    epoch.tm_mon = 0;
    epoch.tm_mday = 1;
    epoch.tm_isdst = -1;
    const double seconds = std::difftime(std::time(nullptr), std::mktime(&epoch));
    VornSrand(static_cast<uint32_t>(seconds));
}

cWildlornGame::~cWildlornGame()
{
    // The event project is unloaded and the sound hook deleted here once sound lands.
}

Sim* cWildlornGame::CreateSimulation()
{
    return new WildlornSim(this);
}

bool cWildlornGame::DoGameSpecificInitialize()
{
    LogMessage(LOG_INFO, LOG_GAME, "cWildlornGame::DoGameSpecificInitialize()");
    // With sound, the event project "sound/wildlorn.fev" is loaded here.
    return true;
}
