#include "simlib/entitymanager.h"

#include "simlib/simhost.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace
{
bool ListHashLess(const ComponentTypeList* list, uint32_t hash)
{
    return list->mTypeId.GetHash() < hash;
}

bool GUIDLess(const Entity* entity, uint32_t guid)
{
    return entity->GetGUID() < guid;
}

Entity* FindByGUID(const std::vector<Entity*>& entities, uint32_t guid)
{
    auto it = std::lower_bound(entities.begin(), entities.end(), guid, GUIDLess);
    return (it != entities.end() && (*it)->GetGUID() == guid) ? *it : nullptr;
}

// The entity's place in a GUID-sorted vector, or false when it is not there.
bool FindPosition(const std::vector<Entity*>& entities, const Entity* entity, size_t& at)
{
    auto it = std::lower_bound(entities.begin(), entities.end(), entity->GetGUID(), GUIDLess);
    if (it == entities.end() || *it != entity)
        return false;
    at = static_cast<size_t>(it - entities.begin());
    return true;
}

// Removes the entries at the given distinct positions keeping the order of
// the rest: one pass from the first position, however many go.
void EraseAt(std::vector<Entity*>& entities, std::vector<size_t>& positions)
{
    if (positions.empty())
        return;
    std::sort(positions.begin(), positions.end());
    size_t out = positions.front();
    size_t next = 0;
    for (size_t i = out; i < entities.size(); ++i)
    {
        if (next < positions.size() && positions[next] == i)
        {
            ++next;
            continue;
        }
        entities[out++] = entities[i];
    }
    entities.resize(out);
    positions.clear();
}

enum PurgeState : uint8_t
{
    PURGE_NONE,
    PURGE_RETIRED,
    PURGE_REMOVED,
};

enum PassKind
{
    PASS_UPDATE,
    PASS_POST_UPDATE,
    PASS_PAUSED_UPDATE,
};
} // namespace

EntityManager::EntityManager(SimHost* sim)
    : mSim(sim), mEntityPool(kEntityChunk), mPartition(std::make_unique<SpatialPartition>(16.0f))
{
}

EntityManager::~EntityManager()
{
    mPartition.reset();
    DestroyAllEntities();
    for (ComponentTypeList* list : mTypeLists)
        delete list;
    for (ComponentTypeList* list : mNewComponents)
        delete list;
    mTypeLists.clear();
    mNewComponents.clear();
    // The entity pool and the factory go with the members; their pools
    // check that nothing is left in use.
}

void EntityManager::Reset()
{
    DestroyAllEntities();
    mNextGUID = kFirstGUID;
}

void EntityManager::DestroyAllEntities()
{
    // Components first: their destructors may still reach their entity and
    // its scene nodes.
    for (ComponentTypeList* record : mNewComponents)
    {
        for (Component* component : record->mAll)
            mFactory.Destroy(component);
        record->mAll.clear();
    }
    // Every type list, not only the registered ones: a component of a type
    // registered in no list still has a list made at its intake.
    for (ComponentTypeList* list : mTypeLists)
    {
        for (Component* component : list->mAll)
            mFactory.Destroy(component);
        list->mAll.clear();
        list->mAwake.clear();
    }
    for (Entity* entity : mEntities)
        DestroyEntity(entity);
    for (Entity* entity : mNewEntities)
        DestroyEntity(entity);
    mEntities.clear();
    mNewEntities.clear();
    // A reset requested while retirements are queued: those entities were
    // destroyed above with all the others.
    if (VREFUSE(mPurgeList.empty()))
        mPurgeList.clear();
    mRemovedAt.clear();
    mRemovedNewAt.clear();
    mAwakeEntities.clear();
    if (mPartition)
        mPartition = std::make_unique<SpatialPartition>(16.0f);
}

void EntityManager::DestroyEntity(Entity* entity)
{
    if (mPartition)
        mPartition->Remove(entity);
    mEntityPool.Free(entity);
}

ComponentTypeList* EntityManager::FindList(const std::vector<ComponentTypeList*>& lists, uint32_t hash)
{
    auto it = std::lower_bound(lists.begin(), lists.end(), hash, ListHashLess);
    return (it != lists.end() && (*it)->mTypeId.GetHash() == hash) ? *it : nullptr;
}

