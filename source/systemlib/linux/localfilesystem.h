#pragma once

#include "systemlib/filesystem/filesystem.h"

#include <cstdint>
#include <string>
#include <vector>

// A folder of the disk as a mounted file system: the data folder ("DEV", root
// empty, so paths are relative to the working folder) and folder packages
// ("DEV=" + folder). Lookups are exact-case: a name whose letter case differs
// from the file on the disk is absent. Paths may use "\\", which is read as "/".
class LocalFileSystem : public FileSystem
{
public:
    LocalFileSystem() = default;
    ~LocalFileSystem() override = default;

    // "NAME" mounts the working folder; "NAME=folder" mounts that folder and
    // fails when it is not an existing folder.
    bool Mount(const std::string& mountString) override;
    bool Exists(FileHandle& handle) override;
    bool ReadWholeFile(FileHandle& handle) override;
    bool Write(FileHandle& handle) override;
    bool WriteWholeFile(FileHandle& handle) override;
    bool OpenRead(FileHandle& handle) override;
    bool OpenWrite(FileHandle& handle) override;
    bool ReadChunk(FileHandle& handle) override;
    bool Seek(FileHandle& handle) override;
    void Close(FileHandle& handle) override;
    int32_t Tell(FileHandle& handle) override;
    char* ReadLine(FileHandle& handle, char* buffer, uint32_t size) override;
    // Root + the handle's path.
    void FullPath(std::string& out, FileHandle& handle) override;

    // Empty, or the mount folder followed by "/".
    const std::string& GetRoot() const { return mRoot; }

private:
    std::string DiskPath(const FileHandle& handle) const;
    std::string mRoot;
};

// Folder utilities. Paths may begin with "APP:" (the user's documents folder)
// and may use "\\" as a separator, except where stated.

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

// The names of the folder's sub-folders and files (no names beginning with
// '.', nothing that is neither a file nor a folder). Always true.
bool ListFolderEntries(const std::string& folder, std::vector<std::string>& folders,
                       std::vector<std::string>& files);
// Deletes every file of the folder tree; with removeFolders also its folders
// and the folder itself (then the result of removing it, else true). Symbolic
// links are deleted as links, never followed.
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
