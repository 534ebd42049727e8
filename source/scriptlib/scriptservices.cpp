#include "scriptlib/scriptservices.h"

#include "systemlib/logger.h"

#include <atomic>

bool ScriptServices::ReadWholeFile(const std::string& path, std::string& out)
{
    out.clear();
    return false;
}

bool ScriptServices::ExistsOnDataMount(const std::string& path)
{
    return false;
}

void ScriptServices::OpenUrl(const std::string& url)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "VisitURL: no browser to open %s", url.c_str());
}

std::string ScriptServices::GetPlatformUserId()
{
    return std::string();
}

std::string ScriptServices::GetCrashReportUrl()
{
    return std::string();
}

namespace
{
ScriptServices sDefaultServices;
std::atomic<ScriptServices*> sServices{&sDefaultServices};
} // namespace

ScriptServices& GetScriptServices()
{
    return *sServices.load(std::memory_order_acquire);
}

void SetScriptServices(ScriptServices* services)
{
    sServices.store(services ? services : &sDefaultServices, std::memory_order_release);
}
