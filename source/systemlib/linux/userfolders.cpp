/*
 * Finds the user's documents folder, turns application paths into real ones and converts between
 * multibyte and wide text. The folder comes from the environment override, then the XDG setting,
 * then the home folder, and last the working directory. The path getters at the end return paths
 * that still carry the prefix, so they have to pass through ExpandPath or FOpen before the system
 * can use them.
 */
#include "systemlib/userfolders.h"

#include "systemlib/utf8.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string HomeFolder()
{
    if (const char* home = getenv("HOME"); home && *home)
        return home;
    // Without a usable HOME, the password database supplies the folder.
    if (passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return entry->pw_dir;
    return {};
}

// XDG_DOCUMENTS_DIR from the environment, else from ~/.config/user-dirs.dirs
// (a line XDG_DOCUMENTS_DIR="$HOME/Documents").
std::string XdgDocumentsFolder(const std::string& home)
{
    if (const char* xdg = getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg)
        return xdg;
    if (home.empty())
        return {};
    const char* configHome = getenv("XDG_CONFIG_HOME");
    std::string config = (configHome && *configHome) ? std::string(configHome) : home + "/.config";
    FILE* file = fopen((config + "/user-dirs.dirs").c_str(), "r");
    if (!file)
        return {};
    std::string result;
    char line[1024];
    while (fgets(line, sizeof(line), file))
    {
        const char* key = "XDG_DOCUMENTS_DIR=\"";
        // The key has to stand at the very start of the line, so commented-out or indented entries
        // are passed over.
        if (strncmp(line, key, strlen(key)) != 0)
            continue;
        std::string value(line + strlen(key));
        size_t end = value.find('"');
        // No closing quote, as in a line cut off by the buffer, leaves the result empty and the
        // caller falls back to the home folder.
        if (end == std::string::npos)
            break;
        value.resize(end);
        // With home /home/user, the value $HOME/Papers becomes /home/user/Papers; 5 is the length
        // of $HOME.
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        result = value;
        break;
    }
    fclose(file);
    return result;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace

std::string ToForwardSlashes(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string GetDocumentsFolder()
{
    if (const char* overridden = getenv(kDocumentsEnvOverride); overridden && *overridden)
        return WithSlash(overridden);
    const std::string home = HomeFolder();
    std::string documents = XdgDocumentsFolder(home);
    if (!documents.empty())
        return WithSlash(documents);
    // Documents is also chosen when the home folder itself does not exist; home alone is used only
    // when it exists without a Documents folder.
    if (!home.empty())
    {
        // $HOME/Documents, or the home folder itself on systems without one.
        if (IsFolder(home + "/Documents") || !IsFolder(home))
            return WithSlash(home + "/Documents");
        return WithSlash(home);
    }
    return "./";
}

// The prefix has to be four characters long for the comparison and the cut to agree.
// GetDocumentsFolder ends in a slash, so the rest of the path is appended directly.
std::string ExpandPath(const std::string& path)
{
    // The prefix only ever stands at the start.
    if (path.compare(0, 4, kAppPathPrefix) == 0)
        return ToForwardSlashes(GetDocumentsFolder() + path.substr(4));
    return ToForwardSlashes(path);
}

std::wstring MultiByteToWide(const std::string& text, uint32_t codePage)
{
    std::wstring out;
    if (text.empty())
        return out;
    if (codePage == CP_UTF8_CODEPAGE)
    {
        for (size_t i = 0; i < text.size();)
        {
            uint32_t cp;
            bool valid;
            i += DecodeUtf8(text.data() + i, text.size() - i, cp, valid);
            // One malformed sequence discards the whole text, so callers get an empty string
            // rather than a partial one.
            if (!valid)
                return {};
            // wchar_t has 32 bits on Linux, so each code point fits one element and needs no
            // surrogate pair.
            out.push_back(static_cast<wchar_t>(cp));
        }
        return out;
    }
    // Other code pages go through the current C locale, whatever codePage says. This first call
    // only measures, and gives -1 for a sequence the locale cannot read.
    size_t length = mbstowcs(nullptr, text.c_str(), 0);
    if (length == static_cast<size_t>(-1))
        return {};
    out.resize(length);
    // The length leaves out the terminator, so this fills the string exactly and writes none.
    mbstowcs(out.data(), text.c_str(), length);
    return out;
}

std::string WideToMultiByte(const std::wstring& text, uint32_t codePage)
{
    std::string out;
    if (text.empty())
        return out;
    if (codePage == CP_UTF8_CODEPAGE)
    {
        char bytes[4];
        for (wchar_t w : text)
        {
            const uint32_t cp = static_cast<uint32_t>(w);
            // Surrogates and values above 0x10FFFF have no UTF-8 form; one of them empties the
            // whole result.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return {};
            out.append(bytes, static_cast<size_t>(EncodeUtf8(cp, bytes)));
        }
        return out;
    }
    size_t length = wcstombs(nullptr, text.c_str(), 0);
    if (length == static_cast<size_t>(-1))
        return {};
    out.resize(length);
    wcstombs(out.data(), text.c_str(), length);
    return out;
}

FILE* FOpen(const char* path, const char* mode)
{
    if (!path || !mode)
        return nullptr;
    // Text and binary modes are the same stream here.
    char plainMode[10];
    size_t n = 0;
    // "wt" becomes "w". The bound keeps one byte free for the terminator.
    for (const char* m = mode; *m && n + 1 < sizeof(plainMode); ++m)
        if (*m != 't')
            plainMode[n++] = *m;
    plainMode[n] = '\0';
    return fopen(ExpandPath(path).c_str(), plainMode);
}

std::string GetUserDataPath()
{
    return std::string(kAppPathPrefix) + "Vorn/Wildlorn/";
}

std::string GetAgreementsPath()
{
    return std::string(kAppPathPrefix) + "Vorn/Agreements/Wildlorn/";
}

std::string GetSettingsFilePath()
{
    return GetUserDataPath() + "settings.ini";
}

std::string GetAgreementsSettingsFilePath()
{
    return GetAgreementsPath() + "agreements_settings.ini";
}
