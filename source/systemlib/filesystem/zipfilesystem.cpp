#include "systemlib/filesystem/zipfilesystem.h"

#include "systemlib/assert.h"
#include "systemlib/filesystem/zipentrysize.h"
#include "systemlib/logger.h"
#include "systemlib/mappedfile.h"
#include "systemlib/textutil.h"

#include <cerrno>
#include <zip.h>

// An open read stream: its reader and, for a deflated entry, its own inflate
// stream (streams stay open across other reads, so they cannot borrow the
// thread's). Closed streams are kept for the next open, inflater and all.
struct ZipFileSystem::Stream
{
    z_stream mInflater{};
    bool mInflaterReady = false;
    bool mLogged = false;
    ZipEntryReader mReader;

    ~Stream()
    {
        mReader.End();
        if (mInflaterReady)
            inflateEnd(&mInflater);
    }
};

namespace
{
// Closed streams kept per package: enough for the few a game reads at once.
constexpr size_t kKeptStreams = 8;

ZipFileSystem::Stream* StreamOf(const FileHandle& handle)
{
    return static_cast<ZipFileSystem::Stream*>(handle.mStream);
}
} // namespace

ZipFileSystem::~ZipFileSystem()
{
    Release();
    for (Stream* stream : mFreeStreams)
        delete stream;
}

void ZipFileSystem::Release()
{
    if (mArchive)
        zip_discard(mArchive);
    mArchive = nullptr;
    UnmapFile(mMap, mPackageSize);
    mMap = nullptr;
    mPackageSize = 0;
    mEntries.clear();
    mIndex = ZipHash();
}

