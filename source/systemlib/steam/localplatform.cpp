/*
 * Runs the platform's services from files in one folder, with small ini helpers for settings and
 * jansson for the statistics. Initialize reads the configuration and, unless that names a nonzero
 * result, brings up cloud storage and the crash handler; the user calls are refused while the
 * platform is not running. Signing in is lazy: GetUserId, GetUserName and SetStat go through
 * SignIn, which reads the user and the statistics once. Statistics then live in memory until
 * Shutdown stores them. Call results, such as the workshop's, wait in a locked queue until Update
 * runs them.
 */
#include "systemlib/steam/localplatform.h"

#include "systemlib/atomicfile.h"
#include "systemlib/buildinfo.h"
#include "systemlib/crashhandler.h"
#include "systemlib/steam/localremotestorage.h"
#include "systemlib/steam/remotestorage.h"
#include "systemlib/textutil.h"
#include "systemlib/userfolders.h"
#include "systemlib/utf8.h"

#include <jansson.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace
{
// Files of the platform are small; anything larger is not one of them.
constexpr size_t kMaxFileBytes = 1024 * 1024;

using IniSections = std::map<std::string, std::map<std::string, std::string>>;

// One warning of the platform, formatted here and logged as data.
void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warn(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // A text longer than 1023 bytes is cut to fit the buffer.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogPlatformWarning(1, text);
}

// Missing is kept apart from Failed because a fresh folder has no files yet: readers stay silent
// on Missing and warn on Failed.
enum class ReadResult
{
    Missing,
    Read,
    Failed,
};

ReadResult ReadSmallFile(const std::string& path, std::string& out)
{
    out.clear();
    FILE* file = FOpen(path.c_str(), "rb");
    // Only ENOENT counts as missing; a file that exists but may not be opened is Failed.
    if (!file)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    char buffer[4096];
    size_t n;
    // The size test stops a huge file at most one block past the limit instead of filling memory;
    // going past the limit is then reported as Failed.
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0 && out.size() <= kMaxFileBytes)
        out.append(buffer, n);
    const bool failed = ferror(file) != 0 || out.size() > kMaxFileBytes;
    fclose(file);
    return failed ? ReadResult::Failed : ReadResult::Read;
}

