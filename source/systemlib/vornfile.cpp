#include "systemlib/vornfile.h"

#include "systemlib/assert.h"
#include "systemlib/filesystem/handlepool.h"
#include "systemlib/logger.h"
#include "systemlib/mutex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <functional>
#include <map>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
// Everything below is guarded by the file mutex.
std::list<FileSystem*>* sMounted = nullptr;
FileHandlePool* sHandlePool = nullptr;
std::vector<FileHandle*>* sOpenHandles = nullptr;
std::vector<MountedPackage>* sPackages = nullptr;
// Transparent, so a lookup by the caller's text makes no string of it.
std::map<std::string, std::string, std::less<>>* sRedirects = nullptr;

constexpr size_t kReservedOpenHandles = 128;

auto FirstWithHash(uint32_t hash)
{
    return std::lower_bound(sOpenHandles->begin(), sOpenHandles->end(), hash,
                            [](const FileHandle* h, uint32_t value) { return h->mPathHash.GetHash() < value; });
}

void InsertOpenHandle(FileHandle* handle)
{
    sOpenHandles->insert(FirstWithHash(handle->mPathHash.GetHash()), handle);
}

FileHandle* NewHandle(const char* path, FileMode mode)
{
    FileHandle* handle = sHandlePool->Take();
    handle->Setup(path ? path : "", mode);
    return handle;
}

// The same for a path whose StringHash the caller has computed.
FileHandle* NewHandle(const char* path, FileMode mode, uint32_t pathHash)
{
    FileHandle* handle = sHandlePool->Take();
    handle->Setup(path ? path : "", mode, pathHash);
    return handle;
}

// Resets the record (status 5) and returns it to the pool.
void ReleaseHandle(FileHandle* handle)
{
    sHandlePool->Return(handle);
}

// The path a stream open uses.
const char* Redirected(const char* path)
{
    if (!path || sRedirects->empty())
        return path;
    auto found = sRedirects->find(std::string_view(path));
    return found == sRedirects->end() ? path : found->second.c_str();
}

bool IsMounted(FileSystem* fileSystem)
{
    return fileSystem && std::find(sMounted->begin(), sMounted->end(), fileSystem) != sMounted->end();
}
} // namespace

void InitializeFileSystem(const FileSystemConfig& config)
{
    ScopedMutex lock(GetFileMutex());
    if (sMounted)
        return;
    sMounted = new std::list<FileSystem*>();
    sHandlePool = new FileHandlePool(config.mHandlesPerBlock);
    sOpenHandles = new std::vector<FileHandle*>();
    sOpenHandles->reserve(kReservedOpenHandles);
    sPackages = new std::vector<MountedPackage>();
    sRedirects = new std::map<std::string, std::string, std::less<>>();
}

void ShutdownFileSystem()
{
    ScopedMutex lock(GetFileMutex());
    if (!sMounted)
        return;
    // A handle still open here was forgotten by its owner. Stopping would lose
    // the rest of the shutdown (settings, the log) over a leak: close it and
    // say so instead.
    if (!sOpenHandles->empty())
        LogMessage(LOG_WARNING, LOG_GENERAL, "ShutdownFileSystem: closed %zu file handles left open (first: '%s')",
                   sOpenHandles->size(), sOpenHandles->front()->mPath.c_str());
    for (FileHandle* handle : *sOpenHandles)
    {
        if (handle->mFileSystem)
            handle->mFileSystem->Close(*handle);
        ReleaseHandle(handle);
    }
    delete sOpenHandles;
    sOpenHandles = nullptr;
    delete sHandlePool;
    sHandlePool = nullptr;
    for (FileSystem* fileSystem : *sMounted)
        delete fileSystem;
    delete sMounted;
    sMounted = nullptr;
    delete sPackages;
    sPackages = nullptr;
    delete sRedirects;
    sRedirects = nullptr;
}

FileSystem* RegisterFileSystem(FileSystem* fileSystem, const std::string& mountString, bool atFront)
{
    ScopedMutex lock(GetFileMutex());
    VASSERT(sMounted != nullptr);
    if (!fileSystem || !fileSystem->Mount(mountString))
        return nullptr;
    if (atFront)
        sMounted->push_front(fileSystem);
    else
        sMounted->push_back(fileSystem);
    return fileSystem;
}

void SetFileSystemActive(FileSystem* fileSystem, bool active)
{
    ScopedMutex lock(GetFileMutex());
    if (sMounted && IsMounted(fileSystem))
        fileSystem->SetActive(active);
}

bool IsFileSystemActive(FileSystem* fileSystem)
{
    ScopedMutex lock(GetFileMutex());
    return sMounted && IsMounted(fileSystem) && fileSystem->IsActive();
}

void AddMountedPackage(const MountedPackage& package)
{
    ScopedMutex lock(GetFileMutex());
    VASSERT(sPackages != nullptr);
    sPackages->push_back(package);
}

