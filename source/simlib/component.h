#pragma once

// The base of every entity component and the two hooks that components
// install on their entity.

#include "simlib/mathtypes.h"
#include "systemlib/hashedstring.h"

#include <cstdint>
#include <string>
#include <vector>

class Entity;
class DebugRenderer;
class StringBuilder;
struct PickView;

// A component type id: the hash of the type's registration name, compared by
// hash only. Built from the bare hash, so its text is "FROMNUM". Each concrete
// type declares `static ::ComponentID ComponentID()` (qualified, since the
// function takes the type's name inside the class) and returns it from
// GetTypeId.
using ComponentID = HashedString;

// Builds the id of a registration name ("Transform" and "transform" agree).
inline ComponentID MakeComponentID(const char* registrationName)
{
    return HashedString::FromHash(StringHash(registrationName));
}

class Component
{
public:
    Component() = default;
    // Ends the component only: it is not detached from anything.
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Per-tick update of the entity manager's update pass.
    virtual void Update(float dt) {}
    // Per-tick post-update of the entity manager's post-update pass.
    virtual void PostUpdate() {}
    // Runs instead of Update while the game is paused.
    virtual void PausedUpdate(float dt) {}
    // The component's type id (every concrete type defines it).
    virtual ComponentID GetTypeId() const = 0;
    // After a prefab has built the entity.
    virtual void OnPrefabConstructionComplete() {}
    // Once, when the entity manager takes the entity in.
    virtual void OnInitialized() {}
    // The name the component reports (every concrete type defines it).
    virtual const char* GetName() const = 0;
    // Appends the component's debug text.
    virtual void GetDebugString(StringBuilder& out) {}
    // Draws debug shapes; either renderer may be null.
    virtual void DebugRender(DebugRenderer* world, DebugRenderer* frontEnd) {}
    // The entity fell asleep / woke.
    virtual void OnSleep() {}
    virtual void OnWake() {}
    // The entity's parent changed (null for none).
    virtual void OnParentChanged(Entity* newParent) {}
    // The component was attached; its entity is set.
    virtual void OnAddedToEntity() {}

    Entity* GetEntity() const { return mEntity; }
    bool IsInAwakeList() const { return mInAwakeList != 0; }

private:
    friend class Entity;
    friend class EntityManager;

    uint32_t mInAwakeList = 0;                     // 1 while in its type's awake list
    uint32_t mAwakeIndex = 0;                      // its place there, while it is in it
    std::vector<Component*>* mAwakeList = nullptr; // that awake list, kept once known
    Entity* mEntity = nullptr;
};

// The placement of an entity, implemented by the transform components.
class ITransform
{
public:
    virtual ~ITransform() = default;
    virtual Matrix4 GetLocalMatrix() const = 0;
    virtual Matrix4 GetLocalInverseMatrix() const = 0;
    virtual Matrix4 GetWorldMatrix() const = 0;
    virtual Matrix4 GetWorldInverseMatrix() const = 0;
    // The largest scale component.
    virtual float GetMaxScale() const = 0;
    virtual Vector3 GetPosition() const = 0;
    virtual Vector3 GetWorldPosition() const = 0;
    virtual bool IsScreenSpace() const = 0;
    virtual bool IsWorldSpace() const = 0;
    // A transform that recomputes lazily (see PlacementQueue): whether its
    // own change waits to be recomputed, bringing its placement (and its
    // subtree's) up to date, and the same when the queue reaches it.
    virtual bool IsUnsettled() const { return false; }
    virtual void Settle() {}
    virtual void SettleFromQueue() {}
};

// Hit testing of an entity, implemented by drawing components.
class IPickable
{
public:
    virtual ~IPickable() = default;
    // Whether the point (world flag 0: screen space) hits; the hit point when it does.
    virtual bool HitTest(uint8_t worldFlag, float x, float y, Vector3& hitPoint) = 0;
    // The same within a world pick, whose ray and view matrix the picker
    // works out once for every entity it tests; by default they are not used.
    virtual bool HitTestInView(uint8_t worldFlag, float x, float y, const PickView& view, Vector3& hitPoint)
    {
        return HitTest(worldFlag, x, y, hitPoint);
    }
    virtual void GetBounds(AABB& out) const = 0;
    virtual float GetPickDepth() const = 0;
};
