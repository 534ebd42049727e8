/*
 * Lets Lua scripts query ground creep, trigger its spawners and set up both components. Each
 * function here resolves its component, returns no values if there is none, and otherwise passes
 * the checked arguments on. Spawners reach the script as entity entries looked up by guid, not as
 * component pointers.
 */
#include "game/world/groundcreep_lua.h"

#include "game/world/groundcreep.h"
#include "simlib/entity.h"

// Declares the local `creep` for the code after it. Being two statements, it must not follow an
// unbraced if.
#define CREEP_OR_RETURN()                                                                                              \
    GroundCreep* creep = Resolve<GroundCreep>(L);                                                                      \
    if (!creep)                                                                                                        \
    return 0

const char* const GroundCreepLuaProxy::ClassName = "GroundCreep";
// Rows such as GetAsString and AddRenderLayer name members inherited from MapOverlayLuaProxy. The
// null row ends the table.
const BindingRow<GroundCreepLuaProxy> GroundCreepLuaProxy::Methods[] = {
    {"OnCreep", &GroundCreepLuaProxy::OnCreep, nullptr},
    {"SetUpdateInterval", &GroundCreepLuaProxy::SetUpdateInterval, nullptr},
    {"TriggerCreepSpawners", &GroundCreepLuaProxy::TriggerCreepSpawners, nullptr},
    {"GetTriggeredCreepSpawners", &GroundCreepLuaProxy::GetTriggeredCreepSpawners, nullptr},
    {"AddRenderLayer", &GroundCreepLuaProxy::AddRenderLayer, nullptr},
    {"GetAsString", &GroundCreepLuaProxy::GetAsString, nullptr},
    {"SetFromString", &GroundCreepLuaProxy::SetFromString, nullptr},
    {"SetMaxRadius", &GroundCreepLuaProxy::SetMaxRadius, nullptr},
    {nullptr, nullptr, nullptr},
};

int GroundCreepLuaProxy::OnCreep(lua_State* L)
{
    CREEP_OR_RETURN();
    lua_pushboolean(L, creep->IsCreepAt(CheckVector3<Vector3>(L, 1)));
    return 1;
}

int GroundCreepLuaProxy::TriggerCreepSpawners(lua_State* L)
{
    CREEP_OR_RETURN();
    creep->TriggerCreepSpawners(CheckVector3<Vector3>(L, 1));
    return 0;
}

// Returns an array in the order the component gives, or an empty table when no spawner is in
// reach; nil results only when the component itself does not resolve.
int GroundCreepLuaProxy::GetTriggeredCreepSpawners(lua_State* L)
{
    CREEP_OR_RETURN();
    const std::vector<GroundCreepEntity*> spawners = creep->GetTriggeredCreepSpawners(CheckVector3<Vector3>(L, 1));
    // Sized in advance, so filling it needs no regrowth.
    lua_createtable(L, static_cast<int>(spawners.size()), 0);
    int n = 0;
    for (GroundCreepEntity* spawner : spawners)
    {
        // The entry is now on top of the stack with the table below it, at -2. lua_rawseti pops
        // the entry, leaving the table on top for the next round and for the return. Indexes start
        // at 1, as Lua arrays do.
        PushEntsEntry(L, spawner->GetEntity()->GetGUID());
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

int GroundCreepLuaProxy::SetMaxRadius(lua_State* L)
{
    CREEP_OR_RETURN();
    creep->SetMaxRadius(CheckFloat(L, 1));
    return 0;
}

const char* const GroundCreepEntityLuaProxy::ClassName = "GroundCreepEntity";
const BindingRow<GroundCreepEntityLuaProxy> GroundCreepEntityLuaProxy::Methods[] = {
    {"SetRadius", &GroundCreepEntityLuaProxy::SetRadius, nullptr},
    {"SetDisabled", &GroundCreepEntityLuaProxy::SetDisabled, nullptr},
    {nullptr, nullptr, nullptr},
};

int GroundCreepEntityLuaProxy::SetRadius(lua_State* L)
{
    GroundCreepEntity* spawner = Resolve<GroundCreepEntity>(L);
    if (!spawner)
        return 0;
    // Sets the trigger flag too, even for the same radius, so the next creep step sees the spawner
    // as triggered.
    spawner->SetRadius(CheckFloat(L, 1));
    return 0;
}

int GroundCreepEntityLuaProxy::SetDisabled(lua_State* L)
{
    GroundCreepEntity* spawner = Resolve<GroundCreepEntity>(L);
    if (!spawner)
        return 0;
    // Leaves radius and trigger flag alone; the next creep step picks the new state up.
    spawner->SetDisabled(CheckBoolean(L, 1));
    return 0;
}
