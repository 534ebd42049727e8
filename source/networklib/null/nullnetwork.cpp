/*
 * Implements the networking interfaces as stubs that do no work: each call passes its script
 * method's name to LogAbsentService and returns.
 */
#include "networklib/null/nullnetwork.h"

#include "systemlib/absentservice.h"

// The log lines name the script method that reaches each operation.

bool NullHttpClient::Request(DelegateConnection* callback, uint32_t, const std::string&, const std::string&,
                             const std::string&, uint32_t)
{
    // Ownership of callback came with the call, so refusing must free it.
    delete callback;
    LogAbsentService("QueryServer", "HTTP client");
    return false;
}

void NullMOTDManager::GetMOTDImage(MOTDClient*, const std::string&, bool, const std::string&)
{
    LogAbsentService("GetMOTDImage", "MOTD manager");
}

void NullBugReporter::FileBugReport(const std::string&)
{
    LogAbsentService("FileBugReport", "bug reporter");
}
