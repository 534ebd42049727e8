// Sim script class: online services, metrics and the distribution platform,
// through the HTTP query registry, the metrics client, the message of the
// day and the bug reporter of the Sim's services. Metrics bodies are built
// here (and refused when the script text is not JSON).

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
    const int timeout = static_cast<int>(luaL_optinteger(L, 5, 5));
    lua_pushvalue(L, 2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    Services().queries->QueryServer(this, ref, url, method, body, timeout > 0 ? static_cast<uint32_t>(timeout) : 0);
    return 0;
}

int SimLuaProxy::SendProfileStats(lua_State* L)
{
    std::string body;
    if (IsUserDataCollection() && BuildMetricsBody(Services().metrics->GetClientKey(), LooseText(L), body))
        Services().metrics->PostMetric(body);
    return 0;
}

int SimLuaProxy::SendHardwareStats(lua_State* L)
{
    // Only with a hardware-survey text, which this platform does not make.
    return 0;
}

int SimLuaProxy::QueryStats(lua_State* L)
{
    const std::string data = LooseText(L);
    LogMessage(LOG_INFO, LOG_NETWORK, "QueryStats: %s", data.c_str());
    std::string body;
    if (BuildMetricsBody(Services().metrics->GetClientKey(), data, body))
        Services().metrics->PostAnalysis(body);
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
    return Services().motd->GetMOTDImage(L);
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
