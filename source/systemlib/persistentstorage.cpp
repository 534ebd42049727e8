/*
 * Reads, writes, lists and deletes the game's save files in either the cloud store or the local
 * save folder. A basic operation first refuses a bad name, then picks the store through UsesCloud,
 * then adds the branch folder to the name and hands the result to the callback. RemoveSingleFile,
 * RemoveBetaFiles and ImportSaves are built from these operations. They set the branch override to
 * "" so that names count from the root of the store, and clear it before they return. The override
 * is unlocked state of the object, so a call from another thread in that window would resolve its
 * names against the root too.
 */
#include "systemlib/persistentstorage.h"

#include "systemlib/atomicfile.h"
#include "systemlib/buildinfo.h"
#include "systemlib/distributionplatform.h"
#include "systemlib/folders.h"
#include "systemlib/logger.h"
#include "systemlib/settings.h"
#include "systemlib/steam/steamcloudio.h"
#include "systemlib/userfolders.h"

#include <cstdio>
#include <cstring>
#include <memory>

// The do/while wrapper makes the macro a single statement, so it can stand in an unbraced if or
// else. Without a logger the arguments are not evaluated, so they must not carry side effects the
// caller relies on.
#define STORAGE_LOG(...)                                                                                               \
    do                                                                                                                 \
    {                                                                                                                  \
        if (sLogger)                                                                                                   \
            sLogger->Log(LOG_INFO, LOG_GENERAL, __VA_ARGS__);                                                          \
    } while (0)

