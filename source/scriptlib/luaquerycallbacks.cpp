/*
 * Matches web answers to waiting script functions by a handle number. QueryServer stores the owner
 * and registry reference under a new handle and sends the request. The client's answer comes back
 * through OnHttpComplete to QueryServerComplete, which takes the record out of the map and calls
 * the function in the owner's script state. A cancelled handle has no record left, so its late
 * answer is logged and dropped.
 */
#include "scriptlib/luaquerycallbacks.h"

#include "scriptlib/scripthost.h"

#include "systemlib/logger.h"

#include "lua.hpp"

LuaQueryCallbacks::LuaQueryCallbacks(HttpClient& http) : mHttp(http) {}

LuaQueryCallbacks::~LuaQueryCallbacks()
{
    // The script states that held the callback references are gone by now
    // (or will be closed with them); only the records are dropped.
    mConnections.DisconnectAll();
    mPending.clear();
}

void LuaQueryCallbacks::ReleaseCallback(const Record& record)
{
    // The script state is asked for at release time, not stored in the record; with no host or
    // state there is nothing to release from.
    ScriptHost* host = record.owner ? record.owner->GetQueryScriptHost() : nullptr;
    if (record.callbackRef != LUA_NOREF && host && host->GetState())
        luaL_unref(host->GetState(), LUA_REGISTRYINDEX, record.callbackRef);
}

uint32_t LuaQueryCallbacks::QueryServer(LuaQueryOwner* owner, int callbackRef, const std::string& url,
                                        const std::string& method, const std::string& body, uint32_t timeoutSeconds)
{
    uint32_t handle = mNextHandle++;
    // Stored before the request goes out, so the handle is already known whenever an answer
    // arrives.
    mPending[handle] = Record{owner, callbackRef};
    DelegateConnection* connection = new DelegateConnection(
        &mConnections, HttpDelegate::Bind<LuaQueryCallbacks, &LuaQueryCallbacks::OnHttpComplete>(this));
    if (!mHttp.Request(connection, handle, url, method, body, timeoutSeconds))
    {
        // Nothing will ever answer: keep neither the record nor the reference.
        ReleaseCallback(mPending[handle]);
        mPending.erase(handle);
        return 0;
    }
    return handle;
}

void LuaQueryCallbacks::OnHttpComplete(const std::string& response, bool ok, uint32_t status, uint32_t handle)
{
    QueryServerComplete(response, ok, static_cast<int>(status), handle);
}

void LuaQueryCallbacks::QueryServerComplete(const std::string& response, bool ok, int status, uint32_t handle)
{
    auto found = mPending.find(handle);
    if (found == mPending.end())
    {
        LogMessage(LOG_WARNING, LOG_NETWORK, "QueryServerComplete for non-existent handle [%u] %s, HTTP %u: [%s]",
                   handle, ok ? "ok" : "failed", static_cast<unsigned>(status), response.c_str());
        return;
    }
    // Copied because the erase destroys the map's entry. Erasing before the call lets the callback
    // start or cancel queries without disturbing this one.
    Record record = found->second;
    mPending.erase(found);
    ScriptHost* host = record.owner ? record.owner->GetQueryScriptHost() : nullptr;
    if (record.callbackRef == LUA_NOREF || !host || !host->GetState())
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "QueryServerComplete no callback");
        return;
    }
    lua_State* L = host->GetState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, record.callbackRef);
    lua_pushlstring(L, response.data(), response.size());
    lua_pushboolean(L, ok ? 1 : 0);
    lua_pushnumber(L, status);
    // The function already sits on the stack beneath its three arguments, which keeps it alive
    // once the reference is gone.
    luaL_unref(L, LUA_REGISTRYINDEX, record.callbackRef);
    host->SetLuaCallName("luaCallbackIdx");
    host->CallLua(3, 0);
}

void LuaQueryCallbacks::CancelForOwner(LuaQueryOwner* owner)
{
    for (auto it = mPending.begin(); it != mPending.end();)
    {
        if (it->second.owner == owner)
        {
            LogMessage(LOG_INFO, LOG_NETWORK, "Cancelling LuaQueryCallback handle [%u]", it->first);
            // Erase returns the next entry, so the walk continues past the removed one.
            it = mPending.erase(it);
        }
        else
        {
            ++it;
        }
    }
}
