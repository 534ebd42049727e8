// Sim script class: mods, the workshop, downloadable content and world
// generation. The mod workshop and the world-generation job are not on this
// platform yet: their methods keep the pending guards and answer as the
// engine does without them.

#include "systemlib/absentservice.h"
#include "gamelib/game.h"
#include "gamelib/simluaproxy.h"
#include "simlib/sim.h"
#include "systemlib/logger.h"
#include "systemlib/steam/remotestorage.h"

#include "lua.hpp"

#include <vector>

namespace
{
uint32_t CheckContentNumber(lua_State* L, int index)
{
    const lua_Integer content = luaL_checkinteger(L, index);
    luaL_argcheck(L, content >= 0 && content < 64, index, "content number must be below 64");
    return static_cast<uint32_t>(content);
}

struct PolygonPoint
{
    float x;
    float y;
};

// The winding-number test over the closed polygon.
bool PointInPolygon(float px, float py, const std::vector<PolygonPoint>& polygon)
{
    int winding = 0;
    const size_t n = polygon.size();
    for (size_t k = 0; k < n; ++k)
    {
        const PolygonPoint& a = polygon[k];
        const PolygonPoint& b = polygon[(k + 1) % n];
        const double cross = (double(b.x) - a.x) * (double(py) - a.y) - (double(px) - a.x) * (double(b.y) - a.y);
        if (a.y <= py && b.y > py && cross > 0)
            ++winding;
        else if (a.y > py && b.y <= py && cross < 0)
            --winding;
    }
    return winding != 0;
}

bool sWarnModsLoaded = true;
} // namespace

int SimLuaProxy::UpdateWorkshopMods(lua_State* L)
{
    if (!SteamRemoteStorage())
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "SteamRemoteStorage returned NULL.");
        return 0;
    }
    // Tested before a reference is taken, so the refused call keeps none.
    if (mWorkshopCallbackRef != LUA_NOREF)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "SimLuaProxy::UpdateWorkshopMods called again before completing.");
        lua_pushboolean(L, 0);
        return 1;
    }
    // No workshop here: the update cannot start, and nothing stays pending.
    LogAbsentService("UpdateWorkshopMods", "mod workshop");
    lua_pushboolean(L, 0);
    return 1;
}

int SimLuaProxy::GetWorkshopMods(lua_State* L)
{
    lua_newtable(L);
    return 1;
}

int SimLuaProxy::GetWorkshopUpdateStatus(lua_State* L)
{
    lua_createtable(L, 0, 2);
    lua_pushstring(L, "idle");
    lua_setfield(L, -2, "state");
    lua_pushnumber(L, 0);
    lua_setfield(L, -2, "progress");
    return 1;
}

int SimLuaProxy::ShouldWarnModsLoaded(lua_State* L)
{
    lua_pushboolean(L, sWarnModsLoaded);
    sWarnModsLoaded = false;
    return 1;
}

int SimLuaProxy::IsDLCInstalled(lua_State* L)
{
    const uint32_t content = CheckContentNumber(L, 1);
    cGame* game = Game();
    lua_pushboolean(L, game && game->IsDLCInstalled(content));
    return 1;
}

int SimLuaProxy::IsDLCEnabled(lua_State* L)
{
    const uint32_t content = CheckContentNumber(L, 1);
    cGame* game = Game();
    lua_pushboolean(L, game && game->IsDLCEnabled(content));
    return 1;
}

int SimLuaProxy::SetDLCEnabled(lua_State* L)
{
    const uint32_t content = CheckContentNumber(L, 1);
    const bool enabled = luaL_checkboolean(L, 2) != 0;
    if (cGame* game = Game())
        game->SetDLCEnabled(content, enabled);
    return 0;
}

int SimLuaProxy::GenerateNewWorld(lua_State* L)
{
    if (mWorldGenPending)
        return 0;
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Without a world generator no job starts and no completion would ever
    // clear the pending flag, so none is set and no reference is kept.
    LogAbsentService("GenerateNewWorld", "world generator");
    return 0;
}

int SimLuaProxy::WorldPointInPoly(lua_State* L)
{
    const float x = static_cast<float>(luaL_checknumber(L, 1));
    const float y = static_cast<float>(luaL_checknumber(L, 2));
    const int index = lua_gettop(L);
    luaL_checktype(L, index, LUA_TTABLE);
    std::vector<PolygonPoint> polygon;
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        luaL_checktype(L, -1, LUA_TTABLE);
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        polygon.push_back({static_cast<float>(luaL_checknumber(L, -2)), static_cast<float>(luaL_checknumber(L, -1))});
        lua_pop(L, 3);
    }
    lua_pushboolean(L, PointInPolygon(x, y, polygon));
    return 1;
}