ComponentTypeList* EntityManager::FindOrAddList(std::vector<ComponentTypeList*>& lists, ComponentID id)
{
    auto it = std::lower_bound(lists.begin(), lists.end(), id.GetHash(), ListHashLess);
    if (it != lists.end() && (*it)->mTypeId.GetHash() == id.GetHash())
        return *it;
    ComponentTypeList* list = new ComponentTypeList{id, {}, {}, 1};
    lists.insert(it, list);
    return list;
}

const ComponentTypeList* EntityManager::GetTypeList(ComponentID id) const
{
    return FindList(mTypeLists, id.GetHash());
}

void EntityManager::AddTypeToList(std::vector<ComponentTypeList*>& list, ComponentID id, uint8_t awakeOnly)
{
    ComponentTypeList* typeList = FindOrAddList(mTypeLists, id);
    typeList->mAwakeOnly = awakeOnly;
    list.push_back(typeList);
}

Entity* EntityManager::CreateEntity()
{
    Entity* entity = mEntityPool.Alloc();
    const uint32_t guid = mNextGUID++;
    entity->AttachToSim(mSim, guid);
    entity->mPlacements = mPlacements.get();
    mNewEntities.push_back(entity);
    return entity;
}

Entity* EntityManager::GetEntityByGUID(uint32_t guid) const
{
    Entity* entity = FindByGUID(mEntities, guid);
    if (!entity)
        entity = FindByGUID(mNewEntities, guid);
    // One whose removal was announced is gone, though the purge has not yet
    // swept it out of the vectors.
    return (entity && entity->mPurgeState != PURGE_REMOVED) ? entity : nullptr;
}

size_t EntityManager::CountEntities() const
{
    return mEntities.size() - mRemovedAt.size();
}

void EntityManager::RetireEntity(Entity* entity)
{
    if (entity->mPurgeState != PURGE_NONE)
        return;
    entity->mPurgeState = PURGE_RETIRED;
    mPurgeList.push_back(entity);
}

Entity* EntityManager::FindFirstEntityWithTag(const HashedString& tag) const
{
    for (Entity* entity : mAwakeEntities)
        if (entity->GetTags().HasTag(tag.GetHash()))
            return entity;
    for (const std::vector<Entity*>* entities : {&mEntities, &mNewEntities})
        for (Entity* entity : *entities)
            if (entity->mPurgeState != PURGE_REMOVED && entity->GetTags().HasTag(tag.GetHash()))
                return entity;
    return nullptr;
}

uint32_t EntityManager::CountAwakeWorldEntities() const
{
    uint32_t count = 0;
    for (const Entity* entity : mAwakeEntities)
        if (entity->IsWorldSpace() && !entity->IsSleeping())
            ++count;
    return count;
}

void EntityManager::DebugRender()
{
    // Over a copy: a component's debug drawing may call scripts.
    const std::vector<Entity*> awake = mAwakeEntities;
    for (Entity* entity : awake)
        if (entity->IsSelected())
            entity->DebugRender();
}

void EntityManager::AddToAwakeList(Component* component)
{
    if (component->mInAwakeList)
        return;
    if (!component->mAwakeList)
        component->mAwakeList = &FindOrAddList(mTypeLists, component->GetTypeId())->mAwake;
    component->mAwakeIndex = static_cast<uint32_t>(component->mAwakeList->size());
    component->mAwakeList->push_back(component);
    component->mInAwakeList = 1;
}

void EntityManager::RemoveFromAwakeList(Component* component)
{
    if (!component->mInAwakeList)
        return;
    // Each member knows its place, so no search: the last entry takes it.
    std::vector<Component*>& list = *component->mAwakeList;
    const uint32_t index = component->mAwakeIndex;
    auto cmp_it = (index < list.size() && list[index] == component) ? list.begin() + index : list.end();
    VASSERT(cmp_it != component->mAwakeList->end());
    Component* last = list.back();
    *cmp_it = last;
    last->mAwakeIndex = index;
    list.pop_back();
    component->mInAwakeList = 0;
}

void EntityManager::RemoveFromAwakeEntities(Entity* entity)
{
    const uint32_t index = entity->mAwakeIndex;
    if (index == Entity::INVALID)
        return;
    Entity* last = mAwakeEntities.back();
    mAwakeEntities[index] = last;
    last->mAwakeIndex = index;
    mAwakeEntities.pop_back();
    entity->mAwakeIndex = Entity::INVALID;
    for (Component* component : entity->GetComponents())
        RemoveFromAwakeList(component);
}

