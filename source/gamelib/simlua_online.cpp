// Sim script class: online services, metrics and the distribution platform,
// through the HTTP client and its query registry, the metrics client, the
// distribution platform, the message of the day and the bug reporter of the
// Sim's services. Metrics bodies carry the metrics client's key and go to
// its addresses (none when it has no address); they are built here and
// refused when the script text is not JSON.

#include "gamelib/metricsbody.h"
#include "gamelib/simluaproxy.h"
#include "networklib/bugreporter.h"
#include "networklib/httpclient.h"
#include "networklib/metricsclient.h"
#include "networklib/motdmanager.h"
#include "scriptlib/luaquerycallbacks.h"
#include "scriptlib/scripthost.h"
#include "systemlib/distributionplatform.h"
#include "systemlib/logger.h"

#include "lua.hpp"

#include <cfloat>
#include <cmath>

namespace
{
constexpr uint32_t kMetricsTimeoutSeconds = 5;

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
    const MetricsClient& metrics = *Services().metrics;
    std::string body;
    if (IsUserDataCollection() && !metrics.GetMetricWriteUrl().empty() &&
        BuildMetricsBody(metrics.GetClientKey(), LooseText(L), body))
        Services().http->Request(nullptr, 0, metrics.GetMetricWriteUrl(), "POST", body, kMetricsTimeoutSeconds);
    return 0;
}

int SimLuaProxy::SendHardwareStats(lua_State* L)
{
    const MetricsClient& metrics = *Services().metrics;
    const std::string* survey = Services().hardwareStats;
    std::string data;
    std::string body;
    if (IsUserDataCollection() && survey && !metrics.GetMetricWriteUrl().empty() &&
        BuildHardwareStatsData(GetPlatformUserId(*Services().platform), *survey, data) &&
        BuildMetricsBody(metrics.GetClientKey(), data, body))
        Services().http->Request(nullptr, 0, metrics.GetMetricWriteUrl(), "POST", body, kMetricsTimeoutSeconds);
    return 0;
}

int SimLuaProxy::QueryStats(lua_State* L)
{
    const MetricsClient& metrics = *Services().metrics;
    const std::string data = LooseText(L);
    LogMessage(LOG_INFO, LOG_NETWORK, "QueryStats: %s", data.c_str());
    std::string body;
    if (metrics.GetAnalysisUrl().empty() || !BuildMetricsBody(metrics.GetClientKey(), data, body))
        return 0;
    lua_pushvalue(L, 2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    Services().queries->QueryServer(this, ref, metrics.GetAnalysisUrl(), "POST", body, kMetricsTimeoutSeconds);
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
    // The account number as the user-id text shows it (0 without a user).
    uint64_t id = 0;
    Services().platform->GetUserId(id);
    lua_pushnumber(L, GetPlatformAccountNumber(id));
    return 1;
}

int SimLuaProxy::GetUserID(lua_State* L)
{
    const std::string id = GetPlatformUserId(*Services().platform);
    lua_pushlstring(L, id.data(), id.size());
    return 1;
}

int SimLuaProxy::GetSteamAppID(lua_State* L)
{
    lua_pushnumber(L, GetDistributionPlatformAppId());
    return 1;
}

int SimLuaProxy::GetGameID(lua_State* L)
{
    lua_pushstring(L, "WL");
    return 1;
}

int SimLuaProxy::SendGameStat(lua_State* L)
{
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    const double number = luaL_checknumber(L, 2);
    // A number beyond the float range is no statistic: the platform refuses
    // it rather than a conversion making it up.
    const float value = std::fabs(number) <= FLT_MAX ? static_cast<float>(number) : NAN;
    Services().platform->SetStat(std::string(name, length), value);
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
