// Sim script class: online services, metrics and the distribution platform,
// through the HTTP query registry, the metrics client, the message of the
// day and the bug reporter of the Sim's services. Metrics bodies are built
// here (and refused when the script text is not JSON) and posted to the
// metrics client's addresses through the query registry.

#include "gamelib/game.h"
#include "gamelib/metricsbody.h"
#include "gamelib/simluaproxy.h"
#include "networklib/bugreporter.h"
#include "networklib/metricsclient.h"
#include "networklib/motdmanager.h"
#include "scriptlib/luaquerycallbacks.h"
#include "scriptlib/scripthost.h"
#include "scriptlib/scriptservices.h"
#include "systemlib/logger.h"

#include "lua.hpp"

namespace
{
// The product's id on the distribution platform; this build has none.
constexpr int kSteamAppId = 0;

// Reads argument 1 as text the way the metrics methods do: numbers are
// converted, anything else reads as an empty text.
std::string LooseText(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_isstring(L, 1) ? lua_tolstring(L, 1, &length) : nullptr;
    return text ? std::string(text, length) : std::string();
}
} // namespace

int SimLuaProxy::QueryServer(lua_State* L)
{
    LogMessage(LOG_INFO, LOG_NETWORK, "SimLuaProxy::QueryServer()");
    const char* url = luaL_checkstring(L, 1);
    const char* method = luaL_optstring(L, 3, "POST");
    const char* body = luaL_optstring(L, 4, "");
    const lua_Number timeout = luaL_optnumber(L, 5, 5);
    // A time-out of 0 would mean none at all, so a script could hold the
    // one worker for good: refused, like any time-out outside u32 seconds.
    if (!(timeout >= 1 && timeout <= 4294967295.0))
    {
        LogMessage(LOG_WARNING, LOG_NETWORK, "QueryServer: time-out %g refused (timeoutSeconds != 0); no request made",
                   static_cast<double>(timeout));
        return 0;
    }
    lua_pushvalue(L, 2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    Services().queries->QueryServer(this, ref, url, method, body, static_cast<uint32_t>(timeout));
    return 0;
}

int SimLuaProxy::SendProfileStats(lua_State* L)
{
    std::string body;
    if (IsUserDataCollection() && BuildMetricsBody(Services().metrics->GetClientKey(), LooseText(L), body))
        Services().queries->QueryServer(this, LUA_NOREF, Services().metrics->GetMetricWriteUrl(), "POST", body, 5);
    return 0;
}

int SimLuaProxy::SendHardwareStats(lua_State* L)
{
    const std::string* survey = mGame.GetHardwareStats();
    if (!IsUserDataCollection() || !survey)
        return 0;
    std::string data, body;
    if (BuildHardwareStatsData(Services().scriptServices->GetPlatformUserId(), *survey, data) &&
        BuildMetricsBody(Services().metrics->GetClientKey(), data, body))
        Services().queries->QueryServer(this, LUA_NOREF, Services().metrics->GetMetricWriteUrl(), "POST", body, 5);
    return 0;
}

int SimLuaProxy::QueryStats(lua_State* L)
{
    const std::string data = LooseText(L);
    LogMessage(LOG_INFO, LOG_NETWORK, "QueryStats: %s", data.c_str());
    std::string body;
    if (!BuildMetricsBody(Services().metrics->GetClientKey(), data, body))
        return 0;
    lua_pushvalue(L, 2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    Services().queries->QueryServer(this, ref, Services().metrics->GetAnalysisUrl(), "POST", body, 5);
    return 0;
}

int SimLuaProxy::LogBulkMetric(lua_State* L)
{
    Services().metrics->SendJSMessage("BulkMetrics:" + LooseText(L));
    return 0;
}

int SimLuaProxy::SendUITrigger(lua_State* L)
{
    Services().metrics->SendJSMessage("UITrigger:" + LooseText(L));
    return 0;
}

int SimLuaProxy::SendJSMessage(lua_State* L)
{
    Services().metrics->SendJSMessage(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::RequestPlayerID(lua_State* L)
{
    Services().metrics->SendJSMessage("GetPlayerID");
    return 0;
}

int SimLuaProxy::GetSteamIDNumber(lua_State* L)
{
    // No platform user interface: the id is 0.
    lua_pushnumber(L, 0);
    return 1;
}

int SimLuaProxy::GetUserID(lua_State* L)
{
    const std::string id = Services().scriptServices->GetPlatformUserId();
    lua_pushlstring(L, id.data(), id.size());
    return 1;
}

int SimLuaProxy::GetSteamAppID(lua_State* L)
{
    lua_pushnumber(L, kSteamAppId);
    return 1;
}

int SimLuaProxy::GetGameID(lua_State* L)
{
    lua_pushstring(L, "WL");
    return 1;
}

int SimLuaProxy::SendGameStat(lua_State* L)
{
    // Without the platform's statistics interface nothing is set.
    luaL_checkstring(L, 1);
    luaL_checknumber(L, 2);
    return 0;
}

int SimLuaProxy::GetMOTDImage(lua_State* L)
{
    const char* url = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TBOOLEAN);
    const bool useCache = lua_toboolean(L, 2) != 0;
    const char* imageId = luaL_checkstring(L, 3);
    lua_pushvalue(L, 4);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    // The newest callback replaces the one kept, which is released.
    if (mMOTDCallbackRef != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, mMOTDCallbackRef);
    mMOTDCallbackRef = ref;
    Services().motd->GetMOTDImage(this, url, useCache, imageId);
    return 0;
}

void SimLuaProxy::OnMOTDImageComplete(bool pictureExists, bool ok, bool release)
{
    lua_State* L = mSim->GetLuaState();
    const int ref = mMOTDCallbackRef;
    if (!L || ref == LUA_NOREF)
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "GetMOTDImageComplete no callback");
        return;
    }
    // Forgotten before the call, which may ask for a new picture.
    if (release)
        mMOTDCallbackRef = LUA_NOREF;
    if (!pictureExists)
    {
        if (release)
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return;
    }
    lua_pushboolean(L, ok ? 1 : 0);
    if (release)
    {
        CallKeptCallback(ref, 1, "completeMOTDCallbackIdx");
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_insert(L, -2);
    mSim->SetLuaCallName("completeMOTDCallbackIdx");
    mSim->CallLua(1, 0);
}

int SimLuaProxy::FileBugReport(lua_State* L)
{
    Services().bugReporter->FileBugReport(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::IsBugReportRunning(lua_State* L)
{
    lua_pushboolean(L, Services().bugReporter->IsBugReportRunning());
    return 1;
}

int SimLuaProxy::DidBugReportSucceed(lua_State* L)
{
    lua_pushboolean(L, Services().bugReporter->DidBugReportSucceed());
    return 1;
}
