#pragma once

// The folder and file operations of the disk, the one API over the
// platform's calls (the Linux back-end is linux/folders.cpp). Paths are UTF-8
// and may use "\\" as a separator; a path beginning with "APP:" lies under
// the user's documents folder, except where stated.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The part of the path up to and including its last '/' or '\\'; empty when
// there is none or when the only separator is the first character.
std::string GetPathDirectory(const std::string& path);

// Whether the path exists. "APP:" is not expanded here.
bool PathExists(const std::string& path);
// Whether the path exists and is a folder.
bool IsDirectory(const std::string& path);
// Creates one folder; true on success.
bool MakeDirectory(const std::string& path);
// Delete one file or one empty folder; failures are logged with errno.
bool DelFile(const std::string& path);
bool DelDirectory(const std::string& path);

// Which entries a folder listing names: Visible leaves out names beginning
// with '.' and anything that is neither a file nor a folder; All names every
// entry but "." and "..", links and other entries among the files.
enum class FolderEntries
{
    Visible,
    All,
};
// The names of the folder's sub-folders and files. Always true.
bool ListFolderEntries(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>& files,
                       FolderEntries which = FolderEntries::Visible);
// Deletes every entry of the folder tree, names beginning with '.' included;
// with removeFolders also its folders and the folder itself (then the result
// of removing it, else true). Symbolic links are deleted as links, never
// followed.
bool DeleteDirectoryContents(const std::string& folder, bool removeFolders);
// DeleteDirectoryContents(folder, true).
bool DeleteDirectory(const std::string& folder);
// Appends the folder names (not beginning with '.') that match a pattern such
// as "folder/prefix*".
void ListSubDirectories(const std::string& pattern, std::vector<std::string>& out);

// Type bits of the listing mask.
constexpr uint32_t kListFiles = 0x8000;
constexpr uint32_t kListFolders = 0x4000;

// Appends the entries of root whose type is in the mask, named relative to
// root and joined by "/"; with recursive, descends into sub-folders (a
// folder's own entry comes before its contents).
void ListDirectory(const std::string& root, std::vector<std::string>& out, uint32_t typeMask, bool recursive);
void ListDirectoryRecursive(const std::string& root, const std::string& relative, std::vector<std::string>& out,
                            uint32_t typeMask, bool recursive);

// Creates every missing folder of the folder part of path below base. A
// component beginning with '.' is refused (logged, false), so the folders
// created never leave base. Components beginning with "APP:" are taken as they
// are. With an empty base a relative path stays relative.
bool EnsurePathExists(const std::string& base, const std::string& path);
// EnsurePathExists("", path).
bool EnsurePathExists(const std::string& path);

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

// What the disk says of a path, links followed.
struct PathInfo
{
    bool mIsFile = false;
    bool mIsFolder = false;
    // Only from GetLinkInfo: the path itself is a symbolic link.
    bool mIsLink = false;
    uint64_t mSize = 0;
    // Seconds since 1970.
    int64_t mModifiedTime = 0;
};
// False, with the system's error number in error when given, when the path
// cannot be examined.
bool GetPathInfo(const std::string& path, PathInfo& out, int* error = nullptr);
// The same of the path itself: a final link is not followed but told
// (mIsLink; the size is the link's).
bool GetLinkInfo(const std::string& path, PathInfo& out, int* error = nullptr);
// The size of an open regular file; false for anything else.
bool GetOpenFileSize(FILE* file, uint64_t& size);
// An open file that others may read or write becomes the owner's alone.
void RestrictOpenFileToOwner(FILE* file);
// Drops whatever the stream still holds buffered, unwritten.
void DiscardOpenFileBuffer(FILE* file);

// A file created for writing by ConfinedFolder, closed when it goes.
class NewFile
{
public:
    NewFile() = default;
    ~NewFile();
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool IsOpen() const { return mHandle >= 0; }
    // Writes the bytes whole (retrying interrupted and partial writes);
    // false on a failure, with the count written before it in written.
    bool WriteAll(const void* bytes, size_t size, size_t& written);

private:
    friend class ConfinedFolder;
    explicit NewFile(int handle) : mHandle(handle) {}
    int mHandle = -1;
};

// A folder held open so that what is created below it stays below it: the
// folder is opened without following a final link, and each component of a
// name below it is walked without following a link, so a link planted in the
// tree never leads a new file outside it.
class ConfinedFolder
{
public:
    explicit ConfinedFolder(const std::string& path);
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    bool IsOpen() const { return mHandle >= 0; }
    // A new file at the '/'-separated name below the folder, whose folders
    // must exist; an existing entry of that name is refused. Not open on
    // any failure.
    NewFile CreateNewFile(const std::string& name) const;

private:
    int mHandle = -1;
};

// The canonical absolute path, links followed; empty when it does not exist.
std::string ResolvePath(const std::string& path);
// The process's working folder (empty when it cannot be read), and a new one.
std::string GetWorkingFolder();
bool SetWorkingFolder(const std::string& path);