void EntityManager::MakeAwake(Entity* entity)
{
    if (entity->mAwakeIndex != Entity::INVALID)
        return;
    entity->mAwakeIndex = static_cast<uint32_t>(mAwakeEntities.size());
    mAwakeEntities.push_back(entity);
    for (Component* component : entity->GetComponents())
        AddToAwakeList(component);
}

void EntityManager::SetEntitySleeping(Entity* entity, bool asleep)
{
    if (asleep)
        RemoveFromAwakeEntities(entity);
    else
        MakeAwake(entity);
    entity->SetSleeping(asleep);
}

bool EntityManager::IsPaused() const
{
    const uint32_t state = mSim ? mSim->GetGameState() : 0;
    return state == 1 || state == 2;
}

void EntityManager::RunPass(const std::vector<ComponentTypeList*>& lists, int kind, float dt)
{
    for (ComponentTypeList* list : lists)
    {
        // Callbacks may wake or put to sleep entities whose components sit in
        // the list being walked, so walk a snapshot and skip members that
        // fell asleep meanwhile. Nothing is destroyed outside the purge, so
        // every pointer of the snapshot stays alive.
        const bool awakeOnly = list->mAwakeOnly != 0;
        mPassScratch.assign(awakeOnly ? list->mAwake.begin() : list->mAll.begin(),
                            awakeOnly ? list->mAwake.end() : list->mAll.end());
        std::vector<Component*> snapshot;
        snapshot.swap(mPassScratch);
        for (Component* component : snapshot)
        {
            if (awakeOnly && !component->mInAwakeList)
                continue;
            switch (kind)
            {
            case PASS_UPDATE:
                component->Update(dt);
                break;
            case PASS_PAUSED_UPDATE:
                component->PausedUpdate(dt);
                break;
            default:
                component->PostUpdate();
                if (awakeOnly)
                    VASSERT(!component->GetEntity()->IsSleeping());
                break;
            }
        }
        // Hand the buffer back so the next pass reuses its capacity.
        snapshot.swap(mPassScratch);
    }
}

void EntityManager::Update(float dt)
{
    mPlacements->SettleAll();
    if (IsPaused())
        RunPass(mPausedUpdateList, PASS_PAUSED_UPDATE, dt);
    else
        RunPass(mUpdateList, PASS_UPDATE, dt);
}

void EntityManager::PostUpdate()
{
    mPlacements->SettleAll();
    ApplyPendingChanges();
    if (!IsPaused())
        RunPass(mPostUpdateList, PASS_POST_UPDATE, 0.0f);
    UpdateActiveArea();
}

void EntityManager::TakeInComponent(Component* component)
{
    ComponentTypeList* list = FindOrAddList(mTypeLists, component->GetTypeId());
    list->mAll.push_back(component);
}

void EntityManager::ApplyPendingChanges()
{
    // Intake. The walk re-reads the length: entities that the sleep callbacks
    // create are taken in too.
    const Vector3 centre = mSim ? mSim->GetActiveAreaCentre() : Vector3{0.0f, 0.0f, 0.0f};
    size_t takenIn = 0;
    for (; takenIn < mNewEntities.size(); ++takenIn)
    {
        Entity* entity = mNewEntities[takenIn];
        if (!entity->IsWorldSpace())
            continue;
        const Vector3& p = entity->GetPosition();
        mPartition->Update(entity, p.x, p.z);
        bool asleep = false;
        if (entity->CanSleep())
        {
            const float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
            asleep = dx * dx + dy * dy + dz * dz > kSleepRadius * kSleepRadius;
        }
        SetEntitySleeping(entity, asleep);
    }
    // Every entity taken in here gets OnInitialized, also those the callbacks
    // above created: an entity that missed it would never be initialised.
    std::vector<Entity*> intake(mNewEntities.begin(), mNewEntities.begin() + takenIn);
    mEntities.insert(mEntities.end(), intake.begin(), intake.end());
    mNewEntities.erase(mNewEntities.begin(), mNewEntities.begin() + takenIn);

    for (ComponentTypeList* record : mNewComponents)
    {
        if (record->mAll.empty())
            continue;
        ComponentTypeList* list = FindOrAddList(mTypeLists, record->mTypeId);
        list->mAll.insert(list->mAll.end(), record->mAll.begin(), record->mAll.end());
        for (Component* component : record->mAll)
        {
            Entity* owner = component->GetEntity();
            if (owner && !owner->IsSleeping())
                AddToAwakeList(component);
        }
        record->mAll.clear();
    }

    for (Entity* entity : intake)
        entity->OnInitialized();

    PurgeRetired();
}

