/*
 * Supplies the default platform services: a web address is only logged, and both string queries
 * answer with empty text.
 */
#include "scriptlib/scriptservices.h"

#include "systemlib/logger.h"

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