FileSystem* FindPackageFileSystem(uint32_t contentId)
{
    ScopedMutex lock(GetFileMutex());
    if (!sPackages)
        return nullptr;
    for (const MountedPackage& package : *sPackages)
        if (package.mContentId == contentId)
            return package.mFileSystem;
    return nullptr;
}

void AddPathRedirect(const std::string& from, const std::string& to)
{
    // Stream opens read the map from any thread (the world generator loads
    // its modules through them), so changing it needs the same lock.
    ScopedMutex lock(GetFileMutex());
    VASSERT(sRedirects != nullptr);
    (*sRedirects)[from] = to;
}

bool IsStreamPathAllowed(const char* path, bool forWrite)
{
    if (!path || path[0] == '/' || path[0] == '\\' || std::strchr(path, ':'))
        return false;
    const int lowest = forWrite ? 0 : -1;
    int depth = 0;
    for (const char* p = path; *p;)
    {
        const char* part = p;
        while (*p && *p != '/' && *p != '\\')
            ++p;
        const size_t length = static_cast<size_t>(p - part);
        if (length >= 2 && part[0] == '.' && part[1] == '.')
            --depth;
        else if (length > 1 || (length == 1 && part[0] != '.'))
            ++depth;
        if (depth < lowest)
            return false;
        if (*p)
            ++p;
    }
    return true;
}

std::string GetContentRootPath()
{
    return {};
}

FileHandle* FileOpen(const char* path, FileMode mode)
{
    ScopedMutex lock(GetFileMutex());
    VASSERT(sMounted != nullptr);
    const uint32_t hash = StringHash(path);
    // Share a complete whole-file read of exactly the same path. The hash
    // folds letter case, but lookups are exact-case (a folder or package would
    // refuse "a.txt" for "A.txt"), and hashes collide: only the path text,
    // byte for byte, says it is the same file.
    for (auto it = FirstWithHash(hash); it != sOpenHandles->end() && (*it)->mPathHash.GetHash() == hash; ++it)
    {
        FileHandle* open = *it;
        if (open->mWholeFile && open->mMode == mode && open->mBytesTransferred == open->mSize &&
            open->mPath == (path ? path : ""))
        {
            ++open->mNumRefs;
            return open;
        }
    }

    FileHandle* handle = NewHandle(path, mode, hash);
    handle->mWholeFile = true;
    bool damaged = false;
    for (FileSystem* fileSystem : *sMounted)
    {
        if (!fileSystem->IsActive())
            continue;
        handle->mFileSystem = fileSystem;
        if (fileSystem->ReadWholeFile(*handle))
        {
            InsertOpenHandle(handle);
            return handle;
        }
        // Whatever a refusing file system left behind is not the file.
        damaged = damaged || handle->GetStatus() == FILE_STATUS_FAILED;
        handle->FreeData();
        handle->mSize = 0;
        handle->mBytesTransferred = 0;
    }
    // A file that some file system holds but could not read whole (a damaged
    // package entry) is reported as failed, not as missing.
    handle->mFileSystem = nullptr;
    handle->SetStatus(damaged ? FILE_STATUS_FAILED : FILE_STATUS_NOT_FOUND);
    return handle;
}

namespace
{
// Opens a stream on the first active file system of that name whose open
// succeeds: packages in front of the data folder refuse writing and must not
// make every write fail.
FileHandle* OpenStreamOn(const char* path, FileMode mode, const HashedString& fsName, bool write)
{
    VASSERT(fsName == HashedString("MEM") || fsName == HashedString("DEV"));
    ScopedMutex lock(GetFileMutex());
    VASSERT(sMounted != nullptr);
    const char* opened = Redirected(path);
    FileHandle* handle = NewHandle(opened, mode);
    // The rule is that of the operation carried out, judged on the path
    // actually opened: a redirect accepted for reading must not carry a
    // write out of the data folder, whoever asked for it.
    if (!IsStreamPathAllowed(opened, write))
    {
        const char* purpose = write ? "writing" : "reading";
        if (opened != path)
            LogMessage(LOG_WARNING, LOG_GENERAL,
                       "Refused to open '%s' (redirected from '%s') for %s: outside the data area", opened, path,
                       purpose);
        else
            LogMessage(LOG_WARNING, LOG_GENERAL, "Refused to open '%s' for %s: outside the data area", path ? path : "",
                       purpose);
        handle->SetStatus(FILE_STATUS_NOT_FOUND);
        errno = EACCES;
        return handle;
    }
    bool (FileSystem::*open)(FileHandle&) = write ? &FileSystem::OpenWrite : &FileSystem::OpenRead;
    int cause = 0;
    for (FileSystem* fileSystem : *sMounted)
    {
        if (!fileSystem->IsActive() || fileSystem->GetName() != fsName)
            continue;
        errno = 0;
        if ((fileSystem->*open)(*handle))
        {
            handle->mFileSystem = fileSystem;
            InsertOpenHandle(handle);
            return handle;
        }
        // A file that is there but cannot be opened tells more than its
        // absence from the other file systems.
        if (cause == 0 && errno != 0 && errno != ENOENT)
            cause = errno;
    }
    handle->SetStatus(FILE_STATUS_NOT_FOUND);
    errno = cause != 0 ? cause : ENOENT;
    return handle;
}
} // namespace

