#pragma once

// The record behind every component script object and the pieces each
// component class's binding is built from (see game/components/README.md).

#include "scriptlib/luabinding.h"
#include "simlib/component.h"
#include "simlib/entity_lua.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"

#include <cstdint>

// The record behind a component script object; each component class derives
// its <Class>LuaProxy from it.
struct ComponentLuaProxy
{
    Component* mComponent = nullptr;
    SimHost* mSim = nullptr;
    uint32_t mGUID = Entity::INVALID;
    uint32_t StepStamp = 0;

    // From a component (null: an empty proxy that never resolves).
    explicit ComponentLuaProxy(Component* component);
    // Finds the entity's component of the type again when the step number has
    // moved; when none is held, logs "Stale Component Reference: GUID %d, %s:%d"
    // with the calling script line of L and answers false.
    bool Resolve(lua_State* L, ComponentID type);
    // The held component as its class after a successful Resolve, else null.
    template <class C>
    C* Resolve(lua_State* L)
    {
        // Within the step the component was found in, it is still the one.
        if (mComponent && mSim && mSim->GetStepNumber() <= StepStamp)
            return static_cast<C*>(mComponent);
        return Resolve(L, C::ComponentID()) ? static_cast<C*>(mComponent) : nullptr;
    }
};

// <Class>LuaProxy::AddToEntity for component type C, called as a method of an
// entity object: gets or makes the entity's C, pushes a new TProxy script
// object for it and stores it in the entity's table in Ents under the class
// name. Answers 1 (the object, or nil for a gone entity).
template <class TProxy, class C>
int AddComponentToEntity(lua_State* L)
{
    EntityLuaProxy* entity = LuaBinding<EntityLuaProxy>::Check(L, 1);
    if (!entity->Resolve())
    {
        lua_pushnil(L);
        return 1;
    }
    C* component = entity->mSim->GetEntityManager()->template AddComponent<C>(entity->mEntity);
    if (!component)
    {
        lua_pushnil(L);
        return 1;
    }
    LuaBinding<TProxy>::Push(L, new TProxy(component));
    lua_remove(L, -2); // the metatable
    StoreInEntityTable(L, entity->mGUID, TProxy::ClassName);
    return 1;
}

// Registers a component class and stores its Add<Class> function in the
// global Entity table (which must exist).
void RegisterAddToEntity(lua_State* L, const char* className, lua_CFunction addToEntity);

template <class TProxy>
void RegisterComponentScriptClass(lua_State* L, lua_CFunction addToEntity)
{
    LuaBinding<TProxy>::Register(L);
    RegisterAddToEntity(L, TProxy::ClassName, addToEntity);
}
