// The record behind every component script object: how it finds its
// component again, and the Add<Class> functions of Entity.

#include "simlib/component_lua.h"

#include "systemlib/logger.h"

#include <cstdio>

ComponentLuaProxy::ComponentLuaProxy(Component* component)
{
    // A null component, or one without an entity, leaves mSim null, so Resolve fails from then on.
    Entity* entity = component ? component->GetEntity() : nullptr;
    if (!entity)
        return;
    mComponent = component;
    mSim = entity->GetSim();
    mGUID = entity->GetGUID();
    StepStamp = mSim ? mSim->GetStepNumber() : 0;
}

bool ComponentLuaProxy::Resolve(lua_State* L, ComponentID type)
{
    if (!mSim)
        return false;
    // A held pointer counts only within its step. Later the entity may be gone or its component
    // replaced, so both are looked up again by GUID and type.
    if (mSim->GetStepNumber() > StepStamp)
    {
        mComponent = nullptr;
        if (Entity* entity = mSim->GetEntityManager()->GetEntityByGUID(mGUID))
            mComponent = entity->GetComponent(type);
        // Stamped even when the lookup found nothing, so more calls in this step log the stale
        // reference without searching again.
        StepStamp = mSim->GetStepNumber();
    }
    if (mComponent)
        return true;
    LogStaleReference(L, mGUID);
    return false;
}

void RegisterAddToEntity(lua_State* L, const char* className, lua_CFunction addToEntity)
{
    LuaStackGuard guard(L, 0);
    lua_getglobal(L, "Entity");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        LogMessage(LOG_ERROR, LOG_SIM, "Add%s: the Entity class is not registered", className);
        return;
    }
    char key[128];
    snprintf(key, sizeof(key), "Add%s", className);
    LuaBindingDetail::PushCheckedFunction(L, addToEntity, "Entity", key);
    // Takes the function off the stack, which leaves the Entity table for the final pop.
    lua_setfield(L, -2, key);
    lua_pop(L, 1);
}
