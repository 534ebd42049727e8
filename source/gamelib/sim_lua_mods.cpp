// Sim script class: mods, the workshop, downloadable content and world
// generation. Each update or job is kept pending by its callback reference
// until its completion runs, so only one of each runs at a time.

#include "gamelib/game.h"
#include "gamelib/sim_lua.h"
#include "systemlib/logger.h"
#include "systemlib/distributionplatform.h"

#include "lua.hpp"

#include <vector>

namespace
{
uint32_t CheckContentNumber(lua_State* L, int index)
{
    const lua_Integer content = luaL_checkinteger(L, index);
    // The range is tested before the cast to unsigned, which would turn -1 into 4294967295. The
    // valid numbers are 0 to 63.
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
    // Counts how often the outline goes round the point: an upward edge with the point on its left
    // adds one, a downward edge with it on its right takes one away. In the square (0,0), (4,0),
    // (4,4), (0,4), the point (2,2) meets only the upward edge at x = 4, where cross is 8, so the
    // result is 1: inside.
    int winding = 0;
    const size_t n = polygon.size();
    for (size_t k = 0; k < n; ++k)
    {
        const PolygonPoint& a = polygon[k];
        // The remainder joins the last point to the first. With no points the loop body never
        // runs, so there is no division by zero.
        const PolygonPoint& b = polygon[(k + 1) % n];
        const double cross = (double(b.x) - a.x) * (double(py) - a.y) - (double(px) - a.x) * (double(b.y) - a.y);
        // One end of the edge is included and the other is not, so a corner level with the point
        // is not counted for both of its edges, and a horizontal edge counts for neither case.
        if (a.y <= py && b.y > py && cross > 0)
            ++winding;
        else if (a.y > py && b.y <= py && cross < 0)
            --winding;
    }
    // Testing for non-zero accepts outlines listed in either direction.
    return winding != 0;
}

// True until ShouldWarnModsLoaded is first called, then false for the rest of the process, even
// for a new Sim.
bool sWarnModsLoaded = true;
} // namespace

// Starts a workshop update with argument 1 as its callback and answers whether it started. The
// outcome comes later, when OnUpdateModsComplete passes a success flag and a message to that
// callback.
int SimLuaProxy::UpdateWorkshopMods(lua_State* L)
{
    if (!Services().platform->GetRemoteStorage())
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "SteamRemoteStorage returned NULL.");
        return 0;
    }
    // Tested before a reference is taken, so the refused call keeps none.
    if (mWorkshopCallback.IsPending())
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "SimLuaProxy::UpdateWorkshopMods called again before completing.");
        lua_pushboolean(L, 0);
        return 1;
    }
    // Held before the update starts, so that a completion finds the callback however early it
    // comes.
    mWorkshopCallback.Hold(L, 1);
    const bool started = Services().workshop->UpdateMods(this);
    if (!started)
        // No completion will come: nothing stays pending.
        mWorkshopCallback.Drop(L);
    lua_pushboolean(L, started);
    return 1;
}

void SimLuaProxy::OnUpdateModsComplete(bool success, const std::string& message)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "SimLuaProxy::OnUpdateWorkshopModsComplete(%s, %s)", success ? "ok." : "failed",
               message.c_str());
    lua_State* L = mSim->GetLuaState();
    if (!L)
    {
        // Without a Lua state there is nothing to call or to release the reference in, so it is
        // only forgotten, which lets a later update start.
        mWorkshopCallback.Forget();
        return;
    }
    if (!mWorkshopCallback.IsPending())
        return;
    lua_pushboolean(L, success);
    lua_pushlstring(L, message.data(), message.size());
    // The 2 counts the values just pushed, the success flag and the message; it must change with
    // them.
    AnswerPending(mWorkshopCallback, 2, "updateWorkshopComplete");
}

std::string SimLuaProxy::GetModVersion(const std::string& modName)
{
    return mSim->GetModVersion(modName);
}

