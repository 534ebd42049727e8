/*
 * Supplies a simulation that owns a real EntityManager, together with components that record what
 * the manager does to them. FakeSim answers the manager's queries from plain public fields that
 * tests set, and passes removals and sleep changes to optional callbacks. Step drives the
 * manager's passes, which reach the component types that RegisterFakeTypes has put in its lists.
 * That registration has to come before any fake component is added, since the factory makes
 * nothing for a type without a pool.
 */
#pragma once

// A fake simulation and small fake components for driving entities and the
// entity manager without scripts or a renderer.

#include "simlib/entitymanager.h"
#include "simlib/scenenode.h"
#include "support/fakesimhost.h"
#include "util/stringbuilder.h"

#include <functional>
#include <string>
#include <vector>

class FakeSim : public FakeSimHost
{
public:
    // Reset waits for the constructor body, when the fields and callbacks declared after the
    // manager have been built too.
    FakeSim() : mManager(this) { mManager.Reset(); }

    EntityManager* GetEntityManager() override { return &mManager; }
    uint32_t GetGameState() const override { return mState; }
    Vector3 GetActiveAreaCentre() const override { return mCentre; }
    void PushEntityEvent(const char* event, uint32_t guid) override
    {
        mEvents.push_back(std::string(event) + ":" + std::to_string(guid));
    }
    void OnRemoveEntity(uint32_t guid) override
    {
        // Logged before the callback runs, so removals that the callback sets off come later in
        // the list.
        mRemoved.push_back(guid);
        if (mOnRemove)
            mOnRemove(guid);
    }
    void CallEntitySleepCallback(uint32_t guid, bool asleep) override
    {
        if (mOnSleep)
            mOnSleep(guid, asleep);
    }
    // Every call makes a new node and ignores the name. With mScene false, this and both roots
    // give null, as in a simulation with no scene.
    SceneNode* CreateSceneNode(const HashedString&) override { return mScene ? new NullSceneNode() : nullptr; }
    SceneNode* GetWorldRoot() override { return mScene ? &mWorldRoot : nullptr; }
    SceneNode* GetUIRoot() override { return mScene ? &mUIRoot : nullptr; }
    bool GetPickView(float, float, PickView& out) override
    {
        if (!mHasCamera)
            return false;
        out = mPickView;
        return true;
    }

    // One simulation step: the passes, then the step number moves on.
    void Step(float dt = 1.0f / 30.0f)
    {
        // Both passes see the same step number, because it moves on only after PostUpdate.
        mManager.Update(dt);
        mManager.PostUpdate();
        ++mStepNumber;
    }

    // Scene roots are declared first so they outlive the entities' nodes.
    NullSceneNode mWorldRoot{"world"};
    NullSceneNode mUIRoot{"ui"};
    bool mScene = true;
    EntityManager mManager;
    using SimHost::mStepNumber; // tests set the step number directly
    uint32_t mState = 0;
    Vector3 mCentre{0.0f, 0.0f, 0.0f};
    bool mHasCamera = false;
    // Copied out by GetPickView only while mHasCamera is true; otherwise the caller's view is left
    // untouched.
    PickView mPickView;
    std::vector<std::string> mEvents;
    std::vector<uint32_t> mRemoved;
    std::function<void(uint32_t)> mOnRemove;
    std::function<void(uint32_t, bool)> mOnSleep;
};

// A component type with a settable id, counting its calls and live objects.
template <uint32_t kHash>
class FakeComponent : public Component
{
public:
    // Each kHash makes a separate class, so CompA, CompB and CompC have their own ids, live counts
    // and update hooks.
    static ::ComponentID ComponentID() { return HashedString::FromHash(kHash); }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Fake"; }

    FakeComponent() { ++sLive; }
    ~FakeComponent() override { --sLive; }
    void Update(float) override
    {
        // Counted before the hook runs, so the hook sees this call included. Nothing in the object
        // is touched after the hook returns.
        ++mUpdates;
        if (sOnUpdate)
            sOnUpdate(this);
    }
    void PostUpdate() override { ++mPostUpdates; }
    void PausedUpdate(float) override { ++mPausedUpdates; }
    void OnInitialized() override { ++mInitialized; }
    void OnSleep() override { ++mSleeps; }
    void OnWake() override { ++mWakes; }
    void OnParentChanged(Entity* parent) override
    {
        mLastParent = parent;
        ++mParentChanges;
    }
    void GetDebugString(StringBuilder& out) override { out.Append("fake"); }