FileHandle* FileOpenStream(const char* path, FileMode mode, const HashedString& fsName)
{
    return OpenStreamOn(path, mode, fsName, false);
}

FileHandle* FileOpenWriteStream(const char* path, FileMode mode, const HashedString& fsName)
{
    return OpenStreamOn(path, mode, fsName, true);
}

FileStatus FileGetStatus(FileHandle* handle)
{
    if (!handle)
        return FILE_STATUS_NULL_HANDLE;
    FileStatus status;
    while ((status = handle->GetStatus()) == FILE_STATUS_REQUESTED || status == FILE_STATUS_LOADING)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return status;
}

const uint8_t* FileGetData(FileHandle* handle)
{
    VASSERT(NULL != GetFileHandle(handle));
    return handle->mData;
}

uint32_t FileGetSize(FileHandle* handle)
{
    VASSERT(NULL != GetFileHandle(handle));
    return handle->mSize;
}

uint32_t FileGetBytesTransferred(FileHandle* handle)
{
    VASSERT(NULL != GetFileHandle(handle));
    return handle->mBytesTransferred;
}

const char* FileGetPath(FileHandle* handle)
{
    return handle ? handle->mPath.c_str() : "";
}

uint32_t FileGetPosition(FileHandle* handle)
{
    if (!handle)
        return 0;
    ScopedMutex lock(GetFileMutex());
    return static_cast<uint32_t>(handle->mPosition);
}

void FileSetPosition(FileHandle* handle, uint32_t offset)
{
    if (!handle)
        return;
    ScopedMutex lock(GetFileMutex());
    handle->mPosition = offset;
}

namespace
{
void StreamRequest(FileHandle* handle, uint32_t size, void* buffer, bool write)
{
    if (!handle)
        return;
    ScopedMutex lock(GetFileMutex());
    handle->mData = static_cast<uint8_t*>(buffer);
    handle->mRequest = size;
    handle->mBytesTransferred = 0;
    handle->SetStatus(FILE_STATUS_REQUESTED);
    FileSystem* fileSystem = handle->mFileSystem;
    const bool done = fileSystem && (write ? fileSystem->Write(*handle) : fileSystem->ReadChunk(*handle));
    // A request nobody carried out must not leave the status at "requested",
    // where FileGetStatus would wait for ever.
    if (!done)
        handle->SetStatus(FILE_STATUS_FAILED);
}
} // namespace

void FileRead(FileHandle* handle, uint32_t size, void* buffer)
{
    if (handle && handle->mOwnsData)
        return; // a whole-file handle's data is not a caller's buffer
    StreamRequest(handle, size, buffer, false);
}

void FileWrite(FileHandle* handle, uint32_t size, const void* buffer)
{
    if (handle && handle->mOwnsData)
        return;
    StreamRequest(handle, size, const_cast<void*>(buffer), true);
}

char* FileReadLine(FileHandle* handle, char* buffer, uint32_t size)
{
    if (!handle)
        return nullptr;
    ScopedMutex lock(GetFileMutex());
    return handle->mFileSystem ? handle->mFileSystem->ReadLine(*handle, buffer, size) : nullptr;
}

void GetFullFilePath(std::string& out, const char* path)
{
    out.clear();
    ScopedMutex lock(GetFileMutex());
    if (!sMounted)
        return;
    FileHandle probe;
    probe.Setup(path ? path : "", FILE_MODE_BINARY);
    for (FileSystem* fileSystem : *sMounted)
    {
        if (fileSystem->IsActive() && fileSystem->Exists(probe))
        {
            fileSystem->FullPath(out, probe);
            return;
        }
    }
}

int32_t FileClose(FileHandle* handle)
{
    if (!handle)
        return -1;
    ScopedMutex lock(GetFileMutex());
    if (handle->mFileSystem)
        handle->mFileSystem->Close(*handle);
    if (handle->mNumRefs > 1)
        return static_cast<int32_t>(--handle->mNumRefs);
    // Only a handle some file system opened is in the table; the status cannot
    // tell, since a request on a handle nothing opened leaves it at "failed".
    if (handle->mFileSystem)
    {
        const uint32_t hash = handle->mPathHash.GetHash();
        auto it = FirstWithHash(hash);
        while (it != sOpenHandles->end() && (*it)->mPathHash.GetHash() == hash && *it != handle)
            ++it;
        const bool found = it != sOpenHandles->end() && *it == handle;
        VASSERT(found && "Closed a handle that was already closed!");
        sOpenHandles->erase(it);
    }
    ReleaseHandle(handle);
    return 0;
}

size_t GetOpenHandleCount()
{
    ScopedMutex lock(GetFileMutex());
    return sOpenHandles ? sOpenHandles->size() : 0;
}
