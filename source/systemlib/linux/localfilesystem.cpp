#include "systemlib/filesystem/localfilesystem.h"

#include "systemlib/folders.h"

#include "systemlib/textutil.h"
#include "systemlib/userfolders.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{
const char* const kReadModes[] = {"rb", "r"};
const char* const kWriteModes[] = {"wb", "w"};

const char* ReadMode(const FileHandle& handle)
{
    return kReadModes[handle.mMode == FILE_MODE_TEXT ? 1 : 0];
}

const char* WriteMode(const FileHandle& handle)
{
    return kWriteModes[handle.mMode == FILE_MODE_TEXT ? 1 : 0];
}

FILE* Stream(const FileHandle& handle)
{
    return static_cast<FILE*>(handle.mStream);
}

// The stdio text mode of this system does no line-end conversion, while the
// data and its callers count lines and sizes as if each CR LF were one LF.
// Compacts in place; returns the new length.
size_t StripCarriageReturns(uint8_t* data, size_t n)
{
    size_t out = 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n')
            continue;
        data[out++] = data[i];
    }
    return out;
}

// Opens a regular file for reading. The lookup is exact-case because the
// disk's own lookup is: two names that differ in letter case are two files
// here, so a differently-cased request simply does not open. Folders and
// devices are not files of a file system and count as absent.
FILE* OpenRegular(const std::string& path, const char* mode, uint64_t& size)
{
    FILE* file = fopen(path.c_str(), mode);
    if (!file)
        return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
    {
        fclose(file);
        return nullptr;
    }
    size = static_cast<uint64_t>(info.st_size);
    return file;
}

} // namespace

bool LocalFileSystem::Mount(const std::string& mountString)
{
    std::vector<std::string> parts;
    SplitStringBy(mountString, "=", parts, true);
    if (parts.size() >= 2)
    {
        // A package that names a missing folder, or a file the folder file
        // system cannot read, would mount as an empty file system and hide
        // the mistake; refuse it instead.
        if (!IsDirectory(parts[1]))
            return false;
        mRoot = ToForwardSlashes(parts[1]) + "/";
        SetName(parts[0]);
    }
    else
    {
        SetName(mountString);
    }
    return true;
}

std::string LocalFileSystem::DiskPath(const FileHandle& handle) const
{
    return mRoot + ToForwardSlashes(handle.mPath);
}

bool LocalFileSystem::Exists(FileHandle& handle)
{
    uint64_t size = 0;
    FILE* file = OpenRegular(DiskPath(handle), ReadMode(handle), size);
    if (!file)
        return false;
    fclose(file);
    return true;
}

bool LocalFileSystem::ReadWholeFile(FileHandle& handle)
{
    handle.SetStatus(FILE_STATUS_LOADING);
    uint64_t length = 0;
    FILE* file = OpenRegular(DiskPath(handle), ReadMode(handle), length);
    if (!file)
        return false;
    const bool text = handle.mMode == FILE_MODE_TEXT;
    // Sizes are 32-bit in the handle; a larger file cannot be delivered whole.
    if (length >= UINT32_MAX || !handle.AllocateData(length + (text ? 1 : 0)))
    {
        fclose(file);
        handle.SetStatus(FILE_STATUS_FAILED);
        return true;
    }
    size_t got = fread(handle.mData, 1, static_cast<size_t>(length), file);
    fclose(file);
    if (text)
    {
        got = StripCarriageReturns(handle.mData, got);
        handle.mData[got] = '\0';
    }
    handle.mSize = static_cast<uint32_t>(got);
    handle.mBytesTransferred = static_cast<uint32_t>(got);
    handle.SetStatus(FILE_STATUS_READY);
    if (!text && got < length)
        handle.SetStatus(FILE_STATUS_FAILED);
    return true;
}

bool LocalFileSystem::Write(FileHandle& handle)
{
    FILE* file = Stream(handle);
    if (!file)
        return false;
    fseeko(file, static_cast<off_t>(handle.mPosition), SEEK_SET);
    const uint64_t requested = handle.mRequest;
    const size_t wrote = fwrite(handle.mData, 1, static_cast<size_t>(requested), file);
    handle.CompleteRequest(wrote);
    if (wrote < requested)
        handle.SetStatus(FILE_STATUS_FAILED);
    return true;
}

