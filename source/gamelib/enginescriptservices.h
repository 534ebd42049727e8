#pragma once

// The script host's view of the engine's services: script files come from
// the mounted file systems, existence checks from the data mount "DEV".
// There is no browser, platform user or crash-report address on this
// platform yet, so those answer as the defaults do.

#include "scriptlib/scriptservices.h"

class EngineScriptServices : public ScriptServices
{
public:
    bool ReadWholeFile(const std::string& path, std::string& out) override;
    bool ExistsOnDataMount(const std::string& path) override;
};
