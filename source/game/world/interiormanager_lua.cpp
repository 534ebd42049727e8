/*
 * Connects Lua scripts to the interior manager. A script call reaches a handler through the
 * Methods table; the handler resolves the manager first, then reads its arguments from the Lua
 * stack, passes them on and returns the number of results it pushed. When no manager resolves, it
 * returns 0 before looking at the arguments, so even CreateInterior then hands the script nothing.
 */
#include "game/world/interiormanager_lua.h"

#include "game/world/interiormanager.h"

const char* const InteriorManagerLuaProxy::ClassName = "InteriorManager";
const BindingRow<InteriorManagerLuaProxy> InteriorManagerLuaProxy::Methods[] = {
    {"SetInteriorTile", &InteriorManagerLuaProxy::SetInteriorTile, nullptr},
    {"SetCurrentCenterPos2d", &InteriorManagerLuaProxy::SetCurrentCenterPos2d, nullptr},
    {"SetDormantCenterPos2d", &InteriorManagerLuaProxy::SetDormantCenterPos2d, nullptr},
    {"CreateInterior", &InteriorManagerLuaProxy::CreateInterior, nullptr},
    {"ReleaseInterior", &InteriorManagerLuaProxy::ReleaseInterior, nullptr},
    {nullptr, nullptr, nullptr},
};

int InteriorManagerLuaProxy::SetInteriorTile(lua_State* L)
{
    InteriorManager* manager = Resolve<InteriorManager>(L);
    if (!manager)
        return 0;
    manager->SetInteriorTile(ScriptNumberLowByte(luaL_checknumber(L, 1)));
    return 0;
}

int InteriorManagerLuaProxy::SetCurrentCenterPos2d(lua_State* L)
{
    InteriorManager* manager = Resolve<InteriorManager>(L);
    if (!manager)
        return 0;
    const float x = CheckFloat(L, 1);
    const float z = CheckFloat(L, 2);
    manager->SetCurrentCenterPos2d(x, z);
    return 0;
}

int InteriorManagerLuaProxy::SetDormantCenterPos2d(lua_State* L)
{
    InteriorManager* manager = Resolve<InteriorManager>(L);
    if (!manager)
        return 0;
    const float x = CheckFloat(L, 1);
    const float z = CheckFloat(L, 2);
    manager->SetDormantCenterPos2d(x, z);
    return 0;
}

int InteriorManagerLuaProxy::CreateInterior(lua_State* L)
{
    InteriorManager* manager = Resolve<InteriorManager>(L);
    if (!manager)
        return 0;
    const Vector3 size = CheckVector3<Vector3>(L, 1);
    // The size takes arguments 1 to 3, so the two texts start at 4. Lua owns both strings, and
    // they are only sure to live while they stay on the stack.
    const char* walls = luaL_checkstring(L, 4);
    const char* floor = luaL_checkstring(L, 5);
    lua_pushinteger(L, static_cast<lua_Integer>(manager->CreateInterior(size.x, size.y, size.z, walls, floor)));
    return 1;
}

int InteriorManagerLuaProxy::ReleaseInterior(lua_State* L)
{
    InteriorManager* manager = Resolve<InteriorManager>(L);
    if (!manager)
        return 0;
    // A number that is no handle releases nothing.
    const double value = luaL_checknumber(L, 1);
    // The range test guards the cast, since converting a double outside the integer's range is
    // undefined. NaN fails both comparisons; 7.9 passes and becomes 7.
    const bool handle = value >= 0.0 && value < 4294967295.0;
    manager->ReleaseInterior(handle ? static_cast<ResourceHandle>(value) : INVALID_RESOURCE_HANDLE);
    return 0;
}