void EntityManager::PurgeRetired()
{
    if (mPurgeList.empty() || mPurging)
        return;
    mPurging = true;
    // The script's OnRemoveEntity may retire more entities; they are appended
    // to the list and purged in this same walk.
    for (size_t i = 0; i < mPurgeList.size(); ++i)
    {
        Entity* entity = mPurgeList[i];
        RemoveFromAwakeEntities(entity);
        for (Component* component : entity->GetComponents())
            RemoveFromAwakeList(component);
        mPartition->Remove(entity);
        if (mSim)
            mSim->OnRemoveEntity(entity->GetGUID());
        // From here on lookups no longer see it; the vectors lose all such
        // entities in one sweep after the walk (the callbacks only append to
        // them, so the positions hold). An entity created by a callback of
        // this walk and retired at once is still new.
        entity->mPurgeState = PURGE_REMOVED;
        size_t at = 0;
        if (FindPosition(mEntities, entity, at))
            mRemovedAt.push_back(at);
        else if (FindPosition(mNewEntities, entity, at))
            mRemovedNewAt.push_back(at);
    }
    EraseAt(mEntities, mRemovedAt);
    EraseAt(mNewEntities, mRemovedNewAt);

    // The callbacks are over: nothing can reach these entities by GUID any
    // more. Undo whatever the callbacks did to them (woken, refiled, given new
    // components), then take every component they own out of the lists of
    // their types, one order-keeping sweep per type, and destroy it. Owners
    // are matched rather than the entities' own vectors, so a component that
    // was replaced in its slot by another of its type goes too.
    auto isPurged = [](const Component* c) { return c->GetEntity() && c->GetEntity()->mPurgeState == PURGE_REMOVED; };
    std::vector<uint32_t> types;
    std::vector<Component*> doomed;
    for (Entity* entity : mPurgeList)
    {
        RemoveFromAwakeEntities(entity);
        mPartition->Remove(entity);
        for (Component* component : entity->GetComponents())
        {
            types.push_back(component->GetTypeId().GetHash());
            doomed.push_back(component);
        }
    }
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    for (uint32_t hash : types)
    {
        for (ComponentTypeList* list : {FindList(mTypeLists, hash), FindList(mNewComponents, hash)})
        {
            if (!list)
                continue;
            auto keep = std::stable_partition(list->mAll.begin(), list->mAll.end(),
                                              [&](const Component* c) { return !isPurged(c); });
            doomed.insert(doomed.end(), keep, list->mAll.end());
            list->mAll.erase(keep, list->mAll.end());
        }
    }
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    for (Component* component : doomed)
    {
        RemoveFromAwakeList(component);
        mFactory.Destroy(component);
    }
    DetachPurgedChildren();
    for (Entity* entity : mPurgeList)
        mEntityPool.Free(entity);
    mPurgeList.clear();
    mPurging = false;
}

void EntityManager::DetachPurgedChildren()
{
    // Entities are destroyed in list order. One whose parent stays, or goes
    // later, would erase itself from the parent's children on its own, which
    // costs a wide parent the square of its children: take all of them out
    // first, one order-keeping sweep per parent. A parent that goes first
    // hands its children to the roots itself, so those are left alone.
    std::vector<std::pair<const Entity*, size_t>> places;
    places.reserve(mPurgeList.size());
    for (size_t i = 0; i < mPurgeList.size(); ++i)
        places.emplace_back(mPurgeList[i], i);
    std::sort(places.begin(), places.end());
    auto placeOf = [&places](const Entity* entity) {
        auto it = std::lower_bound(places.begin(), places.end(), std::make_pair(entity, size_t(0)));
        return (it != places.end() && it->first == entity) ? it->second : SIZE_MAX;
    };
    std::vector<Entity*> parents;
    for (size_t i = 0; i < mPurgeList.size(); ++i)
    {
        Entity* entity = mPurgeList[i];
        Entity* parent = entity->mParent;
        if (parent && placeOf(parent) > i)
        {
            entity->mParent = nullptr;
            parents.push_back(parent);
        }
    }
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (Entity* parent : parents)
    {
        std::vector<Entity*>& children = parent->mChildren;
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [parent](const Entity* child) { return child->mParent != parent; }),
                       children.end());
    }
}
