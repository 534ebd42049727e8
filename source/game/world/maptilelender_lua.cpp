/*
 * Lets WorldSim borrow a live Map's tile grid without holding a pointer to it. Lend reduces the
 * script's argument, a Map object or a grid pointer, to the GUID of the owning entity. The
 * function it hands back resolves that GUID at each call and gives null once the entity or its Map
 * is gone.
 */
#include "game/world/maptilelender_lua.h"

#include "game/world/map_lua.h"
#include "game/world/mapcomponent.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"
#include "worldgenlib/worldsimactual_lua.h"

namespace
{
class MapTileLender : public TileMapLender
{
public:
    explicit MapTileLender(SimHost& sim) : mSim(sim) {}

    // Returns false and leaves `lent` untouched when the argument names no Map that has an entity.
    bool Lend(lua_State* L, int index, std::function<TileGrid*()>& lent) override
    {
        uint32_t guid = Entity::INVALID;
        if (MapLuaProxy* proxy = LuaBinding<MapLuaProxy>::Test(L, index))
        {
            if (MapComponent* map = proxy->Resolve<MapComponent>(L); map && map->GetEntity())
                guid = map->GetEntity()->GetGUID();
        }
        else if (lua_islightuserdata(L, index) && lua_touserdata(L, index))
        {
            // Only a pointer that is a live Map's grid names a map.
            const void* pointer = lua_touserdata(L, index);
            // The script's pointer is only compared with the grids of live Maps, not dereferenced,
            // so a stale one simply fails to match.
            for (MapComponent* map : mSim.GetEntityManager()->GetComponentsWithNew<MapComponent>())
                if (map->GetTileGrid() == pointer && map->GetEntity())
                    guid = map->GetEntity()->GetGUID();
        }
        if (guid == Entity::INVALID)
            return false;
        // Found again at every use: the grid goes with its Map (and a new
        // size replaces it).
        SimHost* sim = &mSim;
        // Captures the host pointer and the GUID by value, not the lender, so the function depends
        // on the host's lifetime alone.
        lent = [sim, guid]() -> TileGrid* {
            Entity* entity = sim->GetEntityManager()->GetEntityByGUID(guid);
            Component* component = entity ? GetEntityComponent(entity, MapComponent::ComponentID()) : nullptr;
            return component ? static_cast<MapComponent*>(component)->GetTileGrid() : nullptr;
        };
        return true;
    }

private:
    SimHost& mSim;
};
} // namespace

void LendMapsToWorldSim(lua_State* L, SimHost& sim)
{
    SetWorldSimTileMapLender(L, std::make_unique<MapTileLender>(sim));
}
