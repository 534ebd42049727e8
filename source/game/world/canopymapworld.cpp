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
    EntityManager* entities = mSim.GetEntityManager();
    if (!entities)
        return nullptr;
    // The taken-in list first: asked for every grid point, it allocates nothing.
    if (const std::vector<Component*>* maps = entities->GetComponents<MapComponent>(); maps && !maps->empty())
        return static_cast<MapComponent*>(maps->front());
    const std::vector<MapComponent*> fresh = entities->GetComponentsWithNew<MapComponent>();
    return fresh.empty() ? nullptr : fresh.front();
}

bool CanopyMapWorld::HasMap()
{
    return FirstMap() != nullptr;
}

uint8_t CanopyMapWorld::GetTileTypeAt(const Vector3& point)
{
    const MapComponent* map = FirstMap();
    return map ? map->GetTileAtPoint(point) : Tile::kNone;
}
