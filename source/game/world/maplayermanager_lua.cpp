/*
 * Lets scripts create and release ground layers on the MapLayerManager component. Each handler
 * resolves the component first and returns no values without it; otherwise it checks its arguments
 * and forwards them. A created layer reaches the script as a plain number, which the script passes
 * back to release it.
 */
#include "game/world/maplayermanager_lua.h"

#include "game/world/maplayermanager.h"

const char* const MapLayerManagerLuaProxy::ClassName = "MapLayerManager";
const BindingRow<MapLayerManagerLuaProxy> MapLayerManagerLuaProxy::Methods[] = {
    {"CreateRenderLayer", &MapLayerManagerLuaProxy::CreateRenderLayer, nullptr},
    {"ReleaseRenderLayer", &MapLayerManagerLuaProxy::ReleaseRenderLayer, nullptr},
    {nullptr, nullptr, nullptr},
};

int MapLayerManagerLuaProxy::CreateRenderLayer(lua_State* L)
{
    MapLayerManager* manager = Resolve<MapLayerManager>(L);
    if (!manager)
        return 0;
    const uint8_t type = ScriptNumberLowByte(luaL_checknumber(L, 1));
    const char* atlas = luaL_checkstring(L, 2);
    const char* mask = luaL_checkstring(L, 3);
    const char* noise = luaL_checkstring(L, 4);
    lua_pushnumber(L, manager->CreateRenderLayer(type, atlas, mask, noise));
    return 1;
}

int MapLayerManagerLuaProxy::ReleaseRenderLayer(lua_State* L)
{
    MapLayerManager* manager = Resolve<MapLayerManager>(L);
    if (!manager)
        return 0;
    // A number that is no handle releases nothing.
    const double value = luaL_checknumber(L, 1);
    // The range test comes before the cast because converting a negative, NaN or too large double
    // is undefined: -1 gives the invalid handle, 7.9 gives 7.
    const bool handle = value >= 0.0 && value < 4294967295.0;
    manager->ReleaseRenderLayer(handle ? static_cast<ResourceHandle>(value) : INVALID_RESOURCE_HANDLE);
    return 0;
}
