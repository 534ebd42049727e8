#pragma once

// The store of every entity and component of one simulation: hands out
// GUIDs, runs the per-type passes in a fixed order of types, takes creations
// in and purges retirements at one point of the tick (the post-update), keeps
// the awake lists, and files world entities in a grid for sleep by distance,
// radius queries and picking.

#include "simlib/component.h"
#include "simlib/entity.h"
#include "simlib/factory.h"
#include "simlib/mathtypes.h"
#include "simlib/spatialpartition.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "util/pool.h"

#include <cstdint>
#include <memory>
#include <vector>

class SimHost;
class TagSet;

// True when a's cached position is nearer the point than b's.
bool CompareDistanceToPoint(const Vector3& point, const Entity* a, const Entity* b);

struct ComponentTypeList
{
    ComponentID mTypeId;
    std::vector<Component*> mAll;   // taken-in components, in order of intake
    std::vector<Component*> mAwake; // those whose entity is awake, unordered
    uint8_t mAwakeOnly = 1;         // the passes visit mAwake (1) or mAll (0)
};

class EntityManager
{
public:
    static constexpr uint32_t kFirstGUID = 100000;
    static constexpr uint32_t kEntityChunk = 100;
    static constexpr float kSleepRadius = 64.0f;
    static constexpr float kAwakeFactor = 1.2f;
    static constexpr float kSleepPassHalfSize = 96.0f;
    static constexpr float kPickHalfSize = 8.0f;

    explicit EntityManager(SimHost* sim);
    virtual ~EntityManager();
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;

    // Destroys every entity and component (no script callback), then GUIDs
    // restart at 100000.
    void Reset();
    void DestroyAllEntities();

    // Registration of the ordered type lists; the awake-only flag of the last
    // call for a type wins.
    void AddTypeToList(std::vector<ComponentTypeList*>& list, ComponentID id, uint8_t awakeOnly);
    void AddToAllList(ComponentID id) { AddTypeToList(mAllList, id, 0); }
    void AddToUpdateList(ComponentID id, uint8_t awakeOnly) { AddTypeToList(mUpdateList, id, awakeOnly); }
    void AddToPostUpdateList(ComponentID id, uint8_t awakeOnly) { AddTypeToList(mPostUpdateList, id, awakeOnly); }
    void AddToPausedUpdateList(ComponentID id, uint8_t awakeOnly) { AddTypeToList(mPausedUpdateList, id, awakeOnly); }
    Factory& GetFactory() { return mFactory; }

    // A new entity with the next GUID; findable at once, taken in at the
    // next post-update.
    Entity* CreateEntity();
    // The entity of a GUID (taken in or new), null when unknown or purged.
    Entity* GetEntityByGUID(uint32_t guid) const;
    // Queues the entity for removal at the next post-update (once).
    void RetireEntity(Entity* entity);
    // The first entity carrying the tag: awake ones, then all, then new ones.
    Entity* FindFirstEntityWithTag(const HashedString& tag) const;
    // Awake entities that are world-space and not asleep.
    uint32_t CountAwakeWorldEntities() const;
    // Debug drawing of the selected awake entities.
    void DebugRender();
    void SetUIRoot(Entity* entity) { mUIRootGUID = entity ? entity->GetGUID() : Entity::INVALID; }

    // The entity's component of T, made from T's pool when missing (null and
    // a logged "ptr" assertion when T has no pool).
    template <typename T>
    T* AddComponent(Entity* entity);
    // Every taken-in component of T (null when T has no list).
    template <typename T>
    const std::vector<Component*>* GetComponents() const;
    template <typename T>
    const std::vector<Component*>* GetAwakeComponents() const;
    // The one component of T, or null when there is not exactly one.
    template <typename T>
    T* GetSingleComponent() const;
    // Every component of T, taken in or still new: a script may add one and
    // use it before the next tick takes it in.
    template <typename T>
    std::vector<T*> GetComponentsWithNew() const;

    void AddToAwakeList(Component* component);
    void RemoveFromAwakeList(Component* component);
    // Moves the entity and its components into or out of the awake lists,
    // then Entity::SetSleeping.
    void SetEntitySleeping(Entity* entity, bool asleep);

    // Brings every waiting transform placement up to date (see
    // PlacementQueue); the passes and the queries do it first themselves.
    void SettlePlacements() { mPlacements->SettleAll(); }

    // Per-tick passes.
    void Update(float dt);
    void PostUpdate();

    // Sleep by distance and the spatial queries.
    bool IsOutsideActiveArea(const Entity* entity) const;
    void UpdateActiveArea();
    void OnEntityMoved(Entity* entity, const Vector3& newPosition, const Vector3& oldPosition);
    // World entities within radius of (x, y, z) passing the tag filters (each
    // may be null), nearest first.
    void FindEntities(float x, float y, float z, const TagSet* mustHaveAll, const TagSet* cannotHave,
                      const TagSet* mustHaveOneOf, float radius, std::vector<Entity*>& out) const;
    // The entity at a screen point (world flag 0: the UI tree), or null; out,
    // when given, receives the candidates.
    Entity* GetEntityAtScreenPoint(uint8_t worldFlag, float x, float y, std::vector<Entity*>* out);

