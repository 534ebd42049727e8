/*
 * Answers the canopy renderer from the simulation, looking up the first Map anew on each call so
 * that no pointer to a Map is kept.
 */
#include "game/world/canopymapworld.h"

#include "game/world/mapcomponent.h"
#include "maplib/tilegrid.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"

bool CanopyMapWorld::GetScreenCentreGround(Vector3& out)
{
    float width = 0.0f, height = 0.0f;
    mSim.GetScreenSize(width, height);
    return mSim.ScreenToGround(width * 0.5f, height * 0.5f, out);
}

MapComponent* CanopyMapWorld::FirstMap() const
{
    const EntityManager* entities = mSim.GetEntityManager();
    return entities ? MapComponent::FirstOf(*entities) : nullptr;
}

bool CanopyMapWorld::HasMap()
{
    return FirstMap() != nullptr;
}

uint8_t CanopyMapWorld::GetTileTypeAt(const Vector3& point)
{
    const MapComponent* map = FirstMap();
    // Without an entity manager or a Map the answer is Tile::kNone.
    return map ? map->GetTileAtPoint(point) : Tile::kNone;
}
