#pragma once

// An object of the simulated world: a GUID, a name, tags, a place in a
// parent/child tree, optional world and UI scene nodes, and at most one
// component per type. Entities are made, stored and destroyed by the
// EntityManager; their components belong to the manager's pools.

#include "simlib/component.h"
#include "simlib/mathtypes.h"
#include "simlib/placementqueue.h"
#include "systemlib/hashedstring.h"
#include "util/TagSet.h"

#include <cstdint>
#include <string>
#include <vector>

class SceneNode;
class StringBuilder;
class SimHost;

class Entity
{
public:
    static constexpr uint32_t INVALID = 0xFFFFFFFFu;

    Entity() = default;
    // Unlinks parent and children (children's nodes go to the game's roots)
    // and deletes the scene nodes. Components are not touched.
    virtual ~Entity();
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // Gives the entity its simulation and GUID, once.
    void AttachToSim(SimHost* sim, uint32_t guid);
    void SetPrefabName(const std::string& name);

    // The component of the type, or null.
    Component* GetComponent(ComponentID id) const;
    template <typename T>
    T* GetComponent() const
    {
        return static_cast<T*>(GetComponent(T::ComponentID()));
    }
    // Attaches a component (its OnAddedToEntity runs first); a component of
    // the same type already present is replaced in its slot, not destroyed.
    void AddComponent(Component* component);
    const std::vector<Component*>& GetComponents() const { return mComponents; }
    void CallPrefabConstructionComplete();
    // OnInitialized on every component, then marks the entity initialised.
    void OnInitialized();

    // Reparents the entity and its scene nodes (null: a root under the game's
    // roots) and tells every component. Refuses, logging, a parent that is
    // the entity itself or one of its descendants; answers whether it moved.
    bool SetParent(Entity* parent);
    Entity* GetParent() const { return mParent; }
    // Appends the child; false when it is already a child.
    bool AddChild(Entity* child);
    // Erases the child keeping the order; false when absent.
    bool RemoveChild(Entity* child);
    const std::vector<Entity*>& GetChildren() const { return mChildren; }
    // Whether other is this entity or below it.
    bool IsAncestorOf(const Entity* other) const;

    // Make the world or UI scene node once (no effect when it exists).
    void CreateWorldNode();
    void CreateUINode();
    SceneNode* GetWorldNode() const { return mWorldNode; }
    SceneNode* GetUINode() const { return mUINode; }

    void SetVisible(bool visible);
    // Visible itself and every ancestor visible.
    bool IsVisible() const;
    // The world node's extents, when there is a world node.
    void SetAABB(float width, float height);

    // Installs the transform hook and copies its flags and world position.
    void SetTransform(ITransform* transform);
    ITransform* GetTransform() const { return mTransform; }
    // Copies the transform's world position into the cached position.
    void UpdateCachedPosition();
    Matrix4 GetLocalMatrix() const;
    Matrix4 GetLocalInverseMatrix() const;
    Matrix4 GetWorldMatrix() const;
    Matrix4 GetWorldInverseMatrix() const;

    void SetPickable(IPickable* pickable) { mPickable = pickable; }
    IPickable* GetPickable() const { return mPickable; }
    // The pickable's bounds, or the empty box.
    void GetAABB(AABB& out) const;
    bool HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint) const;
    // The same within a world pick of that view.
    bool HitTestInView(uint8_t worldFlag, float x, float y, const PickView& view, Vector3& hitPoint) const;
    // FLT_MAX without a pickable.
    float GetPickDepth() const;
    // The entity of this subtree hit at a screen point, latest child first.
    Entity* PickUI(float x, float y);

    // Falls asleep or wakes, telling the nodes, components and scripts. Only
    // the entity manager calls it.
    void SetSleeping(bool asleep);
    bool IsSleeping() const { return mAsleep != 0; }
    void PushEvent(const char* event);
    // Retires this entity and its whole subtree.
    void Retire();

    void GetDebugString(StringBuilder& out) const;
    void DebugRender();

    uint32_t GetGUID() const { return mGUID; }
    SimHost* GetSim() const { return mSim; }
    uint32_t GetAttachStep() const { return mAttachStep; }
    const std::string& GetName() const { return mName; }
    void SetName(const std::string& name) { mName = name; }
    const std::string& GetPrefabName() const { return mPrefabName; }
    const HashedString& GetPrefab() const { return mPrefab; }
    TagSet& GetTags() { return mTags; }
    const TagSet& GetTags() const { return mTags; }
    bool IsInitialized() const { return mInitialized != 0; }
    bool CanSleep() const { return mCanSleep != 0; }
    void SetCanSleep(bool canSleep) { mCanSleep = canSleep; }
    bool IsClickable() const { return mClickable != 0; }
    void SetClickable(bool clickable) { mClickable = clickable; }
    bool IsSelected() const { return mSelected != 0; }
    void SetSelected(bool selected) { mSelected = selected; }
    bool IsVisibleFlag() const { return mVisible != 0; }
    bool IsWorldSpace() const { return mIsWorldSpace != 0; }
    bool IsScreenSpace() const { return mIsScreenSpace != 0; }
    // The world position, brought up to date first when placements wait.
    const Vector3& GetPosition() const
    {
        if (mPlacements && !mPlacements->IsEmpty())
            SettlePlacement();
        return mPosition;
    }
    // Brings every waiting placement of the simulation up to date (inside a
    // settle: this entity's own).
    void SettlePlacement() const;
    // The queue of the entity manager that made the entity (null: none, and
    // transforms recompute at once).
    PlacementQueue* GetPlacementQueue() const { return mPlacements; }

private:
    friend class EntityManager;

    void AttachNodesToParent();

    uint32_t mGUID = INVALID;
    std::string mName;
    std::string mPrefabName;
    HashedString mPrefab;
    std::vector<Entity*> mChildren;
    Entity* mParent = nullptr;
    SimHost* mSim = nullptr;
    std::vector<Component*> mComponents; // ascending by type hash
    SceneNode* mWorldNode = nullptr;
    SceneNode* mUINode = nullptr;
    uint8_t mVisible = 1;
    uint8_t mSelected = 0;
    uint32_t mAttachStep = 0;
    TagSet mTags;
    uint8_t mInitialized = 0;
    uint8_t mAsleep = 0;
    uint8_t mCanSleep = 1;
    uint8_t mClickable = 1;
    uint8_t mIsWorldSpace = 0;
    uint8_t mIsScreenSpace = 0;
    ITransform* mTransform = nullptr;
    IPickable* mPickable = nullptr;
    PlacementQueue* mPlacements = nullptr;
    Vector3 mPosition{0.0f, 0.0f, 0.0f};

    // Kept by the entity manager, so that the awake set and the purge set
    // answer membership at once.
    uint32_t mAwakeIndex = INVALID; // place among the awake entities
    uint8_t mPurgeState = 0;        // 0 live, 1 retired, 2 removed by the purge
};

// Free forms used by the entity manager's component templates.
inline Component* GetEntityComponent(const Entity* entity, ComponentID id)
{
    return entity->GetComponent(id);
}
inline void AttachComponent(Entity* entity, Component* component)
{
    entity->AddComponent(component);
}
// The lower bound of the id in a range of components sorted by type hash.
std::vector<Component*>::const_iterator LowerBoundComponentByType(std::vector<Component*>::const_iterator first,
                                                                  std::vector<Component*>::const_iterator last,
                                                                  ComponentID id);
