/*
 * Finds Map components through the simulation's entity manager, handing out a GUID that FindMap
 * turns back into a component, with zero or null when a step of the lookup fails.
 */
#include "game/world/maplightworld.h"

#include "game/world/mapcomponent.h"
#include "gamelib/game.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"

uint32_t MapLightWorld::FindMaps(uint32_t& entity)
{
    Sim* sim = mGame.GetSimulation();
    EntityManager* entities = sim ? sim->GetEntityManager() : nullptr;
    if (!entities)
        return 0;
    const std::vector<MapComponent*> maps = entities->GetComponentsWithNew<MapComponent>();
    // Written only for exactly one map; with none or several the caller's value stays as it was.
    if (maps.size() == 1 && maps.front()->GetEntity())
        entity = maps.front()->GetEntity()->GetGUID();
    return static_cast<uint32_t>(maps.size());
}

LightBufferMap* MapLightWorld::FindMap(uint32_t entity)
{
    Sim* sim = mGame.GetSimulation();
    EntityManager* entities = sim ? sim->GetEntityManager() : nullptr;
    Entity* owner = entities ? entities->GetEntityByGUID(entity) : nullptr;
    return owner ? owner->GetComponent<MapComponent>() : nullptr;
}
