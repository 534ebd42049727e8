#pragma once

// The Entity script class's proxy record and the helpers that reach an
// entity's table in the scripts' Ents.

#include "scriptlib/luabinding.h"
#include "simlib/entity.h"
#include "simlib/simhost.h"

#include <cstdint>

// The record behind an Entity script object: the entity found at the step
// number StepStamp, and what finds it again.
struct EntityLuaProxy
{
    Entity* mEntity = nullptr;
    SimHost* mSim = nullptr;
    uint32_t mGUID = Entity::INVALID;
    uint32_t StepStamp = 0;

    // From an entity: its simulation, its GUID and the current step number.
    explicit EntityLuaProxy(Entity* entity);
    // Finds the entity again by GUID when the step number has moved past the
    // stamp; true while one is held. Logs nothing.
    bool Resolve()
    {
        if (mSim && mSim->GetStepNumber() > StepStamp)
            FindAgain();
        return mEntity != nullptr;
    }
    void FindAgain();

    static const char* const ClassName; // "Entity"
    // The Entity script class's rows (defined with that class).
    static const BindingRow<EntityLuaProxy> Methods[];

    // Registers the Entity class (entity_lua.cpp).
    static void RegisterScriptClass(lua_State* L);

    // The handlers of the Entity script class, in the order of its rows
    // (entity_lua.cpp). Each answers nothing for a gone entity unless its
    // row says otherwise.
    int GetGUID(lua_State* L);
    int Retire(lua_State* L);
    int SetName(lua_State* L);
    int GetName(lua_State* L);
    int SetAABB(lua_State* L);
    int SetPrefabName(lua_State* L);
    int GetPrefabName(lua_State* L);
    int IsValid(lua_State* L);
    int AddTag(lua_State* L);
    int RemoveTag(lua_State* L);
    int IsAwake(lua_State* L);
    int HasTag(lua_State* L);
    int WorldToLocalSpace(lua_State* L);
    int LocalToWorldSpace(lua_State* L);
    int LocalToWorldSpaceIncParent(lua_State* L);
    int SetParent(lua_State* L);
    int GetParent(lua_State* L);
    int Show(lua_State* L);
    int Hide(lua_State* L);
    int IsVisible(lua_State* L);
    int SetCanSleep(lua_State* L);
    int GetCanSleep(lua_State* L);
    int CallPrefabConstructionComplete(lua_State* L);
    int SetClickable(lua_State* L);
    int SetSelected(lua_State* L);
    int GetDebugString(lua_State* L);
    int MoveToFront(lua_State* L);
    int MoveToBack(lua_State* L);
};

// Pushes the entity's entry in Ents (whatever the scripts keep there), or nil
// when Ents is not a table or has none.
void PushEntsEntry(lua_State* L, uint32_t guid);

// Stores the value on the stack top in Ents[guid][key] (a raw store) when that
// entry is a table; leaves the value where it is.
void StoreInEntityTable(lua_State* L, uint32_t guid, const char* key);