bool LocalFileSystem::WriteWholeFile(FileHandle& handle)
{
    const std::string path = DiskPath(handle);
    if (!CreateFoldersForFile(path))
    {
        handle.SetStatus(FILE_STATUS_FAILED);
        return false;
    }
    FILE* file = fopen(path.c_str(), WriteMode(handle));
    if (!file)
    {
        handle.SetStatus(FILE_STATUS_FAILED);
        return false;
    }
    const size_t wrote = handle.mSize ? fwrite(handle.mData, 1, handle.mSize, file) : 0;
    const bool closed = fclose(file) == 0;
    handle.SetStatus(wrote == handle.mSize && closed ? FILE_STATUS_READY : FILE_STATUS_FAILED);
    return true;
}

bool LocalFileSystem::OpenRead(FileHandle& handle)
{
    uint64_t length = 0;
    FILE* file = OpenRegular(DiskPath(handle), ReadMode(handle), length);
    if (!file)
        return false;
    handle.mStream = file;
    handle.mSize = length >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
    handle.mBytesTransferred = 0;
    handle.mPosition = 0;
    handle.mRequest = 0;
    handle.SetStatus(FILE_STATUS_READY);
    return true;
}

bool LocalFileSystem::OpenWrite(FileHandle& handle)
{
    FILE* file = fopen(DiskPath(handle).c_str(), WriteMode(handle));
    if (!file)
        return false;
    handle.mStream = file;
    handle.mSize = static_cast<uint32_t>(ftello(file));
    handle.mBytesTransferred = 0;
    handle.mPosition = 0;
    handle.mRequest = 0;
    handle.SetStatus(FILE_STATUS_READY);
    return true;
}

bool LocalFileSystem::ReadChunk(FileHandle& handle)
{
    FILE* file = Stream(handle);
    if (!file)
        return false;
    fseeko(file, static_cast<off_t>(handle.mPosition), SEEK_SET);
    size_t got = fread(handle.mData, 1, static_cast<size_t>(handle.mRequest), file);
    if (handle.mMode == FILE_MODE_TEXT && got > 0)
    {
        got = StripCarriageReturns(handle.mData, got);
        // A pair split by the end of the request: take its LF in place of the CR.
        if (handle.mData[got - 1] == '\r')
        {
            const int next = fgetc(file);
            if (next == '\n')
                handle.mData[got - 1] = '\n';
            else if (next != EOF)
                ungetc(next, file);
        }
    }
    handle.CompleteRequest(got);
    // In text mode fewer bytes may be delivered than were consumed.
    handle.mPosition = static_cast<uint64_t>(ftello(file));
    return true;
}

bool LocalFileSystem::Seek(FileHandle& handle)
{
    FILE* file = Stream(handle);
    if (!file)
        return false;
    return fseeko(file, static_cast<off_t>(static_cast<uint32_t>(handle.mPosition)), SEEK_SET) == 0;
}

void LocalFileSystem::Close(FileHandle& handle)
{
    if (FILE* file = Stream(handle))
        fclose(file);
    handle.mStream = nullptr;
}

int32_t LocalFileSystem::Tell(FileHandle& handle)
{
    FILE* file = Stream(handle);
    return file ? static_cast<int32_t>(ftello(file)) : -1;
}

char* LocalFileSystem::ReadLine(FileHandle& handle, char* buffer, uint32_t size)
{
    FILE* file = Stream(handle);
    if (!file || !buffer || size == 0)
        return nullptr;
    fseeko(file, static_cast<off_t>(handle.mPosition), SEEK_SET);
    char* result = fgets(buffer, static_cast<int>(size > INT32_MAX ? INT32_MAX : size), file);
    const uint64_t offset = static_cast<uint64_t>(ftello(file));
    const uint64_t consumed = offset - handle.mPosition;
    handle.mPosition = offset;
    handle.mBytesTransferred = static_cast<uint32_t>(consumed);
    handle.mRequest = handle.mRequest > consumed ? handle.mRequest - consumed : 0;
    handle.SetStatus(FILE_STATUS_READY);
    if (result && handle.mMode == FILE_MODE_TEXT)
    {
        const size_t n = strlen(result);
        if (n >= 2 && result[n - 2] == '\r' && result[n - 1] == '\n')
        {
            result[n - 2] = '\n';
            result[n - 1] = '\0';
        }
    }
    return result;
}

void LocalFileSystem::FullPath(std::string& out, FileHandle& handle)
{
    out = mRoot + handle.mPath;
}
