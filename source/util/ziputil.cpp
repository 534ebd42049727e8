/*
 * Connects the minizip library to memory buffers and to the engine's file opening, and reads and
 * writes whole archive entries. For reading, unzOpenMemory installs the Memory callbacks, which
 * move a MemoryStream over the caller's bytes, and ReadZipFile then unpacks one named entry into a
 * vector. For writing, a ZipWriter opens its archive through DiskOpen, AddFile loads a file and
 * passes it to AddBuffer, and Close finishes the archive. The archive is complete only after
 * Close, which the destructor also calls.
 */
#include "util/ziputil.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "systemlib/userfolders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
// One open in-memory archive.
struct MemoryStream
{
    // Points into the caller's buffer, which the stream neither copies nor frees. The position
    // stays between the start and the start plus the size.
    const uint8_t* mStart;
    const uint8_t* mPosition;
    uint64_t mSize;
};

voidpf ZCALLBACK MemoryOpen(voidpf, const void* name, int mode)
{
    // Masking leaves just the read and write bits, so a mode that asks for writing, alone or with
    // reading, is refused.
    if (!name || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    const MemoryBlock* block = static_cast<const MemoryBlock*>(name);
    const uint8_t* start = static_cast<const uint8_t*>(block->mBuffer);
    return new MemoryStream{start, start, block->mSize};
}

uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* destination, uLong n)
{
    MemoryStream* s = static_cast<MemoryStream*>(stream);
    const uint64_t left = s->mSize - static_cast<uint64_t>(s->mPosition - s->mStart);
    // A read past the end is shortened to what is left, and the caller learns of it from the
    // returned count: with 10 bytes left, asking for 64 returns 10.
    const uint64_t count = std::min<uint64_t>(n, left);
    if (count)
        memcpy(destination, s->mPosition, static_cast<size_t>(count));
    s->mPosition += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong n)
{
    return n;
}

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream)
{
    const MemoryStream* s = static_cast<const MemoryStream*>(stream);
    return static_cast<ZPOS64_T>(s->mPosition - s->mStart);
}

// Returns 0 on success and nonzero on refusal, in which case the position has not moved. The
// target may equal the size, so standing exactly at the end is allowed.
long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    MemoryStream* s = static_cast<MemoryStream*>(stream);
    const uint64_t current = static_cast<uint64_t>(s->mPosition - s->mStart);
    uint64_t target;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        target = offset;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        // The offset is unsigned, so a sum that wraps round comes out below the current position
        // and is refused.
        target = current + offset;
        if (target < current)
            return -2;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        if (offset > s->mSize)
            return -2;
        // The offset counts back from the end: 10 in a buffer of 100 bytes gives position 90.
        target = s->mSize - offset;
        break;
    default:
        return -1;
    }
    if (target > s->mSize)
        return -2;
    s->mPosition = s->mStart + target;
    return 0;
}

int ZCALLBACK MemoryClose(voidpf, voidpf stream)
{
    delete static_cast<MemoryStream*>(stream);
    return 0;
}

int ZCALLBACK MemoryError(voidpf, voidpf)
{
    return 0;
}

// Archives on the disk open through the engine's path expansion.
voidpf ZCALLBACK DiskOpen(voidpf, const void* name, int mode)
{
    const char* fileMode = nullptr;
    // Order decides here: a mode with both read and write bits fails this test and goes on to the
    // next ones. Existing archives open without being emptied, while a new one starts from an
    // empty file.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        fileMode = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        fileMode = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        fileMode = "wb";
    if (!name || !fileMode)
        return nullptr;
    return FOpen(static_cast<const char*>(name), fileMode);
}
} // namespace

void fill_memory_filefunc(zlib_filefunc64_def* functions)
{
    functions->zopen64_file = MemoryOpen;
    functions->zread_file = MemoryRead;
    functions->zwrite_file = MemoryWrite;
    functions->ztell64_file = MemoryTell;
    functions->zseek64_file = MemorySeek;
    functions->zclose_file = MemoryClose;
    functions->zerror_file = MemoryError;
    functions->opaque = nullptr;
}

// The buffer must stay alive and unchanged until the archive is closed, since the stream reads
// straight from it.
unzFile unzOpenMemory(const void* buffer, size_t size)
{
    if (!buffer)
        return nullptr;
    zlib_filefunc64_def functions;
    fill_memory_filefunc(&functions);
    // The block travels in place of the name; only the open reads it.
    MemoryBlock block{buffer, size};
    return unzOpen2_64(&block, &functions);
}