std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Strict ini: "[section]", "key = value", comments (';' or '#') and blank
// lines; anything else, a key before any section or a NUL byte makes the
// whole text malformed (false, with the line number).
bool ParseIni(const std::string& text, IniSections& out, size_t& badLine)
{
    out.clear();
    badLine = 0;
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
    {
        badLine = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(nul), '\n'));
        return false;
    }
    std::string section;
    bool inSection = false;
    size_t start = 0;
    for (size_t number = 1; start <= text.size(); ++number)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Trim removes only blanks and tabs, so the carriage return of a CRLF line has to go first
        // or it would end up in the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = Trim(line);
        badLine = number;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[')
        {
            if (line.back() != ']' || Trim(line.substr(1, line.size() - 2)).empty())
                return false;
            section = Trim(line.substr(1, line.size() - 2));
            inSection = true;
            // Creates the section even when no key follows. A section named twice is continued,
            // not replaced.
            out[section];
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos || Trim(line.substr(0, equals)).empty())
            return false;
        // Only the first '=' divides the line: "a = b = c" gives key "a" and value "b = c". A
        // repeated key keeps its last value.
        out[section][Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
    badLine = 0;
    return true;
}

// Reads an ini file of the platform; a missing file is empty, a malformed one
// is logged and read as empty.
IniSections ReadIni(const std::string& folder, const char* name)
{
    IniSections sections;
    std::string text;
    const ReadResult read = ReadSmallFile(folder + name, text);
    size_t badLine = 0;
    if (read == ReadResult::Failed)
        Warn("LocalPlatform: %s%s cannot be read; it is taken as empty", folder.c_str(), name);
    else if (read == ReadResult::Read && !ParseIni(text, sections, badLine))
        Warn("LocalPlatform: %s%s is not an ini file (line %zu); it is taken as empty", folder.c_str(), name, badLine);
    return sections;
}

// A missing section, a missing key and an empty value all give the same empty text, so callers
// treat an empty setting as not set.
std::string Lookup(const IniSections& sections, const char* section, const char* key)
{
    auto s = sections.find(section);
    if (s == sections.end())
        return std::string();
    auto k = s->second.find(key);
    return k == s->second.end() ? std::string() : k->second;
}

// A decimal number written as such: digits only, no leading zero, no
// overflow past the maximum.
bool ParseDecimal(const std::string& text, uint64_t maximum, uint64_t& out)
{
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return false;
    uint64_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap around. With maximum 4294967295 and
        // 429496729 read so far, a last digit 5 passes (4294967290 / 10 = 429496729), while 6
        // gives 429496728 and is refused. The maximum must be at least 9, or the subtraction
        // itself would wrap.
        if (value > (maximum - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

bool ParseInt(const std::string& text, int& out)
{
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    // The negative range reaches one further than the positive, hence the two maximums. A lone "-"
    // leaves an empty text, which ParseDecimal refuses.
    if (!ParseDecimal(negative ? text.substr(1) : text, negative ? 2147483648ull : 2147483647ull, magnitude))
        return false;
    // Negated in 64 bits because 2147483648 does not fit an int before the sign is applied.
    out = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

bool IsUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();)
    {
        uint32_t codePoint;
        bool valid;
        at += DecodeUtf8(text.data() + at, text.size() - at, codePoint, valid);
        if (!valid)
            return false;
    }
    return true;
}

// A new user id: random, never derived from the machine or the login.
uint64_t MakeUserId()
{
    std::random_device source;
    uint64_t id = 0;
    // Draws again on 0, since SignIn takes 0 as having no id.
    while (id == 0)
        id = (static_cast<uint64_t>(source()) << 32) | source();
    return id;
}
} // namespace

namespace
{
// Ensures the closing '/', because file names are appended directly to mFolder. An empty path
// stays empty rather than becoming the root folder.
std::string FolderPath(const std::string& folder)
{
    std::string path = ExpandPath(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}
} // namespace

// The member order in the class matters here: mFolder is built before mWorkshop uses it, and the
// lock and queue behind the callback are built before the workshop and destroyed after it.
LocalPlatform::LocalPlatform(const std::string& folder)
    : mFolder(FolderPath(folder)),
      mWorkshop(mFolder + "workshop/", [this](std::function<void()> result) { QueueCallResult(std::move(result)); })
{
}

LocalPlatform::~LocalPlatform()
{
    if (mRunning)
        Shutdown();
}

std::string LocalPlatform::GetDefaultFolder()
{
    const char* folder = getenv("WILDLORN_PLATFORM_DIR");
    // A variable set to an empty text counts as not set.
    if (folder && *folder)
        return folder;
    return GetDocumentsFolder() + "LocalPlatform/";
}

int LocalPlatform::Initialize(int argc, char** argv)
{
    const IniSections config = ReadIni(mFolder, "platform.ini");
    int result = 0;
    const std::string resultText = Lookup(config, "platform", "initialize_result");
    if (!resultText.empty() && !ParseInt(resultText, result))
        Warn("LocalPlatform: initialize_result '%s' is not a number; it is taken as 0", resultText.c_str());
    // Leaves before anything is brought up and with mRunning still false, so the destructor has
    // nothing to take down and SignIn does nothing.
    if (result != 0)
        return result;
    mQuitRequested = CompareNoCase(Lookup(config, "platform", "quit_requested").c_str(), "true") == 0;
    auto services = config.find("services");
    if (services != config.end())
        mServiceSettings = services->second;

    InitializeLocalCloudStorage();
    mCloudStorage = true;
    const std::string userFolder = ExpandPath(GetUserDataPath());
    CreateFolders(userFolder);
    char comment[128];
    snprintf(comment, sizeof(comment), "%s_%s", GetAppVersion(), GetBranchName().c_str());
    if (!InstallCrashHandler(userFolder + "crash.txt", comment))
        Warn("LocalPlatform: the crash translator could not be installed");
    mRunning = true;
    return 0;
}

RemoteStorage* LocalPlatform::GetRemoteStorage()
{
    // The store this platform installed at start-up, and only while it runs.
    return mCloudStorage ? SteamRemoteStorage() : nullptr;
}

void LocalPlatform::Update()
{
    // The queue is swapped out under the lock and run without it, so a result may itself call
    // QueueCallResult; what it queues waits for the next Update.
    std::vector<std::function<void()>> due;
    {
        ScopedMutex lock(mCallResultsLock);
        due.swap(mCallResults);
    }
    for (std::function<void()>& result : due)
        result();
}

int LocalPlatform::Shutdown()
{
    // Statistics are stored only after a sign-in, because until then mStats has not been loaded
    // and storing it would replace the file with an empty object. The flags cleared below make a
    // second call do nothing.
    if (mSignedIn)
        StoreStats();
    if (mRunning)
        RemoveCrashHandler();
    if (mCloudStorage)
        ShutdownLocalCloudStorage();
    mCloudStorage = false;
    mRunning = false;
    mSignedIn = false;
    return 0;
}

void LocalPlatform::SignIn()
{
    if (mSignedIn || !mRunning)
        return;
    // Set before the files are read, so they are read once per run even when reading or writing
    // them fails.
    mSignedIn = true;
    const IniSections user = ReadIni(mFolder, "user.ini");
    const std::string idText = Lookup(user, "user", "id");
    mUserName = Lookup(user, "user", "name");
    if (!idText.empty() && (!ParseDecimal(idText, UINT64_MAX, mUserId) || mUserId == 0))
        Warn("LocalPlatform: the user id '%s' of %suser.ini is not a number from 1 to 2^64 - 1; a new user "
             "is made",
             idText.c_str(), mFolder.c_str());
    if (idText.empty() || mUserId == 0)
    {
        mUserId = MakeUserId();
        // A name from the file is kept when only the id was missing. One with a line break is
        // replaced, as it could spoil the line written below.
        if (mUserName.empty() || mUserName.find_first_of("\r\n") != std::string::npos)
            mUserName = "Player";
        const std::string text = "[user]\nid = " + std::to_string(mUserId) + "\nname = " + mUserName + "\n";
        if (!CreateFolders(mFolder) || !WriteFileAtomically((mFolder + "user.ini").c_str(), text.data(), text.size()))
            Warn("LocalPlatform: %suser.ini could not be written; the new user lasts for this run", mFolder.c_str());
    }
    // Runs for known and new users alike, before SetStat can add to the map.
    LoadStats();
}

bool LocalPlatform::GetUserId(uint64_t& id)
{
    SignIn();
    if (!mSignedIn)
        return false;
    id = mUserId;
    return true;
}

std::string LocalPlatform::GetUserName()
{
    SignIn();
    return mSignedIn ? mUserName : std::string();
}

void LocalPlatform::LoadStats()
{
    mStats.clear();
    std::string text;
    const ReadResult read = ReadSmallFile(mFolder + "stats.json", text);
    if (read == ReadResult::Missing)
        return;
    json_error_t error;
    json_t* root = read == ReadResult::Read ? json_loadb(text.data(), text.size(), 0, &error) : nullptr;
    bool good = json_is_object(root) && json_object_size(root) <= kMaxStats;
    const char* name;
    json_t* value;
    // With a null root or one that is not an object this loop has no turns, and json_decref
    // accepts null, so a failed parse needs no branch of its own.
    json_object_foreach(root, name, value)
    {
        // Once good is false it stays so: a single entry that is not a number discards the whole
        // file, including the entries already taken.
        good = good && json_is_number(value) && std::isfinite(json_number_value(value));
        if (good)
            mStats[name] = static_cast<float>(json_number_value(value));
    }
    json_decref(root);
    if (!good)
    {
        mStats.clear();
        Warn("LocalPlatform: %sstats.json is not an object of numbers; the statistics start afresh", mFolder.c_str());
    }
}

// Changes the value in memory only. The checks match what the file can hold: JSON has no infinity
// or NaN, jansson refuses keys that are not UTF-8, and a key passed as a C string would end at a
// NUL.
bool LocalPlatform::SetStat(const std::string& name, float value)
{
    SignIn();
    const char* refusal = nullptr;
    if (!mSignedIn)
        refusal = "the platform is not running";
    else if (!std::isfinite(value))
        refusal = "the value is not a finite number";
    else if (name.empty() || name.size() > kMaxStatNameBytes || !IsUtf8(name) || name.find('\0') != std::string::npos)
        refusal = "the name is empty, longer than 128 bytes, not UTF-8 or holds a NUL";
    else if (mStats.size() >= kMaxStats && mStats.find(name) == mStats.end())
        refusal = "1024 statistics exist";
    if (refusal)
    {
        if (!mStatRefusalLogged)
            Warn("LocalPlatform: a statistic was refused (%s); later refusals are not logged", refusal);
        mStatRefusalLogged = true;
        return false;
    }
    mStats[name] = value;
    return true;
}

bool LocalPlatform::StoreStats()
{
    json_t* root = json_object();
    for (const auto& [name, value] : mStats)
        json_object_set_new(root, name.c_str(), json_real(value));
    // Nine significant digits are enough for a float to read back as exactly the same value.
    char* text = json_dumps(root, JSON_INDENT(2) | JSON_PRESERVE_ORDER | JSON_REAL_PRECISION(9));
    json_decref(root);
    // A failed dump leaves the body empty and so ends in the warning below; having no statistics
    // still gives "{}" and is written.
    const std::string body = text ? std::string(text) + "\n" : std::string();
    free(text);
    if (!body.empty() && CreateFolders(mFolder) &&
        WriteFileAtomically((mFolder + "stats.json").c_str(), body.data(), body.size()))
        return true;
    Warn("LocalPlatform: %sstats.json could not be written", mFolder.c_str());
    return false;
}

// Adds to the caller's map without clearing it.
void LocalPlatform::GetInstalledContent(std::map<uint32_t, std::string>& content)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = fs::path(mFolder) / "content";
    if (!fs::is_directory(root, error))
        return;
    const fs::path realRoot = fs::canonical(root, error);
    if (error)
        return;
    // The closing '/' makes the prefix test exact: with the root "/p/content", a link to
    // "/p/content-old/7" does not match, nor does one to the root itself.
    const std::string inside = realRoot.string() + "/";
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error))
    {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.')
            continue;
        uint64_t id = 0;
        // Refusing leading zeros gives each id a single spelling, so "7" and "007" cannot both
        // claim content 7. The maximum makes the later cast to 32 bits lossless.
        if (!ParseDecimal(name, UINT32_MAX, id))
        {
            Warn("LocalPlatform: content/%s is not named by a content id; it is left out", name.c_str());
            continue;
        }
        std::error_code entryError;
        // Resolves symbolic links first, so the test below judges where the entry really leads,
        // not where it is listed.
        const fs::path real = fs::canonical(entry.path(), entryError);
        if (entryError || real.string().compare(0, inside.size(), inside) != 0)
        {
            Warn("LocalPlatform: content/%s leads outside content/; it is left out", name.c_str());
            continue;
        }
        if (!fs::is_directory(real, entryError))
        {
            Warn("LocalPlatform: content/%s is not a folder; it is left out", name.c_str());
            continue;
        }
        content[static_cast<uint32_t>(id)] = real.string();
    }
}

std::string LocalPlatform::GetServiceSetting(const std::string& key)
{
    // Empty for an unknown key, and for every key before Initialize has read the services.
    auto found = mServiceSettings.find(key);
    return found == mServiceSettings.end() ? std::string() : found->second;
}

// Takes the same lock as the swap in Update, so a result lands either in the batch being taken or
// in the next one.
void LocalPlatform::QueueCallResult(std::function<void()> result)
{
    ScopedMutex lock(mCallResultsLock);
    mCallResults.push_back(std::move(result));
}

// The caller owns the new object and must still call Initialize before using its services.
DistributionPlatform* CreateDistributionPlatform()
{
    return new LocalPlatform(LocalPlatform::GetDefaultFolder());
}
