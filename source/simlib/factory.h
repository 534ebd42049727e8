#pragma once

// Component pools by type id, so code that knows only a type id can make and
// destroy components.

#include "simlib/component.h"
#include "systemlib/assert.h"
#include "systemlib/criticalsection.h"
#include "util/pool.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// The pool of one component type, seen through the component base. The typed
// pool knows how to turn a Component* back into its block even when the
// component base is not the first base of the concrete class.
class ComponentPoolBase
{
public:
    virtual ~ComponentPoolBase() = default;
    virtual Component* Alloc() = 0;
    virtual void Free(Component* component) = 0;
    virtual uint32_t GetCurrent() const = 0;
    virtual uint32_t GetAllocations() const = 0;
    virtual uint32_t GetFrees() const = 0;
    virtual uint32_t GetPeak() const = 0;
    virtual uint32_t GetChunkCount() const = 0;
};

template <typename T>
class ComponentPool : public ComponentPoolBase
{
public:
    explicit ComponentPool(uint32_t blockCount) : mPool(blockCount) {}
    Component* Alloc() override { return mPool.Alloc(); }
    void Free(Component* component) override { mPool.Free(static_cast<T*>(component)); }
    uint32_t GetCurrent() const override { return mPool.GetCurrent(); }
    uint32_t GetAllocations() const override { return mPool.GetAllocations(); }
    uint32_t GetFrees() const override { return mPool.GetFrees(); }
    uint32_t GetPeak() const override { return mPool.GetPeak(); }
    uint32_t GetChunkCount() const override { return mPool.GetChunkCount(); }

private:
    Pool<T> mPool;
};

class FactoryBase
{
public:
    virtual ~FactoryBase() = default;
    // A new component of the type, or null when the type has no pool.
    virtual Component* Create(ComponentID id) = 0;

protected:
    CriticalSection mLock;
};

// Maps each registered ComponentID to its pool; owns the pools. Every create
// and destroy is serialised by the factory's lock.
class Factory : public FactoryBase
{
public:
    Factory() = default;
    ~Factory() override;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    // Registers a pool of blockCount blocks per chunk for T; T must not be
    // registered already.
    template <typename T>
    void RegisterPool(uint32_t blockCount);

    // Under the lock: a new component from the type's pool, null without a pool.
    Component* Create(ComponentID id) override;
    // Under the lock: returns the component to its type's pool (which must exist).
    void Destroy(Component* component);

    // The pool of a type, or null (for counters and checks).
    const ComponentPoolBase* GetPool(ComponentID id) const;
    // Components handed out and not yet returned, over every pool.
    uint32_t CountInUse() const;

private:
    using Entry = std::pair<ComponentID, ComponentPoolBase*>;
    std::vector<Entry>::iterator Find(uint32_t hash);
    std::vector<Entry>::const_iterator Find(uint32_t hash) const;

    std::vector<Entry> mPools; // sorted ascending by hash
};

template <typename T>
void Factory::RegisterPool(uint32_t blockCount)
{
    const ComponentID id = T::ComponentID();
    VASSERT(Find(id.GetHash()) == mPools.end());
    ScopedCriticalSection lock(&mLock);
    auto it = std::lower_bound(mPools.begin(), mPools.end(), id.GetHash(),
                               [](const Entry& e, uint32_t h) { return e.first.GetHash() < h; });
    mPools.insert(it, Entry(id, new ComponentPool<T>(blockCount)));
}
