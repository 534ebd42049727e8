#pragma once

// The product's set of component types: one row per type in registration
// order, with its pool size and its places in the entity manager's four
// ordered lists (all types, update, post-update, paused update). Each
// component adds its row as it lands; the order of the lists comes from the
// places, not from the order of the rows.

#include "simlib/component.h"
#include "simlib/factory.h"

#include <cstdint>
#include <vector>

class EntityManager;

struct ComponentRegistration
{
    ComponentID (*mTypeId)();
    void (*mRegisterPool)(Factory& factory, uint32_t blockCount);
    uint32_t mBlockCount;
    // 1-based places in the lists; 0 when the type is not in that list.
    uint32_t mAll;
    uint32_t mUpdate;
    uint32_t mPostUpdate;
    uint32_t mPausedUpdate;
};

// The row of component type T.
template <typename T>
ComponentRegistration MakeComponentRegistration(uint32_t blockCount, uint32_t all, uint32_t update, uint32_t postUpdate,
                                                uint32_t pausedUpdate)
{
    return {&T::ComponentID, [](Factory& f, uint32_t n) { f.template RegisterPool<T>(n); },
            blockCount,      all,
            update,          postUpdate,
            pausedUpdate};
}

// The product's rows, in registration order.
const std::vector<ComponentRegistration>& GetProductComponentTypes();

// Registers one pool per row in row order, then fills the all-types list,
// and the update, post-update and paused lists (awake-only), each in the
// order of its places.
void RegisterComponentTypes(EntityManager& manager, const std::vector<ComponentRegistration>& rows);
