// The proxy records behind Entity and component script objects: how each
// finds its entity or component again, the scripts' Ents table, and the
// Add<Class> functions of Entity.

#include "simlib/componentluaproxy.h"
#include "simlib/entityluaproxy.h"

#include "systemlib/logger.h"

#include <cstdio>

const char* const EntityLuaProxy::ClassName = "Entity";

// For a null entity the defaults stay: no simulation and an invalid GUID, so Resolve has nothing
// to search and answers false.
EntityLuaProxy::EntityLuaProxy(Entity* entity)
{
    if (!entity)
        return;
    mEntity = entity;
    mSim = entity->GetSim();
    mGUID = entity->GetGUID();
    StepStamp = mSim ? mSim->GetStepNumber() : 0;
}

// Needs mSim set; Resolve tests that and calls here only once the step number has passed the
// stamp. The stamp moves even when nothing was found, which limits the search to one per step.
void EntityLuaProxy::FindAgain()
{
    mEntity = mSim->GetEntityManager()->GetEntityByGUID(mGUID);
    StepStamp = mSim->GetStepNumber();
}

ComponentLuaProxy::ComponentLuaProxy(Component* component)
{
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
    // An empty proxy fails here without a log line; a stale reference is reported only for one
    // made from a component with an entity.
    if (!mSim)
        return false;
    if (mSim->GetStepNumber() > StepStamp)
    {
        // Cleared first, so an entity that is gone leaves no pointer from an earlier step.
        mComponent = nullptr;
        if (Entity* entity = mSim->GetEntityManager()->GetEntityByGUID(mGUID))
            mComponent = entity->GetComponent(type);
        StepStamp = mSim->GetStepNumber();
    }
    if (mComponent)
        return true;
    LogStaleReference(L, mGUID);
    return false;
}

void PushEntsEntry(lua_State* L, uint32_t guid)
{
    lua_getglobal(L, "Ents");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushnumber(L, static_cast<lua_Number>(guid));
    lua_gettable(L, -2);
    // Ents goes from under the entry, so either path adds exactly one value.
    lua_remove(L, -2);
}

void StoreInEntityTable(lua_State* L, uint32_t guid, const char* key)
{
    lua_getglobal(L, "Ents");
    if (lua_istable(L, -1))
    {
        lua_pushnumber(L, static_cast<lua_Number>(guid));
        lua_gettable(L, -2);
        // Scripts own Ents: an entry that is not a table is left alone.
        if (lua_istable(L, -1))
        {
            lua_pushstring(L, key);
            // The stack reads value, Ents, entry, key from the bottom up, so -4 is the caller's
            // value.
            lua_pushvalue(L, -4);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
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
    lua_pushcfunction(L, addToEntity);
    // Pops the function, leaving just the Entity table for the last pop.
    lua_setfield(L, -2, key);
    lua_pop(L, 1);
}
