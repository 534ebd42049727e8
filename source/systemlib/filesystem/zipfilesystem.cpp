#include "systemlib/filesystem/zipfilesystem.h"

#include "systemlib/assert.h"
#include "systemlib/filesystem/zipentrysize.h"
#include "systemlib/logger.h"
#include "systemlib/textutil.h"

#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace
{
zip_file_t* Entry(const FileHandle& handle)
{
    return static_cast<zip_file_t*>(handle.mStream);
}
} // namespace

ZipFileSystem::~ZipFileSystem()
{
    if (mArchive)
        zip_discard(mArchive);
}

bool ZipFileSystem::Mount(const std::string& mountString)
{
    std::vector<std::string> parts;
    SplitStringBy(mountString, "=", parts, true);
    if (parts.size() < 2)
        return false;
    SetName(parts[0]);
    if (mArchive)
        zip_discard(mArchive);
    int error = 0;
    // Read-only: nothing is ever written back to a package.
    mArchive = zip_open(parts[1].c_str(), ZIP_RDONLY, &error);
    if (!mArchive)
        return false;
    struct stat info;
    mArchiveSize = stat(parts[1].c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    mIndex.Fill(mArchive);
    return true;
}

int32_t ZipFileSystem::FindEntry(const char* name) const
{
    return mArchive && name ? mIndex.Lookup(name) : -1;
}

bool ZipFileSystem::Exists(FileHandle& handle)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "ZipFileSystem::Exists %p \"%s\"", static_cast<void*>(&handle),
               handle.mPath.c_str());
    return false;
}

bool ZipFileSystem::ReadWholeFile(FileHandle& handle)
{
    handle.SetStatus(FILE_STATUS_LOADING);
    const int32_t index = FindEntry(handle.mPath.c_str());
    zip_stat_t info;
    zip_stat_init(&info);
    if (index < 0 || zip_stat_index(mArchive, static_cast<zip_uint64_t>(index), 0, &info) != 0)
    {
        handle.SetStatus(FILE_STATUS_NOT_FOUND);
        return false;
    }
    // The sizes come from the package, which may be a mod's or a download's:
    // judge them before allocating. A compressed size beyond the package, a
    // stored entry whose sizes differ, or more than deflate can produce, is
    // refused, and nothing is ever larger than the ceiling.
    const uint64_t size = (info.valid & ZIP_STAT_SIZE) ? info.size : UINT64_MAX;
    const uint64_t packed = (info.valid & ZIP_STAT_COMP_SIZE) ? info.comp_size : UINT64_MAX;
    const uint16_t method = (info.valid & ZIP_STAT_COMP_METHOD) ? info.comp_method : 0xFFFF;
    const bool plausible = packed <= mArchiveSize && IsPlausibleZipEntrySize(size, packed, method);
    zip_file_t* entry = plausible ? zip_fopen_index(mArchive, static_cast<zip_uint64_t>(index), 0) : nullptr;
    if (!entry || !handle.AllocateData(size + 1))
    {
        if (entry)
            zip_fclose(entry);
        LogMessage(LOG_WARNING, LOG_GENERAL, "ZipFileSystem: cannot read \"%s\" (%llu bytes claimed)",
                   handle.mPath.c_str(), static_cast<unsigned long long>(size));
        handle.SetStatus(FILE_STATUS_FAILED);
        return false;
    }
    const zip_int64_t got = zip_fread(entry, handle.mData, size);
    zip_fclose(entry);
    const uint64_t read = got > 0 ? static_cast<uint64_t>(got) : 0;
    handle.mData[read] = '\0';
    handle.mSize = static_cast<uint32_t>(read);
    handle.mBytesTransferred = static_cast<uint32_t>(read);
    if (got < 0 || read != size)
    {
        handle.SetStatus(FILE_STATUS_FAILED);
        return false;
    }
    handle.SetStatus(FILE_STATUS_READY);
    return true;
}

bool ZipFileSystem::WriteWholeFile(FileHandle& handle)
{
    VBREAK();
}

bool ZipFileSystem::OpenRead(FileHandle& handle)
{
    const int32_t index = FindEntry(handle.mPath.c_str());
    if (index < 0)
        return false;
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(mArchive, static_cast<zip_uint64_t>(index), 0, &info) != 0)
        return false;
    zip_file_t* entry = zip_fopen_index(mArchive, static_cast<zip_uint64_t>(index), 0);
    if (!entry)
        return false;
    handle.mStream = entry;
    handle.mSize = static_cast<uint32_t>(info.size);
    handle.mBytesTransferred = 0;
    handle.mData = nullptr;
    handle.mPosition = 0;
    handle.mRequest = handle.mSize;
    handle.SetStatus(FILE_STATUS_READY);
    return true;
}

bool ZipFileSystem::ReadChunk(FileHandle& handle)
{
    zip_file_t* entry = Entry(handle);
    if (!entry)
        return false;
    const zip_int64_t got = handle.mRequest ? zip_fread(entry, handle.mData, handle.mRequest) : 0;
    handle.CompleteRequest(got > 0 ? static_cast<uint64_t>(got) : 0);
    return true;
}

bool ZipFileSystem::Seek(FileHandle& handle)
{
    return Entry(handle) != nullptr;
}

void ZipFileSystem::Close(FileHandle& handle)
{
    // Every close releases the entry: an entry left open would outlive the
    // handle that owns it and the archive it reads from.
    if (zip_file_t* entry = Entry(handle))
        zip_fclose(entry);
    handle.mStream = nullptr;
}

int32_t ZipFileSystem::Tell(FileHandle& handle)
{
    VASSERT(false);
    return -1;
}

char* ZipFileSystem::ReadLine(FileHandle& handle, char* buffer, uint32_t size)
{
    zip_file_t* entry = Entry(handle);
    if (!entry)
        return nullptr;
    uint32_t stored = 0;
    if (size > 1)
    {
        char byte;
        while (stored + 1 < size && zip_fread(entry, &byte, 1) == 1)
        {
            ++handle.mPosition;
            if (byte == '\r')
                continue;
            buffer[stored++] = byte;
            if (byte == '\n')
                break;
        }
    }
    if (size > 0)
        buffer[stored] = '\0';
    return stored ? buffer : nullptr;
}
