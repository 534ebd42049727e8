#pragma once

#include <string>

// The data folder the engine runs in (its working folder while it runs). The
// folder WILDLORN_DATA_DIR names wins; otherwise it is "data" beside the
// executable's folder, so <root>/bin/wildlorn runs on <root>/data wherever
// it is started from (a build's bin/ has the data link beside it).
// named: the setting (null or empty when unset); executablePath: the
// executable's own path (empty when unknown, which leaves "../data" of the
// working folder).
std::string ChooseDataFolder(const char* named, const std::string& executablePath);