    // Shared by all objects of one type across all simulations, so it returns to its earlier value
    // only when each object made has been destroyed.
    static inline int sLive = 0;
    // Static, so it outlives any one FakeSim and stays set until a test clears it.
    static inline std::function<void(FakeComponent*)> sOnUpdate;
    int mUpdates = 0, mPostUpdates = 0, mPausedUpdates = 0, mInitialized = 0, mSleeps = 0, mWakes = 0;
    int mParentChanges = 0;
    Entity* mLastParent = nullptr;
};

// A transform: makes its entity world-space and tells the manager of moves.
class FakeTransform : public Component, public ITransform
{
public:
    static ::ComponentID ComponentID() { return MakeComponentID("Transform"); }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Transform"; }
    FakeTransform() { ++sLive; }
    ~FakeTransform() override { --sLive; }

    void OnAddedToEntity() override { GetEntity()->SetTransform(this); }
    void SetPosition(const Vector3& p)
    {
        // Saved before the overwrite, because the manager is told both the new and the old
        // position.
        const Vector3 old = mPosition;
        mPosition = p;
        // The entity's cached position is refreshed before the manager hears of the move, so the
        // manager doesn't find a stale one. An entity without a simulation just takes the new
        // position.
        GetEntity()->UpdateCachedPosition();
        if (GetEntity()->GetSim())
            GetEntity()->GetSim()->GetEntityManager()->OnEntityMoved(GetEntity(), p, old);
    }

    // The matrices stay identity wherever the entity stands; only the position calls carry its
    // place.
    Matrix4 GetLocalMatrix() const override { return Matrix4::sIdentity; }
    Matrix4 GetLocalInverseMatrix() const override { return Matrix4::sIdentity; }
    Matrix4 GetWorldMatrix() const override { return Matrix4::sIdentity; }
    Matrix4 GetWorldInverseMatrix() const override { return Matrix4::sIdentity; }
    float GetMaxScale() const override { return 1.0f; }
    Vector3 GetPosition() const override { return mPosition; }
    Vector3 GetWorldPosition() const override { return mPosition; }
    bool IsScreenSpace() const override { return false; }
    bool IsWorldSpace() const override { return true; }

    static inline int sLive = 0;
    Vector3 mPosition{0.0f, 0.0f, 0.0f};
};

using CompA = FakeComponent<10>;
using CompB = FakeComponent<20>;
using CompC = FakeComponent<30>;

// Registers the fake types: pools, and A and B in the update and
// post-update lists (awake only), C in the update list (all).
inline void RegisterFakeTypes(EntityManager& em, uint32_t blocks = 32)
{
    // The block count is the size of one chunk, not a limit: a pool grows by further chunks when
    // it runs out.
    em.GetFactory().RegisterPool<CompA>(blocks);
    em.GetFactory().RegisterPool<CompB>(blocks);
    em.GetFactory().RegisterPool<CompC>(blocks);
    em.GetFactory().RegisterPool<FakeTransform>(blocks);
    em.AddToUpdateList(CompA::ComponentID(), 1);
    em.AddToUpdateList(CompB::ComponentID(), 1);
    em.AddToUpdateList(CompC::ComponentID(), 0);
    em.AddToPostUpdateList(CompA::ComponentID(), 1);
    em.AddToPausedUpdateList(CompA::ComponentID(), 1);
}

// A world entity at p.
inline Entity* MakeWorldEntity(EntityManager& em, const Vector3& p)
{
    Entity* e = em.CreateEntity();
    // Written straight to the field, so no move is reported to the manager; the cached position
    // must then be refreshed by hand.
    em.AddComponent<FakeTransform>(e)->mPosition = p;
    e->UpdateCachedPosition();
    return e;
}
