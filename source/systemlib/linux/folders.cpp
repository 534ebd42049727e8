// The folder and file operations over POSIX calls on UTF-8 paths.

#include "systemlib/folders.h"

#include "systemlib/logger.h"
#include "systemlib/textutil.h"
#include "systemlib/userfolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Link is kept apart from Folder so that code which deletes or recurses can tell a link to a
// folder from a real one.
enum class EntryType
{
    Missing,
    File,
    Folder,
    Link,
    Other,
};

// The entry itself, links not followed.
EntryType TypeOf(const std::string& expanded)
{
    struct stat info;
    // Any lstat failure reads as Missing, a refused permission as much as an absent name.
    if (lstat(expanded.c_str(), &info) != 0)
        return EntryType::Missing;
    if (S_ISLNK(info.st_mode))
        return EntryType::Link;
    if (S_ISREG(info.st_mode))
        return EntryType::File;
    if (S_ISDIR(info.st_mode))
        return EntryType::Folder;
    return EntryType::Other;
}
} // namespace

// Searches backwards for either kind of slash and keeps it: "a/b.txt" gives "a/". The scan stops
// before the first character, so "/file" gives an empty text, as does a bare name.
std::string GetPathDirectory(const std::string& path)
{
    for (size_t i = path.size(); i > 1; --i)
        if (path[i - 1] == '/' || path[i - 1] == '\\')
            return path.substr(0, i);
    return {};
}

