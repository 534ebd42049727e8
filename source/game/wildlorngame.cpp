/*
 * Builds the product's simulation and map light world on request, and holds the sound project and
 * sound hook for as long as the game object lives.
 */
#include "game/wildlorngame.h"

#include "game/wildlornsim.h"
#include "game/world/maplightworld.h"
#include "soundlib/soundhook.h"
#include "soundlib/soundsystem.h"
#include "systemlib/logger.h"
#include "systemlib/random.h"

#include <ctime>

cWildlornGame::cWildlornGame(const EngineServices& services) : cGame(services)
{
    std::tm epoch = {};
    epoch.tm_year = 2014 - 1900;
    epoch.tm_mon = 0;
    epoch.tm_mday = 1;
    // -1 lets mktime work out daylight saving itself for this local date; a 0 or 1 would force an
    // answer.
    epoch.tm_isdst = -1;
    const double seconds = std::difftime(std::time(nullptr), std::mktime(&epoch));
    VornSrand(static_cast<uint32_t>(seconds));
}

cWildlornGame::~cWildlornGame()
{
    if (mSoundProject)
        GetServices().sound->UnloadProject(mSoundProject);
    mSoundHook.reset();
}

Sim* cWildlornGame::CreateSimulation()
{
    return new WildlornSim(*this);
}

LightMapWorld* cWildlornGame::GetLightMapWorld()
{
    // Made on the first request and kept, so later callers get the same object, which this class
    // goes on owning.
    if (!mMapLightWorld)
        mMapLightWorld = std::make_unique<MapLightWorld>(*this);
    return mMapLightWorld.get();
}

bool cWildlornGame::DoGameSpecificInitialize()
{
    LogMessage(LOG_INFO, LOG_GAME, "cWildlornGame::DoGameSpecificInitialize()");
    mSoundHook = std::make_unique<SoundHook>(this);
    // No project without an event system: the null sound system answers null.
    mSoundProject = GetServices().sound->LoadProject("sound/wildlorn.fev");
    return true;
}
