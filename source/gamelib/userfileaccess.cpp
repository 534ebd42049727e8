/*
 * Turns a path given by a script into the real location of a file, or refuses it, and reads files
 * as text. ResolveReadablePath normalises the path, anchors a relative one, resolves it and tests
 * the result against roots gathered afresh on each call. ReadTextFile makes no such test, so a
 * script path has to go through ResolveReadablePath first, and its output is what should be
 * opened.
 */
#include "gamelib/userfileaccess.h"

#include "systemlib/logger.h"
#include "systemlib/userfolders.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// The list is created empty on first use and lasts as long as the process; duplicates are kept.
std::vector<std::string>& PickedFolders()
{
    static std::vector<std::string> sFolders;
    return sFolders;
}

// Compares whole components, so "a/../b" is caught while "a..b/c" passes.
bool HasParentComponent(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The canonical path (links followed), or empty when it does not exist.
std::string RealPath(const std::string& path)
{
    return ResolvePath(path);
}

// The added slash keeps siblings out: with folder "/data/user", "/data/user2/x" fails and
// "/data/user/x" passes. The folder itself does not count as inside.
bool IsInside(const std::string& path, const std::string& folder)
{
    if (folder.empty())
        return false;
    std::string root = folder;
    if (root.back() != '/')
        root += '/';
    return path.compare(0, root.size(), root) == 0;
}

// Roots are resolved the same way as the file, so both sides of the prefix test are canonical. A
// root that does not exist comes out empty and matches nothing.
std::vector<std::string> AllowedRoots()
{
    std::vector<std::string> roots;
    roots.push_back(RealPath(ExpandPath(GetUserDataPath())));
    for (const std::string& folder : PickedFolders())
        roots.push_back(RealPath(ExpandPath(folder)));
    return roots;
}
} // namespace

namespace UserFileAccess
{
void AddPickedFolder(const std::string& folder)
{
    if (!folder.empty())
        PickedFolders().push_back(ToForwardSlashes(folder));
}

bool ResolveReadablePath(const std::string& scriptPath, std::string& out)
{
    out.clear();
    std::string path = ToForwardSlashes(scriptPath);
    if (path.empty() || HasParentComponent(path))
    {
        LogMessage(LOG_WARNING, LOG_GENERAL, "Refused file path '%s': it leaves the user's folders",
                   scriptPath.c_str());
        return false;
    }
    // No separator is added here, so the user data path has to end with one.
    if (path.compare(0, 4, kAppPathPrefix) != 0 && path[0] != '/')
        path = GetUserDataPath() + path;
    const std::string real = RealPath(ExpandPath(path));
    if (real.empty())
        return false; // no such file: nothing to read, nothing to refuse
    for (const std::string& root : AllowedRoots())
    {
        if (IsInside(real, root))
        {
            out = real;
            return true;
        }
    }
    LogMessage(LOG_WARNING, LOG_GENERAL, "Refused file path '%s': it leaves the user's folders", scriptPath.c_str());
    return false;
}

bool ReadTextFile(const std::string& path, std::string& out)
{
    out.clear();
    FILE* file = FOpen(path.c_str(), "rb");
    if (!file)
        return false;
    char buffer[16384];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        out.append(buffer, n);
    // A read that stopped on an error (a folder opens, then fails to read)
    // is no text: half a file must not pass for the whole of it.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
    {
        out.clear();
        return false;
    }
    std::string text;
    text.reserve(out.size());
    // Drops a "\r" only when "\n" follows: "a\r\nb" becomes "a\nb", while a lone or final "\r"
    // stays.
    for (size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n'))
            text += out[i];
    out.swap(text);
    return true;
}

std::string GetTextureDumpPath()
{
    return GetUserDataPath() + "texture_info.txt";
}
} // namespace UserFileAccess
