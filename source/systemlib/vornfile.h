#pragma once

// The file layer: every file the engine reads goes through an ordered list of
// mounted file systems (folders and zip packages) and these calls on handles.
// Every call runs synchronously on the calling thread under the file mutex.

#include "systemlib/filesystem/filehandle.h"
#include "systemlib/filesystem/filesystem.h"
#include "systemlib/hashedstring.h"

#include <cstdint>
#include <string>

struct FileSystemConfig
{
    uint32_t mCacheBudget = 20 * 1024 * 1024; // kept for the record; nothing uses it
    uint32_t mHandlesPerBlock = 128;
};

// A downloadable-content package mounted at start-up.
struct MountedPackage
{
    uint32_t mContentId = 0;
    std::string mFolder;
    FileSystem* mFileSystem = nullptr;
};

// Creates the mounted list, the handle pool and the open-handle table. A
// second call before ShutdownFileSystem does nothing.
void InitializeFileSystem(const FileSystemConfig& config = FileSystemConfig());
// Closes what is still open (each such handle is a leak somewhere above: one
// log line tells how many and names the first), then deletes every mounted
// file system and forgets packages and redirects.
void ShutdownFileSystem();

// Mounts the file system with the mount string and puts it at the front or the
// back of the list; the file layer then owns it. Null when the mount failed:
// the list is unchanged and the caller still owns the file system.
FileSystem* RegisterFileSystem(FileSystem* fileSystem, const std::string& mountString, bool atFront);
// The active flag of a mounted file system; one not in the list reads as inactive.
void SetFileSystemActive(FileSystem* fileSystem, bool active);
bool IsFileSystemActive(FileSystem* fileSystem);

void AddMountedPackage(const MountedPackage& package);
// The file system of the package with that content id, or null.
FileSystem* FindPackageFileSystem(uint32_t contentId);

// Stream opens of `from` open `to` instead (exact, case-sensitive match; a later
// call for the same `from` replaces it). Whole-file opens are not redirected.
// The target is judged at each open by the path rule of that open.
void AddPathRedirect(const std::string& from, const std::string& to);

// The path rule of stream opens, applied to the path a stream open finally
// uses (after its redirect): relative (no leading '/' or '\\', no ':'), and,
// with '\\' read as '/', never more than one level above the mount's root for
// reading (mods sit beside the data folder) and never above it for writing,
// so nothing is ever written beside the executable. A part that begins with
// ".." counts as a step up.
bool IsStreamPathAllowed(const char* path, bool forWrite);

// Empty on this system.
std::string GetContentRootPath();

// Reads the whole file from the first active file system that has it, or
// shares a handle that already holds exactly the same path fully loaded in
// the same mode. Never null; status 6 when nothing has the file, 7 when a file
// system has it but could not read it (a damaged package entry) and no later
// one delivered it. Every handle, found or not, must be closed.
FileHandle* FileOpen(const char* path, FileMode mode);
// Opens a read stream on the active file systems named fsName ("DEV" or "MEM"),
// after the path redirects. Never null; status 6 when none opened it, with
// errno telling why: EACCES for a path the stream path rule refuses, else the
// first cause other than absence that a file system met (a file that is
// there but cannot be opened), else ENOENT.
FileHandle* FileOpenStream(const char* path, FileMode mode, const HashedString& fsName);
// Opens a write stream (the file is emptied) on the first active file system
// named fsName that accepts it, after the path redirects. Never null; a
// failure is reported as for FileOpenStream.
FileHandle* FileOpenWriteStream(const char* path, FileMode mode, const HashedString& fsName);

// 9 for a null handle; waits while a request or load is under way.
FileStatus FileGetStatus(FileHandle* handle);
inline FileHandle* GetFileHandle(FileHandle* handle)
{
    return handle;
}
const uint8_t* FileGetData(FileHandle* handle);
uint32_t FileGetSize(FileHandle* handle);
uint32_t FileGetBytesTransferred(FileHandle* handle);
const char* FileGetPath(FileHandle* handle);
// The low 32 bits of the stream position (0 for null); setting does nothing on null.
uint32_t FileGetPosition(FileHandle* handle);
void FileSetPosition(FileHandle* handle, uint32_t offset);
// Stream requests at the handle's position. Afterwards the status is 3 (7 when
// the file system could not carry the request out) and bytes transferred,
// position and request tell what happened.
void FileRead(FileHandle* handle, uint32_t size, void* buffer);
void FileWrite(FileHandle* handle, uint32_t size, const void* buffer);
// One text line into buffer; null at the end of the file.
char* FileReadLine(FileHandle* handle, char* buffer, uint32_t size);
// The disk path of the file on the first active file system that reports it
// existing, else empty (zip packages never report).
void GetFullFilePath(std::string& out, const char* path);
// Drops one reference; the last returns the record to the pool. Returns the
// references left, or -1 for a null handle.
int32_t FileClose(FileHandle* handle);

// Test seam: the number of handles in the open-handle table.
size_t GetOpenHandleCount();
