/*
 * Remembers the method names already reported, whatever service they named, so each is logged once
 * until the set is cleared.
 */
#include "systemlib/absentservice.h"

#include "systemlib/logger.h"

#include <set>
#include <string>

namespace
{
std::set<std::string> sLogged;
} // namespace

void LogAbsentService(const char* method, const char* service)
{
    if (!sLogged.insert(method).second)
        return;
    LogMessage(LOG_WARNING, LOG_GENERAL, "Sim.%s: no %s on this platform; the call does nothing", method, service);
}

void ForgetLoggedAbsentServices()
{
    sLogged.clear();
}