namespace
{
const StorageCallback kNoCallback;

bool Contains(const char* text, const char* part)
{
    return strstr(text, part) != nullptr;
}

bool ContainsAnyOf(const char* text, const char* characters)
{
    return strpbrk(text, characters) != nullptr;
}

// An empty prefix matches every text, which ImportSaves relies on for the release branch. A text
// shorter than the prefix compares unequal rather than reading past its end.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A whole regular file read into a new block; false when it cannot be read.
bool ReadLocalFile(const std::string& path, std::unique_ptr<uint8_t[]>& block, uint32_t& size)
{
    FILE* file = FOpen(path.c_str(), "rb");
    if (!file)
        return false;
    uint64_t bytes = 0;
    // Sizes travel through the callbacks as 32-bit values, so a larger file fails here instead of
    // having its size cut off by the cast.
    bool ok = GetOpenFileSize(file, bytes) && bytes <= UINT32_MAX;
    if (ok)
    {
        size = static_cast<uint32_t>(bytes);
        // An empty file still gets a one-byte block; fread then returns 0, which equals the size,
        // so it counts as read.
        block.reset(new uint8_t[size > 0 ? size : 1]);
        // A short read is a failure, yet block and size are already set by then, so callers must
        // go by the return value.
        ok = fread(block.get(), 1, size, file) == size;
    }
    fclose(file);
    return ok;
}

// A folder at the path answers false, as does a path whose information cannot be obtained.
bool IsLocalFile(const std::string& path)
{
    PathInfo info;
    return GetPathInfo(path, info) && info.mIsFile;
}

// Collects the outcome of a compound operation's own steps.
struct Outcome
{
    void Record(bool success, const char*, const void* data, uint32_t size, int32_t, uint32_t)
    {
        // The bytes are copied because the storage frees its block as soon as the callback
        // returns.
        mSuccess = success;
        if (success && data)
            mData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    // The callback points at this object, so the Outcome must stay alive and in place until the
    // operation has returned.
    StorageCallback Callback() { return StorageCallback::Bind<Outcome, &Outcome::Record>(this); }

    bool mSuccess = false;
    std::vector<uint8_t> mData;
};

// Expects the release branch as an empty name, so callers turn "release" into "" first: "beta"
// gives "beta/", "" gives "".
std::string BranchFolderOf(const std::string& branch)
{
    return branch.empty() ? std::string() : branch + "/";
}
} // namespace

PersistentStorage::PersistentStorage()
{
    const std::string userData = GetUserDataPath();
    const std::string branch = GetBranchName();
    CreateFolders(std::string(kAppPathPrefix) + "Vorn/");
    CreateFolders(userData);
    CreateFolders(userData + "save");
    // Release saves sit directly in save/, so their mod_config_data folder lies beside the folders
    // of the other branches.
    if (branch != "release")
    {
        CreateFolders(userData + "save/" + branch);
        CreateFolders(userData + "save/" + branch + "/mod_config_data");
    }
    else
        CreateFolders(userData + "save/mod_config_data");
    CreateFolders(std::string(kAppPathPrefix) + "Vorn/Agreements/");
    CreateFolders(std::string(kAppPathPrefix) + "Vorn/Agreements/Wildlorn");
    // A save killed before its rename leaves its temporary behind, as large as
    // the save; nothing else would ever remove it.
    if (const size_t removed = RemoveStaleAtomicTemporaries(GetLocalSaveRoot(), true))
        STORAGE_LOG("Removed %zu unfinished save files", removed);

    // The same test the operations make, so the line names the mode in use.
    const bool cloud = IsCloudSaveEnabled();
    STORAGE_LOG("Cloud enabled: %s", cloud ? "true" : "false");
    if (!cloud)
        return;
    STORAGE_LOG("    Enabled app: %s    Enabled account: %s", SteamCloudIO::IsEnabledForApp() ? "true" : "false",
                SteamCloudIO::IsEnabledForAccount() ? "true" : "false");
    STORAGE_LOG("    Num files: %d", SteamCloudIO::GetFileCount());
    uint64_t total = 0, available = 0;
    // The store reports what is free, so the used part is a difference: a total of 104857600 bytes
    // with 78643200 available logs 25.000 / 100.000.
    if (SteamCloudIO::GetQuota(total, available))
        STORAGE_LOG("    Quota used: %.3f Mbytes / %.3f Mbytes", static_cast<double>(total - available) / 1048576.0,
                    static_cast<double>(total) / 1048576.0);
}

PersistentStorage::~PersistentStorage() = default;

std::string PersistentStorage::GetLocalSaveRoot()
{
    return GetUserDataPath() + "save/";
}

bool PersistentStorage::IsValidSaveName(const char* name)
{
    // The null test must come first, since the searches need a string. An empty name passes, which
    // lets ListFiles list the whole branch folder. The ".." test looks anywhere in the name, so
    // "a..b" is refused as well.
    return name && !Contains(name, "..") && !Contains(name, ":") && name[0] != '/' && name[0] != '\\';
}

bool PersistentStorage::IsCloudSaveEnabled()
{
    // With no settings object or no such value the cloud stays enabled. The comparison covers four
    // characters and is case-sensitive: "true1" disables the cloud, "TRUE" does not.
    const char* value =
        sSettings ? sSettings->GetValue(GetDistributionPlatformName(), "DISABLECLOUD", SETTINGS_FILE_USER) : nullptr;
    return !(value && strncmp(value, "true", 4) == 0);
}

std::string PersistentStorage::GetBranchFolder() const
{
    // The override is returned exactly as it was set, with no slash added.
    if (mHasOverride)
        return mOverride;
    const std::string branch = GetBranchName();
    return branch == "release" ? std::string() : branch + "/";
}

// With the branch "beta", the user data folder + "save/slot1" becomes the same folder +
// "save/beta/slot1", and a bare "slot1" becomes "beta/slot1". Resolve a path once only: a second
// pass would insert the branch folder again.
std::string PersistentStorage::ResolveSavePath(const std::string& path) const
{
    const std::string userData = GetUserDataPath();
    if (StartsWith(path, userData))
    {
        const std::string saveRoot = userData + "save/";
        if (!StartsWith(path, saveRoot))
            return path;
        return saveRoot + GetBranchFolder() + path.substr(saveRoot.size());
    }
    return GetBranchFolder() + path;
}

void PersistentStorage::SetBranchOverride(const char* branch)
{
    // A separate flag is needed because "" is a meaningful override (the root of the store) and so
    // cannot also stand for none.
    mHasOverride = branch != nullptr;
    mOverride = branch ? branch : "";
}

std::string PersistentStorage::LocalPath(const char* name) const
{
    // Putting the save root in front first makes ResolveSavePath insert the branch folder after
    // "save/" instead of before the whole path.
    return ResolveSavePath(GetLocalSaveRoot() + name);
}

// True means the name was refused and the callback has already been called, so the caller must
// return at once or it would report twice. A null name reaches the callback as "".
bool PersistentStorage::RefuseName(const char* name, StorageCallback callback, int32_t userValue, uint32_t extra) const
{
    if (IsValidSaveName(name))
        return false;
    if (sLogger)
        sLogger->Log(LOG_WARNING, LOG_GENERAL, "Refused save name [%s]: it leaves the save folder",
                     name ? name : "(null)");
    callback(false, name ? name : "", nullptr, 0, userValue, extra);
    return true;
}

void PersistentStorage::ReadFile(const char* name, StorageCallback callback, int32_t userValue, uint32_t extra)
{
    if (RefuseName(name, callback, userValue, extra))
        return;
    if (UsesCloud())
    {
        uint32_t size = 0;
        uint8_t* block = nullptr;
        const bool read = SteamCloudIO::ReadFile(ResolveSavePath(name).c_str(), size, block);
        // Takes ownership of the cloud block, which is released with delete[] after the callback
        // below has returned.
        std::unique_ptr<uint8_t[]> owned(block);
        // Without a block the size is reported as 0, whatever the cloud read left in it.
        callback(read, name, block, block ? size : 0, userValue, extra);
        return;
    }
    const std::string path = LocalPath(name);
    std::unique_ptr<uint8_t[]> block;
    uint32_t size = 0;
    if (!ReadLocalFile(path, block, size))
    {
        callback(false, name, nullptr, 0, userValue, extra);
        return;
    }
    callback(true, path.c_str(), block.get(), size, userValue, extra);
}

void PersistentStorage::FileExists(const char* name, StorageCallback callback, int32_t userValue, uint32_t extra)
{
    if (RefuseName(name, callback, userValue, extra))
        return;
    if (UsesCloud())
    {
        callback(SteamCloudIO::FileExists(ResolveSavePath(name).c_str()), name, nullptr, 0, userValue, extra);
        return;
    }
    const std::string path = LocalPath(name);
    callback(IsLocalFile(path), path.c_str(), nullptr, 0, userValue, extra);
}

void PersistentStorage::EraseFile(const char* name, StorageCallback callback, int32_t userValue, uint32_t extra)
{
    if (RefuseName(name, callback, userValue, extra))
        return;
    if (UsesCloud())
    {
        callback(SteamCloudIO::DeleteFile(ResolveSavePath(name).c_str()), name, nullptr, 0, userValue, extra);
        return;
    }
    const std::string path = LocalPath(name);
    callback(RemoveFile(path.c_str()) == 0, path.c_str(), nullptr, 0, userValue, extra);
}

void PersistentStorage::WriteFile(const char* name, const void* data, uint32_t size, StorageCallback callback,
                                  int32_t userValue, uint32_t extra)
{
    if (RefuseName(name, callback, userValue, extra))
        return;
    if (!UsesCloud())
    {
        WriteLocalFile(name, data, size, callback, userValue, extra);
        return;
    }
    callback(SteamCloudIO::WriteFile(ResolveSavePath(name).c_str(), data, size), name, nullptr, 0, userValue, extra);
}

void PersistentStorage::WriteLocalFile(const char* name, const void* data, uint32_t size, StorageCallback callback,
                                       int32_t userValue, uint32_t extra)
{
    // The name is checked here as well because this method can be called directly. On the way from
    // WriteFile the name has already passed, so the callback still runs once.
    if (RefuseName(name, callback, userValue, extra))
        return;
    const std::string path = LocalPath(name);
    // Success means the new file is completely on disk; until then the old save stays.
    const bool written = EnsurePathExists("", path) && WriteFileAtomically(path.c_str(), data, size);
    callback(written, path.c_str(), nullptr, 0, userValue, extra);
}

void PersistentStorage::ListFiles(const char* prefix, std::vector<std::string>& out, StorageCallback callback,
                                  int32_t userValue, uint32_t extra)
{
    if (RefuseName(prefix, callback, userValue, extra))
        return;
    if (UsesCloud())
    {
        callback(SteamCloudIO::ListFiles(ResolveSavePath(prefix).c_str(), out), prefix, nullptr, 0, userValue, extra);
        return;
    }
    const std::string path = LocalPath(prefix);
    // The trailing slashes are dropped for the directory listing, while the callback receives the
    // path with them. The size test keeps a lone "/" intact.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    ListDirectory(folder, out, kListFiles, true);
    callback(true, path.c_str(), nullptr, 0, userValue, extra);
}

void PersistentStorage::DeleteFolder(const char* folder, StorageCallback callback, int32_t userValue, uint32_t extra)
{
    if (RefuseName(folder, callback, userValue, extra))
        return;
    if (UsesCloud())
    {
        // The folder's files are the names under folder + "/": a bare prefix would
        // also take every name that merely begins like the folder ("beta2/...",
        // a release file "betanotes").
        std::string prefix = ResolveSavePath(folder);
        // The empty test protects back(), which is undefined on an empty string.
        if (!prefix.empty() && prefix.back() != '/')
            prefix += '/';
        callback(SteamCloudIO::DeleteFiles(prefix.c_str()), folder, nullptr, 0, userValue, extra);
        return;
    }
    std::string path = LocalPath(folder);
    // The local store deletes a directory by its own path, so slashes are removed here where the
    // cloud prefix needs one added.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    callback(DeleteDirectory(path), path.c_str(), nullptr, 0, userValue, extra);
}

void PersistentStorage::RemoveSingleFile(const char* name)
{
    if (!name || ContainsAnyOf(name, ".:"))
        return;
    // On the branch "beta" the name "slot1" would otherwise mean "beta/slot1"; the empty override
    // makes it "slot1" at the root. The null afterwards clears the override rather than restoring
    // an earlier one.
    SetBranchOverride("");
    EraseFile(name, kNoCallback, 0, 0);
    SetBranchOverride(nullptr);
}

void PersistentStorage::RemoveBetaFiles(const char* branch)
{
    // Refusing both slashes keeps the name to a single folder directly under the root of the
    // store.
    if (!branch || ContainsAnyOf(branch, ".:/\\"))
        return;
    // An empty name is treated as the release branch and so refused below; passed on to
    // DeleteFolder with the empty override it would mean the root of the store, with all branches
    // in it.
    const std::string name = *branch ? branch : "release";
    STORAGE_LOG("Removing the files from beta [%s]", name.c_str());
    if (name == "mod_config_data")
    {
        STORAGE_LOG("That's not a beta branch");
        return;
    }
    if (name == "release")
    {
        STORAGE_LOG("Can't remove the release branch!");
        return;
    }
    if (name == GetBranchName())
    {
        STORAGE_LOG("Can't remove the active branch!");
        return;
    }
    // Without the override the folder would be looked for inside the running branch's own folder.
    SetBranchOverride("");
    DeleteFolder(name.c_str(), kNoCallback, 0, 0);
    SetBranchOverride(nullptr);
}

bool PersistentStorage::ImportSaves(const char* fromName)
{
    if (!fromName || ContainsAnyOf(fromName, ".:/\\"))
        return false;
    std::string from = fromName;
    std::string current = GetBranchName();
    STORAGE_LOG("Importing saves from branch [%s] to current branch [%s]", from.c_str(), current.c_str());
    if (from == current)
    {
        STORAGE_LOG("...can't import files to the same branch!");
        return false;
    }
    // The comparison above needs the branch names as they are; from here on the release branch is
    // "", because its files have no folder.
    if (from == "release")
        from.clear();
    if (current == "release")
        current.clear();
    if (from == "mod_config_data")
    {
        STORAGE_LOG("That's not a beta branch");
        return false;
    }

    // Listing from the root gives names such as "beta/slot1" in both stores, so the filter below
    // serves either. All refusals return before this point; a return added further down must clear
    // the override first.
    SetBranchOverride("");
    std::vector<std::string> names;
    ListFiles("", names, kNoCallback, 0, 0);

    // For the source "beta", "beta/slot1" yields "slot1" and "beta/mod_config_data/a" yields
    // "mod_config_data/a", while "beta/sub/a" is dropped. For release the prefix is empty and
    // every name passes the first test; the slash test then drops the other branches' files.
    const std::string prefix = BranchFolderOf(from);
    std::vector<std::string> taken;
    for (const std::string& name : names)
    {
        if (!StartsWith(name, prefix))
            continue;
        const std::string rest = name.substr(prefix.size());
        // A name that contains this text is taken only if it is exactly this text: "dlc_mirefeld"
        // is copied, "dlc_mirefeld_2" is not. The next test applies the same rule to its own name.
        if (rest.find("dlc_mirefeld") != std::string::npos && rest != "dlc_mirefeld")
            continue;
        if (rest.find("vossel_beta_backup") != std::string::npos && rest != "vossel_beta_backup")
            continue;
        if (rest.find_first_of("/\\") == std::string::npos || StartsWith(rest, "mod_config_data/"))
            taken.push_back(rest);
    }

    // Each destination is replaced by its write alone, which keeps the old file
    // until the copy is whole; nothing is erased first.
    SetBranchOverride("");
    bool allWritten = true;
    for (const std::string& rest : taken)
    {
        const std::string source = BranchFolderOf(from) + rest;
        const std::string destination = BranchFolderOf(current) + rest;
        STORAGE_LOG("Loading %s for backup", source.c_str());
        // A new Outcome for each file keeps the bytes of the previous one from being carried over.
        // It is filled by the time ReadFile returns, so it can be tested directly.
        Outcome read;
        ReadFile(source.c_str(), read.Callback(), 0, 0);
        // A source that cannot be read is skipped without affecting the result; only a failed
        // write makes the import return false. With nothing to copy the result is true.
        if (!read.mSuccess)
            continue;
        STORAGE_LOG("   loaded, saving to %s", destination.c_str());
        Outcome written;
        WriteFile(destination.c_str(), read.mData.data(), static_cast<uint32_t>(read.mData.size()), written.Callback(),
                  0, 0);
        if (written.mSuccess)
            STORAGE_LOG("   done");
        else
        {
            STORAGE_LOG("   failed to save %s", destination.c_str());
            allWritten = false;
        }
    }
    SetBranchOverride(nullptr);
    return allWritten;
}