// Turns the slashes but does not call ExpandPath. Links are followed, so a link whose target is
// gone counts as absent.
bool PathExists(const std::string& path)
{
    struct stat info;
    return stat(ToForwardSlashes(path).c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(ExpandPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the last component only, and fails when the name already exists; EnsurePathExists
// therefore tests IsDirectory first.
bool MakeDirectory(const std::string& path)
{
    return mkdir(ExpandPath(path).c_str(), 0755) == 0;
}

// Unlinking a link removes the link and leaves its target. A file that was not there is also
// logged and returns false.
bool DelFile(const std::string& path)
{
    if (unlink(ExpandPath(path).c_str()) == 0)
        return true;
    LogMessage(LOG_INFO, LOG_GENERAL, "DelFile [%s] %u: %s", path.c_str(), static_cast<unsigned>(errno), "FAILED");
    return false;
}

// rmdir takes only an empty folder, so the contents must be gone before this is called.
bool DelDirectory(const std::string& path)
{
    if (rmdir(ExpandPath(path).c_str()) == 0)
        return true;
    LogMessage(LOG_INFO, LOG_GENERAL, "DelDirectory [%s] %u: %s", path.c_str(), static_cast<unsigned>(errno), "FAILED");
    return false;
}

// Replaces what both lists held. A folder that cannot be opened gives two empty lists and still
// returns true, so the result does not tell it from an empty folder.
bool ListFolderEntries(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>& files,
                       FolderEntries which)
{
    folders.clear();
    files.clear();
    const bool all = which == FolderEntries::All;
    const std::string expanded = ExpandPath(folder);
    DIR* dir = opendir(expanded.c_str());
    if (!dir)
        return true;
    while (dirent* entry = readdir(dir))
    {
        const char* name = entry->d_name;
        // With All only "." and ".." are dropped, so ".cache" is listed; otherwise every name with
        // a leading dot is. Letting ".." through would send DeleteDirectoryContents up into the
        // parent.
        if (name[0] == '.' && (!all || name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        switch (TypeOf(expanded + "/" + name))
        {
        case EntryType::Folder:
            folders.emplace_back(name);
            break;
        // A link is removed as a link: deleting through it could reach
        // files outside the tree.
        case EntryType::File:
        case EntryType::Link:
            files.emplace_back(name);
            break;
        // A pipe or socket is unlinked as a file is.
        case EntryType::Other:
            if (all)
                files.emplace_back(name);
            break;
        // The entry vanished, or could not be examined, after readdir named it.
        default:
            break;
        }
    }
    closedir(dir);
    return true;
}

// Works depth first: subfolders, then files, then the folder itself. The listing is complete and
// its stream closed before anything is deleted, so removals cannot disturb the reading and deep
// trees do not pile up open streams.
bool DeleteDirectoryContents(const std::string& folder, bool removeFolders)
{
    std::vector<std::string> folders;
    std::vector<std::string> files;
    // Every entry, or the folder could never be removed.
    ListFolderEntries(folder, folders, files, FolderEntries::All);
    for (const std::string& name : folders)
        DeleteDirectoryContents(folder + "/" + name, removeFolders);
    for (const std::string& name : files)
        DelFile(folder + "/" + name);
    // Single failures are only logged by DelFile and DelDirectory. They surface here because a
    // folder with something left in it cannot be removed; when folders are kept, the result is
    // always true.
    if (removeFolders)
        return DelDirectory(folder);
    return true;
}

bool DeleteDirectory(const std::string& folder)
{
    return DeleteDirectoryContents(folder, true);
}

void ListSubDirectories(const std::string& pattern, std::vector<std::string>& out)
{
    FindData data;
    FindHandle find = FindFirstFileInPath(pattern.c_str(), data);
    if (!find.IsValid())
        return;
    // The search has already put its first match in data, so the test must come after the body.
    do
    {
        if ((data.mAttributes & FILE_ATTRIBUTE_DIRECTORY) && !data.mName.empty() && data.mName[0] != '.')
            out.push_back(data.mName);
    } while (find.Next(data));
}

void ListDirectory(const std::string& root, std::vector<std::string>& out, uint32_t typeMask, bool recursive)
{
    ListDirectoryRecursive(root, "", out, typeMask, recursive);
}

// Names are relative to root: for relative "b", entry "c.txt" is stored as "b/c.txt". A folder is
// stored before its contents, and its stream stays open while its subfolders are walked.
void ListDirectoryRecursive(const std::string& root, const std::string& relative, std::vector<std::string>& out,
                            uint32_t typeMask, bool recursive)
{
    const std::string folder = ExpandPath(relative.empty() ? root : root + "/" + relative);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir))
    {
        // Also drops "." and "..", without which the recursion would not end.
        if (entry->d_name[0] == '.' || entry->d_name[0] == '/')
            continue;
        const std::string name = relative.empty() ? std::string(entry->d_name) : relative + "/" + entry->d_name;
        const std::string full = folder + "/" + entry->d_name;
        struct stat info;
        if (stat(full.c_str(), &info) != 0)
            continue;
        // Links are followed, so a link to a file lists as a file. Pipes and devices get 0 and
        // match no mask. The mask limits what is stored, not what is walked.
        const uint32_t type = S_ISREG(info.st_mode) ? kListFiles : S_ISDIR(info.st_mode) ? kListFolders : 0;
        if (type & typeMask)
            out.push_back(name);
        // Only real folders are walked: a link to a parent would never end.
        if (recursive && type == kListFolders && TypeOf(full) == EntryType::Folder)
            ListDirectoryRecursive(root, name, out, typeMask, recursive);
    }
    closedir(dir);
}

// Creates the folders of a path under base. Text after the last slash is taken as a file name and
// not created: "a/b/f.txt" makes "a", then "a/b".
bool EnsurePathExists(const std::string& base, const std::string& path)
{
    const std::string folderPart = ToForwardSlashes(GetPathDirectory(path));
    if (folderPart.empty())
        return true;
    std::vector<std::string> components;
    SplitStringBy(folderPart, "/", components, false);
    std::string accumulated = base;
    const bool relative = base.empty() && folderPart[0] != '/';
    for (const std::string& component : components)
    {
        // Refuses "." and ".." along with hidden names. Folders made for earlier components stay.
        if (component[0] == '.')
        {
            LogMessage(LOG_ERROR, LOG_GENERAL, "EnsurePathExists [%s] [%s] has invalid component [%s]", base.c_str(),
                       path.c_str(), component.c_str());
            return false;
        }
        // A relative path's first component gets no slash, or "a/b/" would be made at the file
        // system's root. A prefixed component gets none either, so that with an empty base the
        // prefix stays at the very start.
        if (component.compare(0, 4, kAppPathPrefix) == 0 || (relative && accumulated.empty()))
            accumulated += component;
        else
            accumulated += "/" + component;
        if (!IsDirectory(accumulated) && !MakeDirectory(accumulated))
            return false;
    }
    return true;
}

bool EnsurePathExists(const std::string& path)
{
    return EnsurePathExists("", path);
}

FindHandle::~FindHandle()
{
    Close();
}

FindHandle::FindHandle(FindHandle&& other) noexcept
    : mDir(other.mDir), mFolder(std::move(other.mFolder)), mPattern(std::move(other.mPattern))
{
    // Both handles would otherwise close the same stream.
    other.mDir = nullptr;
}

FindHandle& FindHandle::operator=(FindHandle&& other) noexcept
{
    if (this != &other)
    {
        // The stream held so far must be closed before its pointer is overwritten, or it would
        // leak.
        Close();
        mDir = other.mDir;
        mFolder = std::move(other.mFolder);
        mPattern = std::move(other.mPattern);
        other.mDir = nullptr;
    }
    return *this;
}

void FindHandle::Close()
{
    if (mDir)
        closedir(static_cast<DIR*>(mDir));
    // Makes a second Close do nothing and Next return false.
    mDir = nullptr;
}

bool FindHandle::Next(FindData& out)
{
    if (!mDir)
        return false;
    while (dirent* entry = readdir(static_cast<DIR*>(mDir)))
    {
        // FNM_PERIOD keeps wildcards from matching a leading dot. The patterns "*" and "*.*"
        // bypass fnmatch and accept every name, so "readme" passes "*.*", but "." and ".." come
        // through too and callers must skip them, as ListSubDirectories does.
        if (fnmatch(mPattern.c_str(), entry->d_name, FNM_PERIOD) != 0 && !(mPattern == "*" || mPattern == "*.*"))
            continue;
        std::string full = mFolder + entry->d_name;
        struct stat info;
        if (stat(full.c_str(), &info) != 0)
            continue;
        FindData data;
        data.mName = entry->d_name;
        data.mSize = static_cast<uint64_t>(info.st_size);
        data.mModifiedTime = static_cast<int64_t>(info.st_mtime);
        data.mAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        // This reflects the rights of the running process, not just the mode bits of the file.
        if (access(full.c_str(), W_OK) != 0)
            data.mAttributes |= FILE_ATTRIBUTE_READONLY;
        out = std::move(data);
        return true;
    }
    return false;
}

FindHandle FindFirstFileInPath(const char* path, FindData& out)
{
    FindHandle handle;
    if (!path)
        return handle;
    std::string expanded = ExpandPath(path);
    size_t slash = expanded.rfind('/');
    std::string folder = slash == std::string::npos ? "./" : expanded.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? expanded : expanded.substr(slash + 1);
    // A path ending in a slash has no pattern and gives an invalid handle.
    if (pattern.empty())
        return handle;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return handle;
    handle.mDir = dir;
    handle.mFolder = folder;
    handle.mPattern = pattern;
    FindData first;
    // No match reads the same as no folder: an invalid handle, with out untouched.
    if (!handle.Next(first))
    {
        handle.Close();
        return handle;
    }
    out = std::move(first);
    return handle;
}

// Does what DelFile does without logging, with 0 for success and -1 for failure or null.
int RemoveFile(const char* path)
{
    if (!path)
        return -1;
    return unlink(ExpandPath(path).c_str()) == 0 ? 0 : -1;
}

// Builds the same attribute bits as FindHandle::Next, links followed.
uint32_t GetPathAttributes(const char* path)
{
    if (!path)
        return INVALID_FILE_ATTRIBUTES;
    std::string expanded = ExpandPath(path);
    struct stat info;
    if (stat(expanded.c_str(), &info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    uint32_t attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (access(expanded.c_str(), W_OK) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

bool CopyFileContents(const char* source, const char* destination)
{
    FILE* in = FOpen(source, "rb");
    if (!in)
        return false;
    // Opened after the source, so a missing source leaves an existing destination alone.
    FILE* out = FOpen(destination, "wb");
    if (!out)
    {
        fclose(in);
        return false;
    }
    char buffer[8192];
    bool ok = true;
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), in)) > 0)
        if (fwrite(buffer, 1, got, out) != got)
        {
            ok = false;
            break;
        }
    fclose(in);
    // Buffered bytes may be written only at the close, so a full disk can first show here. A
    // failed copy leaves its partial destination behind.
    if (fclose(out) != 0)
        ok = false;
    return ok;
}

bool CreateFolders(const std::string& folderPath)
{
    std::string path = ExpandPath(folderPath);
    if (path.empty())
        return false;
    // Starting at 1 keeps a leading slash from being a part of its own: "/a/b" makes "/a" at i = 2
    // and "/a/b" at i = 4.
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i == path.size() || path[i] == '/')
        {
            std::string part = path.substr(0, i);
            // An existing name is accepted here even if it is a file; the closing IsDirectory
            // check catches that for the last component.
            if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return IsDirectory(path);
}

bool CreateFoldersForFile(const std::string& filePath)
{
    std::string path = ExpandPath(filePath);
    size_t slash = path.rfind('/');
    // A bare name or a file directly under "/" needs no folder made.
    if (slash == std::string::npos || slash == 0)
        return true;
    return CreateFolders(path.substr(0, slash));
}

// Describes what a link leads to and leaves mIsLink as it was. On failure out is untouched and
// errno goes to error if given; on success error is not written.
bool GetPathInfo(const std::string& path, PathInfo& out, int* error)
{
    struct stat info;
    if (stat(ExpandPath(path).c_str(), &info) != 0)
    {
        if (error)
            *error = errno;
        return false;
    }
    out.mIsFile = S_ISREG(info.st_mode);
    out.mIsFolder = S_ISDIR(info.st_mode);
    out.mSize = static_cast<uint64_t>(info.st_size);
    out.mModifiedTime = static_cast<int64_t>(info.st_mtime);
    return true;
}

// Describes the entry itself: for a link both mIsFile and mIsFolder are false, and the size is the
// length of its target text.
bool GetLinkInfo(const std::string& path, PathInfo& out, int* error)
{
    struct stat info;
    if (lstat(ExpandPath(path).c_str(), &info) != 0)
    {
        if (error)
            *error = errno;
        return false;
    }
    out.mIsFile = S_ISREG(info.st_mode);
    out.mIsFolder = S_ISDIR(info.st_mode);
    out.mIsLink = S_ISLNK(info.st_mode);
    out.mSize = static_cast<uint64_t>(info.st_size);
    out.mModifiedTime = static_cast<int64_t>(info.st_mtime);
    return true;
}

NewFile::~NewFile()
{
    // Descriptor 0 is valid, so -1 marks an empty handle.
    if (mHandle >= 0)
        close(mHandle);
}

NewFile::NewFile(NewFile&& other) noexcept : mHandle(other.mHandle)
{
    other.mHandle = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept
{
    if (this != &other)
    {
        // The walk in CreateNewFile relies on this to release each parent folder as it steps down.
        if (mHandle >= 0)
            close(mHandle);
        mHandle = other.mHandle;
        other.mHandle = -1;
    }
    return *this;
}

// Carries on after short writes and interruptions. On failure written still tells how many bytes
// went out.
bool NewFile::WriteAll(const void* bytes, size_t size, size_t& written)
{
    written = 0;
    const char* at = static_cast<const char*>(bytes);
    while (written < size)
    {
        const ssize_t n = write(mHandle, at + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, or the loop might never advance.
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// The path is used as given, without ExpandPath. A failed open, as when the last component is a
// link, shows later as CreateNewFile returning a file that is not open.
ConfinedFolder::ConfinedFolder(const std::string& path)
    : mHandle(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
{
}

ConfinedFolder::~ConfinedFolder()
{
    if (mHandle >= 0)
        close(mHandle);
}

// For "a/b/c.txt" this opens a, then b inside it, and creates c.txt there. Folders must already
// exist, and a link at any step ends the walk.
NewFile ConfinedFolder::CreateNewFile(const std::string& name) const
{
    if (mHandle < 0)
        return NewFile();
    // The walk's folders are held as the same kind of handle, closed as the
    // walk moves on.
    NewFile current(dup(mHandle));
    if (!current.IsOpen())
        return NewFile();
    size_t start = 0;
    for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1)
    {
        const std::string component = name.substr(start, slash - start);
        // Opening relative to the held handle means a folder renamed meanwhile cannot redirect the
        // walk. An empty component, from a leading or doubled slash, fails to open.
        NewFile next(openat(current.mHandle, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsOpen())
            return NewFile();
        current = std::move(next);
    }
    // O_EXCL makes an existing name fail, so nothing is overwritten.
    return NewFile(
        openat(current.mHandle, name.c_str() + start, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

// Only regular files have a usable size here. Bytes still in the stream's buffer are not counted,
// and size is unchanged on failure.
bool GetOpenFileSize(FILE* file, uint64_t& size)
{
    struct stat info;
    if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

void RestrictOpenFileToOwner(FILE* file)
{
    struct stat info;
    // Mask 077 covers group and others: 0644 leaves 044 and is cut to 0600, while 0700 leaves 0
    // and stays.
    if (file && fstat(fileno(file), &info) == 0 && (info.st_mode & 077) != 0)
        fchmod(fileno(file), 0600);
}

// Drops buffered bytes unwritten, so a later fclose does not write them.
void DiscardOpenFileBuffer(FILE* file)
{
    if (file)
        __fpurge(file);
}

// Every component must exist; otherwise the result is empty. realpath needs the buffer to hold
// PATH_MAX bytes.
std::string ResolvePath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string GetWorkingFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

// Applies to the whole process, so relative paths used by other threads change meaning too.
bool SetWorkingFolder(const std::string& path)
{
    return chdir(ExpandPath(path).c_str()) == 0;
}