bool ReadZipFile(unzFile archive, const char* name, std::vector<uint8_t>& data)
{
    data.clear();
    // The 1 asks for a case-sensitive match. Locating also makes the entry the archive's current
    // one, which the calls below work on.
    if (!archive || !name || unzLocateFile(archive, name, 1) != UNZ_OK)
        return false;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // The sizes are the archive's word, and archives come from mods and
    // downloads: refuse what cannot be true before allocating, and let the
    // buffer grow only as real bytes arrive.
    const uint64_t size = info.uncompressed_size;
    if (!IsPlausibleZipEntrySize(size, info.compressed_size, static_cast<uint32_t>(info.compression_method)))
        return false;
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    constexpr uint64_t kFirstChunk = 1 << 20;
    // Starts with at most 1 MiB and doubles only when full: an entry of 3 MiB uses buffers of 1, 2
    // and then 3 MiB. An empty entry skips the loop and still goes through the close below.
    data.resize(static_cast<size_t>(std::min(size, kFirstChunk)));
    uint64_t total = 0;
    while (total < size)
    {
        if (total == data.size())
            data.resize(static_cast<size_t>(std::min(size, total * 2)));
        // The cap of 1 GiB keeps each count within the int that the library returns.
        const uint64_t want = std::min<uint64_t>(data.size() - total, 1u << 30);
        const int got = unzReadCurrentFile(archive, data.data() + total, static_cast<unsigned>(want));
        // Zero means the data ended early and a negative value is an error; both leave total short
        // of size, which fails the read below.
        if (got <= 0)
            break;
        total += static_cast<uint64_t>(got);
    }
    // Closing checks the CRC-32 once every byte was read: data that does not
    // match it is damaged and is not handed out.
    const bool intact = unzCloseCurrentFile(archive) == UNZ_OK;
    if (total != size || !intact)
    {
        // Only a full read with a failed close is logged here; a short read just returns false.
        if (total == size)
            LogMessage(LOG_WARNING, LOG_GENERAL, "ReadZipFile: \"%s\" is damaged: its CRC-32 does not match", name);
        data.clear();
        return false;
    }
    VASSERT(data.size() == info.uncompressed_size);
    return true;
}

ZipWriter::ZipWriter(const std::string& path)
{
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    // Only the open is replaced. The other callbacks remain the library's stdio ones, so DiskOpen
    // has to return a FILE pointer. If the open fails, mZip is null and AddBuffer answers
    // ZIP_PARAMERROR.
    functions.zopen64_file = DiskOpen;
    mZip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
}

ZipWriter::~ZipWriter()
{
    Close();
}

// zipClose writes the central directory, without which readers cannot find the entries. Clearing
// the handle lets the destructor run after an explicit Close without closing twice.
void ZipWriter::Close()
{
    if (mZip)
        zipClose(mZip, nullptr);
    mZip = nullptr;
}

void ZipWriter::AddFile(const std::string& diskPath, const std::string& name, bool text, bool compress)
{
    FILE* file = FOpen(diskPath.c_str(), text ? "r" : "rb");
    if (!file)
        return;
    // Read to the end rather than trusting the length found by seeking:
    // whatever the file holds when it is read is what goes into the archive,
    // also when it changed in between or reports no length (procfs files).
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // The error flag has to be read before fclose ends the stream. After a read error nothing is
    // added, so a partial file never enters the archive.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (!failed)
        AddBuffer(bytes.data(), name, bytes.size(), compress);
}

int ZipWriter::AddBuffer(const void* bytes, const std::string& name, size_t size, bool compress)
{
    if (!mZip)
        return ZIP_PARAMERROR;
    zip_fileinfo info;
    // Clearing matters beyond tidiness: the library uses the date fields set below only while
    // dosDate is 0.
    memset(&info, 0, sizeof(info));
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // struct tm counts years from 1900, so 124 becomes 2024; the month stays 0 to 11, as the
    // library expects.
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    // Without compression the entry is stored, not deflated at level 0.
    const int method = compress ? Z_DEFLATED : 0;
    const int level = compress ? Z_DEFAULT_COMPRESSION : 0;
    // The last argument asks for Zip64 fields, chosen before any data is written because the
    // entry's local header comes first. Sizes from 0xFFFFFFFF up do not fit the ordinary 32-bit
    // fields, where that value itself is the Zip64 marker.
    int result = zipOpenNewFileInZip64(mZip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                       size >= 0xFFFFFFFFu ? 1 : 0);
    if (result != ZIP_OK)
        return result;
    // Entries are written in pieces: the library takes 32-bit lengths.
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t left = size; left > 0 && result == ZIP_OK;)
    {
        // At most 1 GiB at a time: 2.5 GiB goes out as 1, 1 and 0.5. With size 0 the loop does not
        // run and the entry is empty.
        const unsigned piece = static_cast<unsigned>(std::min<size_t>(left, 1u << 30));
        result = zipWriteInFileInZip(mZip, p, piece);
        p += piece;
        left -= piece;
    }
    // The entry is closed even after a failed write, and the write error, being the earlier one,
    // is what the caller gets.
    const int closed = zipCloseFileInZip(mZip);
    return result != ZIP_OK ? result : closed;
}
