/*
 * Finds a component's pool by binary search on its type hash; creation and destruction hold the
 * lock across both the search and the pool call.
 */
#include "simlib/factory.h"

Factory::~Factory()
{
    for (Entry& entry : mPools)
        delete entry.second; // each pool checks that nothing is left in use
    mPools.clear();
}

std::vector<Factory::Entry>::iterator Factory::Find(uint32_t hash)
{
    // The search stops at the first hash not below the wanted one: among 10, 20 and 30, looking
    // for 15 stops at 20, hence the equality test.
    auto it = std::lower_bound(mPools.begin(), mPools.end(), hash,
                               [](const Entry& e, uint32_t h) { return e.first.GetHash() < h; });
    return (it != mPools.end() && it->first.GetHash() == hash) ? it : mPools.end();
}

std::vector<Factory::Entry>::const_iterator Factory::Find(uint32_t hash) const
{
    return const_cast<Factory*>(this)->Find(hash);
}

Component* Factory::Create(ComponentID id)
{
    ScopedCriticalSection lock(&mLock);
    auto it = Find(id.GetHash());
    return it != mPools.end() ? it->second->Alloc() : nullptr;
}

void Factory::Destroy(Component* component)
{
    ScopedCriticalSection lock(&mLock);
    // The type id is read from the component itself, so it must still be alive here.
    auto it = Find(component->GetTypeId().GetHash());
    VASSERT(it != mPools.end());
    it->second->Free(component);
}

const ComponentPoolBase* Factory::GetPool(ComponentID id) const
{
    auto it = Find(id.GetHash());
    return it != mPools.end() ? it->second : nullptr;
}

uint32_t Factory::CountInUse() const
{
    uint32_t count = 0;
    for (const Entry& entry : mPools)
        count += entry.second->GetCurrent();
    return count;
}
