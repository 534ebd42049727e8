#include "networklib/null/nullnetwork.h"

#include "systemlib/absentservice.h"

// The log lines name the script method that reaches each operation.

bool NullHttpClient::Request(HttpCompletion*, uint32_t, const std::string&, const std::string&, const std::string&,
                             uint32_t)
{
    LogAbsentService("QueryServer", "HTTP client");
    return false;
}

int NullMOTDManager::GetMOTDImage(lua_State*)
{
    LogAbsentService("GetMOTDImage", "MOTD manager");
    return 0;
}

void NullBugReporter::FileBugReport(const char*)
{
    LogAbsentService("FileBugReport", "bug reporter");
}
