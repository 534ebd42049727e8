/*
 * Picks which package paths to mount and registers each with the file layer. MountPackage chooses
 * the file system class from the path and registers it. MountNewestPatch and MountInstalledContent
 * find folders and pass them to MountFolderPackage, which prefers a package file over the bare
 * folder and itself ends in MountPackage.
 */
#include "systemlib/filesystem/contentpackages.h"

#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/filesystem/zipfilesystem.h"
#include "systemlib/folders.h"
#include "systemlib/textutil.h"
#include "systemlib/userfolders.h"
#include "systemlib/vornfile.h"

#include <cstdio>
#include <vector>

namespace
{
bool CanOpen(const std::string& path)
{
    FILE* file = FOpen(path.c_str(), "rb");
    if (!file)
        return false;
    fclose(file);
    return true;
}

bool EndsWithZip(const std::string& path)
{
    // The length test comes first so the pointer cannot start before the text; a path of just
    // ".zip" counts.
    return path.size() >= 4 && CompareNoCase(path.c_str() + path.size() - 4, ".zip") == 0;
}

// The package file inside a folder, or the folder itself.
FileSystem* MountFolderPackage(const std::string& folder, const char* zipName, const char* psarcName)
{
    const std::string zipPath = folder + "/" + zipName;
    if (CanOpen(zipPath))
        return MountPackage(zipPath);
    const std::string psarcPath = folder + "/" + psarcName;
    if (CanOpen(psarcPath))
        return MountPackage(psarcPath);
    return MountPackage(folder);
}
} // namespace

FileSystem* MountPackage(const std::string& path)
{
    if (path.empty() || path[0] == '#')
        return nullptr;
    FileSystem* fileSystem = nullptr;
    if (EndsWithZip(path))
        fileSystem = new ZipFileSystem();
    else
        fileSystem = new LocalFileSystem();
    // A refused registration leaves the object to be freed here; after success it stays alive for
    // the caller to use.
    if (!RegisterFileSystem(fileSystem, "DEV=" + path, true))
    {
        delete fileSystem;
        return nullptr;
    }
    return fileSystem;
}

FileSystem* MountNewestPatch(const std::string& root)
{
    // Patches are looked for only below the game's own root: a folder at a
    // fixed system-wide path can be made by any user of the machine, and a
    // patch replaces the game's scripts.
    const std::string contentRoot = GetContentRootPath();
    const std::string& base = contentRoot.empty() ? root : contentRoot;
    for (int n = 99; n >= 1; --n)
    {
        char name[16];
        snprintf(name, sizeof(name), "PATCH%02d", n);
        // No separator is added, so the base must end in "/": "data/" and 7 give "data/PATCH07".
        const std::string folder = base + name;
        // The first folder with this file ends the search, even when mounting it then fails and
        // null is returned.
        if (CanOpen(folder + "/patchinfo.txt"))
            return MountFolderPackage(folder, "patch.zip", "patch.psarc");
    }
    return nullptr;
}

void MountInstalledContent(const std::map<uint32_t, std::string>& installed)
{
    for (const auto& [contentId, folder] : installed)
    {
        if (FileSystem* fileSystem = MountFolderPackage(folder, "dlc.zip", "dlc.psarc"))
            AddMountedPackage(MountedPackage{contentId, folder, fileSystem});
    }
}