bool ZipFileSystem::Mount(const std::string& mountString)
{
    std::vector<std::string> parts;
    SplitStringBy(mountString, "=", parts, true);
    if (parts.size() < 2)
        return false;
    SetName(parts[0]);
    Release();
    mPackagePath = parts[1];
    // libzip and the mapping read the same open file, so a package replaced
    // on the disk meanwhile cannot give them two different archives.
    const int fd = OpenFileForReading(mPackagePath, mPackageSize);
    if (fd < 0)
        return false;
    mMap = MapFileForReading(fd, mPackageSize);
    int error = 0;
    // Read-only: nothing is ever written back to a package. On success the
    // archive owns the descriptor.
    mArchive = zip_fdopen(fd, ZIP_RDONLY, &error);
    if (!mArchive)
    {
        CloseFileDescriptor(fd);
        Release();
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(mArchive, 0);
    mEntries.resize(count > 0 ? static_cast<size_t>(std::min<zip_int64_t>(count, INT32_MAX)) : 0);
    for (size_t i = 0; i < mEntries.size(); ++i)
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        ZipEntryInfo& entry = mEntries[i];
        // What the directory does not tell is taken as implausible.
        const bool known = zip_stat_index(mArchive, i, 0, &stat) == 0;
        entry.mSize = known && (stat.valid & ZIP_STAT_SIZE) ? stat.size : UINT64_MAX;
        entry.mPacked = known && (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : UINT64_MAX;
        entry.mMethod = known && (stat.valid & ZIP_STAT_COMP_METHOD) ? stat.comp_method : 0xFFFF;
        entry.mCrc = known && (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
        entry.mEncrypted =
            !known || !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD) || stat.encryption_method != ZIP_EM_NONE;
    }
    if (mMap)
        FindLocalHeaders(mMap, mPackageSize, mArchive, mEntries.data(), mEntries.size());
    mIndex.Fill(mArchive);
    return true;
}

int32_t ZipFileSystem::FindEntry(const char* name) const
{
    return mArchive && name ? mIndex.Lookup(name) : -1;
}

int32_t ZipFileSystem::FindEntry(const FileHandle& handle) const
{
    return mArchive ? mIndex.Lookup(handle.mPath.c_str(), handle.mPath.size(), handle.mPathHash.GetHash()) : -1;
}

bool ZipFileSystem::ReadsDirectly(const char* name) const
{
    const int32_t index = FindEntry(name);
    return index >= 0 && mMap && mEntries[static_cast<size_t>(index)].IsDirect();
}

bool ZipFileSystem::IsPlausible(const ZipEntryInfo& entry) const
{
    // The sizes come from the package, which may be a mod's or a download's:
    // judge them before allocating or streaming. A compressed size beyond the
    // package, a stored entry whose sizes differ, or more than deflate can
    // produce, is refused, and nothing is ever larger than the ceiling.
    return entry.mPacked <= mPackageSize && IsPlausibleZipEntrySize(entry.mSize, entry.mPacked, entry.mMethod);
}

bool ZipFileSystem::Begin(ZipEntryReader& reader, int32_t index, z_stream* inflater)
{
    ZipEntryInfo& entry = mEntries[static_cast<size_t>(index)];
    if (mMap && entry.IsDirect())
        return reader.BeginDirect(mMap, mPackageSize, entry, inflater);
    return reader.BeginLibrary(mArchive, static_cast<uint64_t>(index), entry);
}

void ZipFileSystem::LogImplausible(const FileHandle& handle, const ZipEntryInfo& entry) const
{
    LogMessage(LOG_WARNING, LOG_GENERAL, "ZipFileSystem: cannot read \"%s\" (%llu bytes claimed)", handle.mPath.c_str(),
               static_cast<unsigned long long>(entry.mSize));
}

void ZipFileSystem::LogUnreadable(const FileHandle& handle, const char* why) const
{
    LogMessage(LOG_WARNING, LOG_GENERAL, "ZipFileSystem: \"%s\" in \"%s\" cannot be read: %s", handle.mPath.c_str(),
               mPackagePath.c_str(), why ? why : "unreadable");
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
    const int32_t index = FindEntry(handle);
    if (index < 0)
    {
        handle.SetStatus(FILE_STATUS_NOT_FOUND);
        return false;
    }
    const ZipEntryInfo& entry = mEntries[static_cast<size_t>(index)];
    // Every byte of the buffer is written below (the entry, then a NUL).
    if (!IsPlausible(entry) || !handle.ReserveData(entry.mSize + 1))
    {
        LogImplausible(handle, entry);
        handle.SetStatus(FILE_STATUS_FAILED);
        return false;
    }
    // One inflate stream per thread, reset for each read: nothing is set up
    // or torn down per file.
    ZipEntryReader reader;
    const bool read = Begin(reader, index, ThreadInflater()) &&
                      reader.ReadWhole(handle.mData, entry.mSize) == static_cast<int64_t>(entry.mSize);
    if (!read)
    {
        LogUnreadable(handle, reader.Failure());
        handle.FreeData();
        handle.SetStatus(FILE_STATUS_FAILED);
        return false;
    }
    handle.mData[entry.mSize] = '\0';
    handle.mSize = static_cast<uint32_t>(entry.mSize);
    handle.mBytesTransferred = handle.mSize;
    handle.SetStatus(FILE_STATUS_READY);
    return true;
}

bool ZipFileSystem::WriteWholeFile(FileHandle& handle)
{
    VBREAK();
}

bool ZipFileSystem::OpenRead(FileHandle& handle)
{
    const int32_t index = FindEntry(handle);
    if (index < 0)
        return false;
    const ZipEntryInfo& entry = mEntries[static_cast<size_t>(index)];
    // The same judgement as a whole-file read: a stream of a size that cannot
    // be true would report that size and then deliver something else.
    // The file is there but cannot be read: EIO, so the caller can tell why.
    if (!IsPlausible(entry))
    {
        LogImplausible(handle, entry);
        errno = EIO;
        return false;
    }
    Stream* stream = TakeStream();
    const bool deflated = mMap && entry.IsDirect() && entry.mMethod == 8;
    if (deflated && !stream->mInflaterReady)
        stream->mInflaterReady = inflateInit2(&stream->mInflater, -MAX_WBITS) == Z_OK;
    if (!Begin(stream->mReader, index, deflated && stream->mInflaterReady ? &stream->mInflater : nullptr))
    {
        LogUnreadable(handle, stream->mReader.Failure());
        ReturnStream(stream);
        errno = EIO;
        return false;
    }
    handle.mStream = stream;
    handle.mSize = static_cast<uint32_t>(entry.mSize);
    handle.mBytesTransferred = 0;
    handle.mData = nullptr;
    handle.mPosition = 0;
    handle.mRequest = handle.mSize;
    handle.SetStatus(FILE_STATUS_READY);
    return true;
}

bool ZipFileSystem::ReadChunk(FileHandle& handle)
{
    Stream* stream = StreamOf(handle);
    if (!stream)
        return false;
    const int64_t got = handle.mRequest ? stream->mReader.Read(handle.mData, handle.mRequest) : 0;
    if (got < 0)
    {
        // A read error is not the end of the file: the request fails.
        if (!stream->mLogged)
            LogUnreadable(handle, stream->mReader.Failure());
        stream->mLogged = true;
        return false;
    }
    handle.CompleteRequest(static_cast<uint64_t>(got));
    return true;
}

bool ZipFileSystem::Seek(FileHandle& handle)
{
    return StreamOf(handle) != nullptr;
}

void ZipFileSystem::Close(FileHandle& handle)
{
    // Every close releases the entry: an entry left open would outlive the
    // handle that owns it and the archive it reads from.
    if (Stream* stream = StreamOf(handle))
        ReturnStream(stream);
    handle.mStream = nullptr;
}

ZipFileSystem::Stream* ZipFileSystem::TakeStream()
{
    if (mFreeStreams.empty())
        return new Stream();
    Stream* stream = mFreeStreams.back();
    mFreeStreams.pop_back();
    return stream;
}

void ZipFileSystem::ReturnStream(Stream* stream)
{
    // The reader lets go of its entry (and of libzip's file) now, whether the
    // stream is kept or not.
    stream->mReader.End();
    stream->mLogged = false;
    if (mFreeStreams.size() < kKeptStreams)
        mFreeStreams.push_back(stream);
    else
        delete stream;
}

int32_t ZipFileSystem::Tell(FileHandle& handle)
{
    VASSERT(false);
    return -1;
}

char* ZipFileSystem::ReadLine(FileHandle& handle, char* buffer, uint32_t size)
{
    Stream* stream = StreamOf(handle);
    if (!stream)
        return nullptr;
    uint32_t stored = 0;
    if (size > 1)
    {
        uint8_t byte;
        int64_t got;
        while (stored + 1 < size && (got = stream->mReader.Read(&byte, 1)) == 1)
        {
            ++handle.mPosition;
            if (byte == '\r')
                continue;
            buffer[stored++] = static_cast<char>(byte);
            if (byte == '\n')
                break;
        }
        if (stream->mReader.Failure())
        {
            if (!stream->mLogged)
                LogUnreadable(handle, stream->mReader.Failure());
            stream->mLogged = true;
            handle.SetStatus(FILE_STATUS_FAILED);
        }
    }
    if (size > 0)
        buffer[stored] = '\0';
    return stored ? buffer : nullptr;
}
