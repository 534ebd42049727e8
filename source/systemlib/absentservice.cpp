#include "systemlib/absentservice.h"

#include "systemlib/logger.h"

#include <set>
#include <string>

void LogAbsentService(const char* method, const char* service)
{
    static std::set<std::string> sLogged;
    if (!sLogged.insert(method).second)
        return;
    LogMessage(LOG_WARNING, LOG_GENERAL, "Sim.%s: no %s on this platform; the call does nothing", method, service);
}
