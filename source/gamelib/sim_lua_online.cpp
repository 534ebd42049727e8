// Sim script class: online services, metrics and the distribution platform,
// through the HTTP client and its query registry, the metrics client, the
// distribution platform, the message of the day and the bug reporter of the
// Sim's services. Metrics bodies carry the metrics client's key and go to
// its addresses (none when it has no address); they are built here and
// refused when the script text is not JSON.

#include "gamelib/game.h"
#include "gamelib/metricsbody.h"
#include "gamelib/sim_lua.h"
#include "networklib/bugreporter.h"
#include "networklib/httpclient.h"
#include "networklib/metricsclient.h"
#include "networklib/motdmanager.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/renderservices.h"
#include "renderlib/text/atlas.h"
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
    const char* url = luaL_checkstring(L, 1);
    luaL_checktype(L, 2, LUA_TBOOLEAN);
    const bool useCache = lua_toboolean(L, 2) != 0;
    const char* imageId = luaL_checkstring(L, 3);
    // The newest callback replaces the one kept, which is released.
    mMOTDCallback.Hold(L, 4);
    Services().motd->GetMOTDImage(this, url, useCache, imageId);
    return 0;
}

void SimLuaProxy::ReloadMOTDAtlas()
{
    GameRenderer* renderer = Services().render->GetGameRenderer();
    if (!renderer || !renderer->GetAtlasManager())
        return;
    // The old atlas gives its picture back first, so the load reads the
    // file as it is now rather than the texture still held under its name.
    AtlasManager& atlases = *renderer->GetAtlasManager();
    if (mMOTDAtlas != INVALID_RESOURCE_HANDLE)
        atlases.Unload(mMOTDAtlas);
    // Image widgets showing the old picture still hold its texture, which
    // the load would share as it is: its contents are replaced under them,
    // so they show the new picture too.
    TextureManager& textures = atlases.GetTextureManager();
    const ResourceHandle held = textures.Find("images/motd.tex");
    if (held != INVALID_RESOURCE_HANDLE)
        textures.Reload(held);
    mMOTDAtlas = atlases.Load("images/motd.xml");
    if (mMOTDAtlas == INVALID_RESOURCE_HANDLE)
        LogMessage(LOG_WARNING, LOG_GENERAL, "MOTD: the atlas images/motd.xml could not be loaded");
}

void SimLuaProxy::OnMOTDImageComplete(bool pictureExists, bool ok, bool release)
{
    if (pictureExists)
        ReloadMOTDAtlas();
    lua_State* L = mSim->GetLuaState();
    if (!L || !mMOTDCallback.IsPending())
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "GetMOTDImageComplete no callback");
        return;
    }
    if (!pictureExists)
    {
        if (release)
            mMOTDCallback.Drop(L);
        return;
    }
    lua_pushboolean(L, ok ? 1 : 0);
    // A last answer is released before the call, which may ask for a new
    // picture.
    if (release)
        mMOTDCallback.Answer(L, 1);
    else
        mMOTDCallback.Push(L, 1);
    mSim->SetLuaCallName("completeMOTDCallbackIdx");
    mSim->CallLua(1, 0);
}

int SimLuaProxy::FileBugReport(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    Services().bugReporter->FileBugReport(std::string(text, length));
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
