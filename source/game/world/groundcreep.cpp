/*
 * Grows creep over the map at a fixed interval and passes the changes to the render layer. Update
 * gathers time and calls Step, which makes sure the field exists, copies the spawners into plain
 * records, lets the CreepField work on them, writes their trigger flags back and rebuilds the
 * dirty cells. Initialisation may fail while no Map has a grid, so Step tries it again each time.
 * Text loaded before then waits in mPending.
 */
#include "game/world/groundcreep.h"

#include "game/components/componentcontext.h"
#include "game/world/mapcomponent.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

#include <cmath>

::ComponentID GroundCreepEntity::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("groundcreepentity");
    return id;
}

::ComponentID GroundCreep::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("groundcreep");
    return id;
}

// Stricter than the FirstMap that Initialise uses: with two Maps the field is still created, but
// Step refuses to run.
MapComponent* GroundCreep::OnlyMap() const
{
    EntityManager* entities = Entities();
    if (!entities)
        return nullptr;
    const std::vector<MapComponent*> maps = entities->GetComponentsWithNew<MapComponent>();
    return maps.size() == 1 ? maps.front() : nullptr;
}

// The caller's flag is the memory: messages that share a flag silence each other after the first.
void GroundCreep::LogOnce(bool& flag, const char* text)
{
    if (!flag)
        LogMessage(LOG_ERROR, LOG_GAME, "GroundCreep: %s", text);
    flag = true;
}

void GroundCreep::OnInitialized()
{
    Initialise();
}

bool GroundCreep::Initialise()
{
    // Makes repeated calls cheap and keeps a later one from resetting a field already in use.
    if (mField.HasGrid())
        return true;
    MapComponent* map = FirstMap();
    const TileGrid* grid = map ? map->GetTileGrid() : nullptr;
    if (!grid)
        return false;
    LinkLayerManager();
    if (!mField.Init(grid->Width(), grid->Height()))
        return false;
    // The text can be read only now that the field has its size. It is then dropped, so it is
    // applied once.
    if (!mPending.empty())
    {
        mField.SetFromString(mPending);
        mPending.clear();
    }
    return true;
}

void GroundCreep::SetFromString(const std::string& text)
{
    // A second text given before initialisation replaces the first.
    if (!mField.HasGrid())
        mPending = text;
    else
        mField.SetFromString(text);
}

// Distance alone decides: a spawner's triggered, disabled and awake states are not looked at.
std::vector<GroundCreepEntity*> GroundCreep::GetTriggeredCreepSpawners(const Vector3& point) const
{
    std::vector<GroundCreepEntity*> out;
    EntityManager* entities = Entities();
    if (!entities)
        return out;
    for (GroundCreepEntity* spawner : entities->GetComponentsWithNew<GroundCreepEntity>())
    {
        const Vector3 p = EntityPosition(spawner->GetEntity());
        const float dx = p.x - point.x, dy = p.y - point.y, dz = p.z - point.z;
        // Radius 3 gives a reach of 5, so a spawner offset by (3, 0, 4) is just included. A radius
        // below -2 makes the reach negative and matches nothing.
        const float reach = spawner->mRadius + kTriggerMargin;
        if (reach >= 0.0f && std::sqrt(dx * dx + dy * dy + dz * dz) <= reach)
            out.push_back(spawner);
    }
    return out;
}

// Only sends events; it does not set mTriggered, so by itself it seeds no creep.
void GroundCreep::TriggerCreepSpawners(const Vector3& point)
{
    SimHost* sim = GetComponentHost(*this);
    if (!sim)
        return;
    // The guids first: a script's answer to the event may add or remove spawners.
    std::vector<uint32_t> guids;
    for (GroundCreepEntity* spawner : GetTriggeredCreepSpawners(point))
        if (spawner->GetEntity())
            guids.push_back(spawner->GetEntity()->GetGUID());
    for (uint32_t guid : guids)
        sim->PushEntityEvent(kActivateEvent, guid);
}

void GroundCreep::Update(float dt)
{
    PROFILE_SCOPE("GroundCreep");
    mUpdateTimer += dt;
    // Strictly greater: with an interval of 1 and updates of 0.4, the step comes at 1.2. The timer
    // then restarts from 0, not 0.2, so one update never runs more than one step.
    if (!(mUpdateTimer > mUpdateInterval))
        return;
    mUpdateTimer = 0.0f;
    Step();
}

void GroundCreep::Step()
{
    if (!Initialise())
    {
        LogOnce(mLoggedNoMap, "no Map with a grid in the world: creep does not step");
        return;
    }
    if (mRenderLayers.size() != 1)
    {
        LogOnce(mLoggedLayers, "mRenderLayers.size() == 1 failed: creep does not step");
        return;
    }
    MapComponent* map = OnlyMap();
    if (!map || !map->GetTileGrid())
    {
        LogOnce(mLoggedNoMap, "cmps != NULL && cmps->size() == 1 failed: creep does not step");
        return;
    }
    // Not null here, since OnlyMap found a Map through the same manager.
    EntityManager* entities = Entities();

    // The spawners as the step sees them; the awake ones are those in their
    // type's awake list.
    mSpawners.clear();
    // Refilled on each step, because a component may be gone by the next one; the pointers must
    // not be used between steps.
    mSpawnerComponents.clear();
    {
        PROFILE_SCOPE("spawners");
        for (GroundCreepEntity* spawner : entities->GetComponentsWithNew<GroundCreepEntity>())
        {
            CreepSpawner s;
            s.mPosition = EntityPosition(spawner->GetEntity());
            s.mRadius = spawner->mRadius;
            s.mTriggered = spawner->mTriggered != 0;
            s.mDisabled = spawner->mDisabled != 0;
            s.mAwake = spawner->IsInAwakeList();
            mSpawners.push_back(s);
            mSpawnerComponents.push_back(spawner);
        }
    }
    {
        PROFILE_SCOPE("TileUpdate");
        mField.Step(PlayerPosition(), *map->GetTileGrid(), map->GetImpassableType(), mSpawners);
    }
    // The two lists match by index, so the field must keep the order and length of mSpawners. Only
    // the trigger flag is copied back.
    for (size_t k = 0; k < mSpawners.size(); ++k)
        mSpawnerComponents[k]->mTriggered = mSpawners[k].mTriggered ? 1 : 0;

    MapLayerRenderData* layer = FirstLayer();
    if (!layer)
        return;
    // One flag per cell, row by row: with 5 cells per row, cell (2, 1) is flag 7. RebuildCell is
    // given the cell's first tile, hence the factor kCellTiles.
    const std::vector<uint8_t>& dirty = mField.DirtyCells();
    for (uint32_t cy = 0; cy < mField.CellRows(); ++cy)
        for (uint32_t cx = 0; cx < mField.CellsPerRow(); ++cx)
            if (dirty[size_t(cy) * mField.CellsPerRow() + cx])
                layer->RebuildCell(int32_t(cx * CreepField::kCellTiles), int32_t(cy * CreepField::kCellTiles),
                                   mField.Grid(), nullptr);
}