int SimLuaProxy::GetWorkshopMods(lua_State* L)
{
    const std::vector<ModInfo> mods = Services().workshop->GetModInfo();
    lua_createtable(L, static_cast<int>(mods.size()), 0);
    int index = 1;
    for (const ModInfo& mod : mods)
    {
        lua_createtable(L, 0, 6);
        // A Lua number holds whole numbers exactly only up to 2^53, so the id goes out as text to
        // keep every digit.
        lua_pushstring(L, std::to_string(mod.mPublishedId).c_str());
        lua_setfield(L, -2, "id");
        lua_pushstring(L, GetWorkshopModFolderName(mod.mPublishedId).c_str());
        lua_setfield(L, -2, "folder");
        lua_pushlstring(L, mod.mTitle.data(), mod.mTitle.size());
        lua_setfield(L, -2, "title");
        lua_pushlstring(L, mod.mDescription.data(), mod.mDescription.size());
        lua_setfield(L, -2, "description");
        lua_pushboolean(L, mod.mUpdateSucceeded);
        lua_setfield(L, -2, "update_succeeded");
        lua_pushlstring(L, mod.mUpdateMessage.data(), mod.mUpdateMessage.size());
        lua_setfield(L, -2, "update_msg");
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int SimLuaProxy::GetWorkshopUpdateStatus(lua_State* L)
{
    lua_createtable(L, 0, 2);
    lua_pushstring(L, Services().workshop->GetUpdateState());
    lua_setfield(L, -2, "state");
    lua_pushnumber(L, Services().workshop->GetUpdateProgress());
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
    lua_pushboolean(L, mGame.IsDLCInstalled(CheckContentNumber(L, 1)));
    return 1;
}

int SimLuaProxy::IsDLCEnabled(lua_State* L)
{
    lua_pushboolean(L, mGame.IsDLCEnabled(CheckContentNumber(L, 1)));
    return 1;
}

int SimLuaProxy::SetDLCEnabled(lua_State* L)
{
    // Both arguments are checked before the game is told, so a wrong second one changes nothing.
    const uint32_t content = CheckContentNumber(L, 1);
    const bool enabled = luaL_checkboolean(L, 2) != 0;
    mGame.SetDLCEnabled(content, enabled);
    return 0;
}

int SimLuaProxy::GenerateNewWorld(lua_State* L)
{
    // While a job runs, a further call is ignored: its arguments are not checked and its callback
    // is not kept.
    if (mWorldGenRunning)
        return 0;
    const char* parameters = luaL_checkstring(L, 1);
    const char* modData = luaL_checkstring(L, 2);
    // Flag and callback are set before the job starts, so that an early completion can clear both
    // without their being set again afterwards.
    mWorldGenRunning = true;
    mWorldGenCallback.Hold(L, 3);
    if (!mSim->GenerateNewWorld(parameters, modData, this))
    {
        // No job started, so no completion would ever clear the flag.
        mWorldGenCallback.Drop(L);
        mWorldGenRunning = false;
    }
    return 0;
}

void SimLuaProxy::OnWorldGenerated(const char* text, uint32_t length)
{
    if (lua_State* L = mSim->GetLuaState())
    {
        // The length is given, so the text may contain zero bytes and need not end in one.
        lua_pushlstring(L, text, length);
        AnswerPending(mWorldGenCallback, 1, "genworldcallbackIdx");
    }
    else
        mWorldGenCallback.Forget();
    // Cleared on both paths, with or without a Lua state; otherwise each later GenerateNewWorld
    // would return at once.
    mWorldGenRunning = false;
}

int SimLuaProxy::WorldPointInPoly(lua_State* L)
{
    const float x = CheckFloat(L, 1);
    const float y = CheckFloat(L, 2);
    // The polygon is the last argument, a table of points that each hold x at 1 and y at 2.
    const int index = lua_gettop(L);
    luaL_checktype(L, index, LUA_TTABLE);
    std::vector<PolygonPoint> polygon;
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        luaL_checktype(L, -1, LUA_TTABLE);
        // Pushing x moves the point from -1 to -2, which is why y is read from there.
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        polygon.push_back({CheckFloat(L, -2), CheckFloat(L, -1)});
        // Removes y, x and the point, and leaves the key for lua_next.
        lua_pop(L, 3);
    }
    lua_pushboolean(L, PointInPolygon(x, y, polygon));
    return 1;
}