    // Inspection.
    // Taken-in entities; while the purge walks, also those it has removed
    // but not yet swept out.
    const std::vector<Entity*>& GetEntities() const { return mEntities; }
    // Taken-in entities that are not yet removed.
    size_t CountEntities() const;
    const std::vector<Entity*>& GetNewEntities() const { return mNewEntities; }
    const std::vector<Entity*>& GetAwakeEntities() const { return mAwakeEntities; }
    size_t GetPurgeCount() const { return mPurgeList.size(); }
    const ComponentTypeList* GetTypeList(ComponentID id) const;
    const SpatialPartition& GetPartition() const { return *mPartition; }
    const Pool<Entity>& GetEntityPool() const { return mEntityPool; }
    uint32_t GetNextGUID() const { return mNextGUID; }
    uint32_t GetUIRootGUID() const { return mUIRootGUID; }
    SimHost* GetSim() const { return mSim; }

private:
    void ApplyPendingChanges();
    void PurgeRetired();
    void DetachPurgedChildren();
    void DestroyEntity(Entity* entity);
    bool IsPaused() const;
    void SleepVisit(Entity* entity);
    void MakeAwake(Entity* entity);
    void RemoveFromAwakeEntities(Entity* entity);
    void RunPass(const std::vector<ComponentTypeList*>& lists, int kind, float dt);
    // Finds or makes a type's list in a hash-sorted vector of owned lists.
    static ComponentTypeList* FindOrAddList(std::vector<ComponentTypeList*>& lists, ComponentID id);
    static ComponentTypeList* FindList(const std::vector<ComponentTypeList*>& lists, uint32_t hash);
    void TakeInComponent(Component* component);

    // First, so that it outlives every transform destroyed with the rest.
    std::unique_ptr<PlacementQueue> mPlacements = std::make_unique<PlacementQueue>();
    uint32_t mNextGUID = 0;
    SimHost* mSim;
    std::vector<ComponentTypeList*> mTypeLists; // owned, ascending by type hash
    std::vector<ComponentTypeList*> mAllList;
    std::vector<ComponentTypeList*> mUpdateList;
    std::vector<ComponentTypeList*> mPostUpdateList;
    std::vector<ComponentTypeList*> mPausedUpdateList;
    std::vector<Entity*> mEntities; // ascending by GUID
    std::vector<Entity*> mPurgeList;
    std::vector<Entity*> mNewEntities; // creation (GUID) order
    std::vector<Entity*> mAwakeEntities;
    std::vector<ComponentTypeList*> mNewComponents; // owned, ascending by type hash
    Factory mFactory;
    Pool<Entity> mEntityPool;
    std::unique_ptr<SpatialPartition> mPartition;
    uint32_t mUIRootGUID = Entity::INVALID;
    Vector3 mActiveAreaCentre{0.0f, 0.0f, 0.0f};
    std::vector<Component*> mPassScratch;
    // Places in mEntities and mNewEntities of the entities the purge walk has
    // removed, swept out when the walk ends.
    std::vector<size_t> mRemovedAt;
    std::vector<size_t> mRemovedNewAt;
    bool mPurging = false;
};

template <typename T>
T* EntityManager::AddComponent(Entity* entity)
{
    if (Component* existing = GetEntityComponent(entity, T::ComponentID()))
        return static_cast<T*>(existing);
    Component* component = mFactory.Create(T::ComponentID());
    if (!component)
    {
        AssertFailed("ptr", __LINE__, __FILE__);
        return nullptr;
    }
    AttachComponent(entity, component);
    FindOrAddList(mNewComponents, T::ComponentID())->mAll.push_back(component);
    return static_cast<T*>(component);
}

template <typename T>
const std::vector<Component*>* EntityManager::GetComponents() const
{
    const ComponentTypeList* list = FindList(mTypeLists, T::ComponentID().GetHash());
    return list ? &list->mAll : nullptr;
}

template <typename T>
std::vector<T*> EntityManager::GetComponentsWithNew() const
{
    std::vector<T*> out;
    for (const ComponentTypeList* list :
         {FindList(mTypeLists, T::ComponentID().GetHash()), FindList(mNewComponents, T::ComponentID().GetHash())})
        if (list)
            for (Component* component : list->mAll)
                out.push_back(static_cast<T*>(component));
    return out;
}

template <typename T>
const std::vector<Component*>* EntityManager::GetAwakeComponents() const
{
    const ComponentTypeList* list = FindList(mTypeLists, T::ComponentID().GetHash());
    return list ? &list->mAwake : nullptr;
}

template <typename T>
T* EntityManager::GetSingleComponent() const
{
    const std::vector<Component*>* cmps = GetComponents<T>();
    return (cmps && cmps->size() == 1) ? static_cast<T*>(cmps->front()) : nullptr;
}
