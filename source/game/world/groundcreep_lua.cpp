#include "game/world/groundcreep_lua.h"

#include "game/world/groundcreep.h"
#include "simlib/entity.h"

namespace
{
// A layer handle argument: a number that names no handle gives the invalid one.
ResourceHandle CheckLayerHandle(lua_State* L, int index)
{
    const double value = luaL_checknumber(L, index);
    return value >= 0.0 && value < 4294967295.0 ? static_cast<ResourceHandle>(value) : INVALID_RESOURCE_HANDLE;
}
} // namespace

#define CREEP_OR_RETURN()                                                                                              \
    GroundCreep* creep = Resolve<GroundCreep>(L);                                                                      \
    if (!creep)                                                                                                        \
    return 0

const char* const GroundCreepLuaProxy::ClassName = "GroundCreep";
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

int GroundCreepLuaProxy::SetUpdateInterval(lua_State* L)
{
    CREEP_OR_RETURN();
    creep->SetUpdateInterval(CheckFloat(L, 1));
    return 0;
}

int GroundCreepLuaProxy::TriggerCreepSpawners(lua_State* L)
{
    CREEP_OR_RETURN();
    creep->TriggerCreepSpawners(CheckVector3<Vector3>(L, 1));
    return 0;
}

int GroundCreepLuaProxy::GetTriggeredCreepSpawners(lua_State* L)
{
    CREEP_OR_RETURN();
    const std::vector<GroundCreepEntity*> spawners = creep->GetTriggeredCreepSpawners(CheckVector3<Vector3>(L, 1));
    lua_createtable(L, static_cast<int>(spawners.size()), 0);
    int n = 0;
    for (GroundCreepEntity* spawner : spawners)
    {
        PushEntsEntry(L, spawner->GetEntity()->GetGUID());
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

int GroundCreepLuaProxy::AddRenderLayer(lua_State* L)
{
    CREEP_OR_RETURN();
    creep->AddRenderLayer(CheckLayerHandle(L, 1));
    return 0;
}

int GroundCreepLuaProxy::GetAsString(lua_State* L)
{
    CREEP_OR_RETURN();
    const std::string text = creep->GetAsString();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int GroundCreepLuaProxy::SetFromString(lua_State* L)
{
    CREEP_OR_RETURN();
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    creep->SetFromString(std::string(text, length));
    return 0;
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
    spawner->SetRadius(CheckFloat(L, 1));
    return 0;
}

int GroundCreepEntityLuaProxy::SetDisabled(lua_State* L)
{
    GroundCreepEntity* spawner = Resolve<GroundCreepEntity>(L);
    if (!spawner)
        return 0;
    spawner->SetDisabled(CheckBoolean(L, 1));
    return 0;
}
