#pragma once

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
int FOpenS(FILE** out, const char* path, const char* mode);

// File attribute bits as the engine reads them.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// One entry of a folder search.
struct FindData
{
    uint32_t mAttributes = 0;
    uint64_t mSize = 0;
    int64_t mModifiedTime = 0;
    std::string mName;
};

// A folder search over a pattern whose last component may hold '*' and '?'.
class FindHandle
{
public:
    FindHandle() = default;
    ~FindHandle();
    FindHandle(FindHandle&& other) noexcept;
    FindHandle& operator=(FindHandle&& other) noexcept;
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    bool IsValid() const { return mDir != nullptr; }
    // The next match, false when there is none.
    bool Next(FindData& out);
    void Close();

private:
    friend FindHandle FindFirstFileInPath(const char* path, FindData& out);
    void* mDir = nullptr;
    std::string mFolder;
    std::string mPattern;
};

// Starts a search; an invalid handle (out untouched) when nothing matches.
FindHandle FindFirstFileInPath(const char* path, FindData& out);

// 0 on success, -1 on failure.
int RemoveFile(const char* path);
uint32_t GetPathAttributes(const char* path);
bool CopyFileContents(const char* source, const char* destination);

// Creates every missing folder of a folder path (expanded); true when it exists afterwards.
bool CreateFolders(const std::string& folderPath);
// Creates the folders that hold a file path.
bool CreateFoldersForFile(const std::string& filePath);

std::string GetUserDataPath();
std::string GetAgreementsPath();
std::string GetSettingsFilePath();
std::string GetAgreementsSettingsFilePath();
