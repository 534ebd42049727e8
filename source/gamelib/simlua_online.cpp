// Sim script class: online services, metrics and the distribution platform.
// This platform has no HTTP client, metrics client, web front end, MOTD
// manager, bug reporter or platform user and statistics interfaces yet: the
// methods check their arguments and answer as the engine does without them.
// Metrics bodies are still built (and refused when the script text is not
// JSON) so that the body is right once a client sends it.

#include "systemlib/absentservice.h"
#include "gamelib/metricsbody.h"
#include "gamelib/simluaproxy.h"
#include "scriptlib/luaquerycallbacks.h"
#include "scriptlib/scripthost.h"
#include "scriptlib/scriptservices.h"
#include "simlib/sim.h"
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

// Hands a message to the web front end's sink; there is no front end here.
void SendToFrontEnd(const char* method, const std::string& message)
{
    LogAbsentService(method, "web front end");
}

// Builds the metrics body for a POST to the metrics client; nothing is sent
// without a metrics client.
void PostMetrics(const char* method, const std::string& metricData)
{
    std::string body;
    if (!BuildMetricsBody(std::string(), metricData, body))
        return;
    LogAbsentService(method, "metrics client");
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
    if (!sLuaQueryCallbacks)
    {
        // No HTTP client: the request is never made and never answered.
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        LogAbsentService("QueryServer", "HTTP client");
        return 0;
    }
    sLuaQueryCallbacks->QueryServer(this, ref, url, method, body, timeout > 0 ? static_cast<uint32_t>(timeout) : 0);
    return 0;
}

int SimLuaProxy::SendProfileStats(lua_State* L)
{
    const std::string data = LooseText(L);
    if (IsUserDataCollection())
        PostMetrics("SendProfileStats", data);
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
    PostMetrics("QueryStats", data);
    return 0;
}

int SimLuaProxy::LogBulkMetric(lua_State* L)
{
    SendToFrontEnd("LogBulkMetric", "BulkMetrics:" + LooseText(L));
    return 0;
}

int SimLuaProxy::SendUITrigger(lua_State* L)
{
    SendToFrontEnd("SendUITrigger", "UITrigger:" + LooseText(L));
    return 0;
}

int SimLuaProxy::SendJSMessage(lua_State* L)
{
    SendToFrontEnd("SendJSMessage", luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::RequestPlayerID(lua_State* L)
{
    SendToFrontEnd("RequestPlayerID", "GetPlayerID");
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
    const std::string id = GetScriptServices().GetPlatformUserId();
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
    LogAbsentService("GetMOTDImage", "MOTD manager");
    return 0;
}

int SimLuaProxy::FileBugReport(lua_State* L)
{
    luaL_checkstring(L, 1);
    LogAbsentService("FileBugReport", "bug reporter");
    return 0;
}

int SimLuaProxy::IsBugReportRunning(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int SimLuaProxy::DidBugReportSucceed(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}
