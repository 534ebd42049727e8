#pragma once

// The user's folders and the platform's paths; the folder and file
// operations themselves are in folders.h.

#include "systemlib/folders.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Paths are UTF-8 with "/" separators ("\\" is accepted and turned into "/").
// A path beginning with "APP:" lies under the user's documents folder.
constexpr const char* kAppPathPrefix = "APP:";

// The environment variable that overrides the documents folder (tests, CI).
constexpr const char* kDocumentsEnvOverride = "WILDLORN_DOCUMENTS_DIR";

// The user's documents folder followed by "/": the override variable, else the
// XDG documents folder, else $HOME/Documents, else the home folder, else the
// working folder. Read anew at every call.
std::string GetDocumentsFolder();

// The path with every "\\" turned into "/".
std::string ToForwardSlashes(std::string path);

// The path the platform calls take: "APP:" expanded, "\\" turned into "/".
std::string ExpandPath(const std::string& path);

// Whole-text conversions between UTF-8 (code page 65001) or the current
// locale and wide text; an empty or unconvertible text gives an empty result.
constexpr uint32_t CP_UTF8_CODEPAGE = 65001;
std::wstring MultiByteToWide(const std::string& text, uint32_t codePage);
std::string WideToMultiByte(const std::wstring& text, uint32_t codePage);

// fopen on the expanded path; the engine's only way to open a C stream.
FILE* FOpen(const char* path, const char* mode);

// The user folders: "APP:Vorn/Wildlorn/", its agreements folder and the two
// settings files.
std::string GetUserDataPath();
std::string GetAgreementsPath();
std::string GetSettingsFilePath();
std::string GetAgreementsSettingsFilePath();
