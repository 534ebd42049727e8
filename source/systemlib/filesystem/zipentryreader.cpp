/*
 * Finds where zip entries lie in a package held in memory and reads their data with size and CRC
 * checks. FindLocalHeaders first walks the central directory and notes each matching entry's
 * header offset. A reader then starts with BeginDirect or BeginLibrary, and Read passes through
 * Produce, which copies, inflates or asks libzip, until Finish checks the end. ReadWhole tries
 * libdeflate first and falls back to Read. The first failure is kept in mFailure and blocks
 * further reads until End or the next Begin clears it.
 */
#include "systemlib/filesystem/zipentryreader.h"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <zip.h>

namespace
{
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kEndSize = 22;
// zlib counts in 32 bits; larger runs are handed over in pieces.
constexpr uint64_t kZlibPiece = 1u << 30;

// Built byte by byte, lowest first, so neither alignment nor the machine's byte order matters: 34
// 12 gives 0x1234.
uint16_t Read16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(Read16(p)) | static_cast<uint32_t>(Read16(p + 2)) << 16;
}
uint64_t Read64(const uint8_t* p)
{
    return static_cast<uint64_t>(Read32(p)) | static_cast<uint64_t>(Read32(p + 4)) << 32;
}

// Whether `length` bytes at `offset` lie inside a package of `size` bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size)
{
    // Subtracting after the first test cannot wrap, while offset + length could. With size 100 and
    // offset 90, a length of 10 passes and 11 fails.
    return offset <= size && size - offset >= length;
}

// The central directory's offset and entry count, from the end record (the
// last one, before a comment of at most 65535 bytes) and its zip64 record.
bool FindCentralDirectory(const uint8_t* p, uint64_t size, uint64_t& offset, uint64_t& count)
{
    if (size < kEndSize)
        return false;
    // A package of 100000 bytes is searched from 99978 down to 34443; one of 100 bytes from 78
    // down to 0.
    const uint64_t lowest = size - kEndSize > 0xFFFF ? size - kEndSize - 0xFFFF : 0;
    for (uint64_t at = size - kEndSize;; --at)
    {
        if (Read32(p + at) == kEndSignature)
        {
            count = Read16(p + at + 10);
            offset = Read32(p + at + 16);
            // The zip64 locator is 20 bytes long and stands directly before the end record, hence
            // the test that so many bytes exist.
            if ((count == 0xFFFF || offset == 0xFFFFFFFF) && at >= 20 && Read32(p + at - 20) == kEnd64LocatorSignature)
            {
                const uint64_t record = Read64(p + at - 20 + 8);
                // The reads below reach up to byte 56 of the record (48 + 8), so that much must
                // lie inside the package.
                if (!Inside(record, 56, size) || Read32(p + record) != kEnd64Signature)
                    return false;
                count = Read64(p + record + 32);
                offset = Read64(p + record + 48);
            }
            return true;
        }
        // Tested before the decrement, because the unsigned position would wrap below zero.
        if (at == lowest)
            return false;
    }
}

// The local header offset of a central record whose 32-bit field is full:
// the zip64 extra field holds it after whichever of the sizes are full too.
uint64_t Zip64Offset(const uint8_t* record, const uint8_t* extra, uint16_t extraLength)
{
    // With both sizes full the offset follows two 8-byte values: skip is 16, and the field must
    // hold at least 24 bytes.
    uint64_t skip = (Read32(record + 24) == 0xFFFFFFFF ? 8 : 0) + (Read32(record + 20) == 0xFFFFFFFF ? 8 : 0);
    for (uint32_t at = 0; at + 4 <= extraLength;)
    {
        const uint16_t id = Read16(extra + at);
        const uint16_t length = Read16(extra + at + 2);
        if (at + 4 + length > extraLength)
            break;
        if (id == 0x0001 && skip + 8 <= length)
            return Read64(extra + at + 4 + skip);
        at += 4 + length;
    }
    // An unknown offset makes IsDirect() false for the entry.
    return ZipEntryInfo::kUnknownOffset;
}

struct ThreadInflaterHolder
{
    z_stream mStream{};
    bool mReady = false;
    ~ThreadInflaterHolder()
    {
        if (mReady)
            inflateEnd(&mStream);
    }
};
} // namespace

void FindLocalHeaders(const uint8_t* p, uint64_t size, zip* archive, ZipEntryInfo* entries, uint64_t count)
{
    uint64_t at = 0;
    uint64_t listed = 0;
    if (!p || !FindCentralDirectory(p, size, at, listed))
        return;
    for (uint64_t i = 0; i < count && i < listed; ++i)
    {
        // Stopping here keeps the offsets found so far; the remaining entries stay unknown.
        if (!Inside(at, kCentralHeaderSize, size) || Read32(p + at) != kCentralSignature)
            return;
        const uint8_t* record = p + at;
        const uint16_t nameLength = Read16(record + 28);
        const uint16_t extraLength = Read16(record + 30);
        const uint16_t commentLength = Read16(record + 32);
        const uint64_t length = kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (!Inside(at, length, size))
            return;
        // The raw name is asked for so that libzip converts no characters and the bytes can be
        // compared with the record's.
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        if (name && strlen(name) == nameLength && memcmp(name, record + kCentralHeaderSize, nameLength) == 0)
        {
            const uint64_t local = Read32(record + 42);
            entries[i].mLocalHeader = local != 0xFFFFFFFF
                                          ? local
                                          : Zip64Offset(record, record + kCentralHeaderSize + nameLength, extraLength);
        }
        // The walk moves on even after a name mismatch, so record i stays paired with libzip's
        // entry i.
        at += length;
    }
}

z_stream* ThreadInflater()
{
    thread_local ThreadInflaterHolder holder;
    // Negative window bits select raw deflate, without a zlib header, as zip stores it. A failed
    // initialisation is tried again on the next call.
    if (!holder.mReady)
        holder.mReady = inflateInit2(&holder.mStream, -MAX_WBITS) == Z_OK;
    return holder.mReady ? &holder.mStream : nullptr;
}

bool ZipEntryReader::BeginDirect(const uint8_t* package, uint64_t packageSize, ZipEntryInfo& entry, z_stream* inflater)
{
    End();
    if (!package)
        return Fail("its local header is missing");
    // Only the first read of an entry goes through its local header; later ones use the recorded
    // offset.
    if (entry.mData == ZipEntryInfo::kUnknownOffset)
    {
        const uint64_t header = entry.mLocalHeader;
        if (!Inside(header, kLocalHeaderSize, packageSize) || Read32(package + header) != kLocalSignature)
            return Fail("its local header is missing");
        // The data starts after the local header's own name and extra field,
        // whose lengths may differ from the directory's.
        const uint64_t data = header + kLocalHeaderSize + Read16(package + header + 26) + Read16(package + header + 28);
        if (!Inside(data, entry.mPacked, packageSize))
            return Fail("its data lies outside the package");
        entry.mData = data;
    }
    if (entry.mMethod == 8 && !inflater)
        return Fail("no inflate stream could be made");
    // Every method other than 8 is taken as stored, and encryption is not looked at, so the entry
    // must be one for which IsDirect() holds.
    mSource = entry.mMethod == 8 ? Source::Deflated : Source::Stored;
    mIn = package + entry.mData;
    mInLeft = entry.mPacked;
    mInflater = entry.mMethod == 8 ? inflater : nullptr;
    mRemaining = entry.mSize;
    mExpectedCrc = entry.mCrc;
    return true;
}

bool ZipEntryReader::BeginLibrary(zip* archive, uint64_t index, const ZipEntryInfo& entry)
{
    End();
    mFile = zip_fopen_index(archive, index, 0);
    if (!mFile)
        return Fail(zip_strerror(archive));
    mSource = Source::Library;
    mRemaining = entry.mSize;
    mExpectedCrc = entry.mCrc;
    return true;
}

void ZipEntryReader::End()
{
    // BeginDirect, BeginLibrary and the destructor all call End, so it must bear repeating: the
    // file is closed once and its pointer cleared. The inflater belongs to the caller and is only
    // let go.
    if (mFile)
        zip_fclose(mFile);
    mSource = Source::None;
    mIn = nullptr;
    mInLeft = 0;
    mInflater = nullptr;
    mFile = nullptr;
    mRemaining = 0;
    mExpectedCrc = 0;
    mCrc = 0;
    mStreamEnded = false;
    mFinished = false;
    mInflaterReset = false;
    mFailure = nullptr;
}

bool ZipEntryReader::Fail(const char* why)
{
    // Keeps the pointer, not a copy. A reason from libzip belongs to the archive or the open file,
    // so it must be read before End.
    mFailure = why;
    return false;
}

int64_t ZipEntryReader::Read(uint8_t* out, uint64_t n)
{
    if (mFailure || mSource == Source::None)
        return -1;
    // A 100-byte entry read 64 bytes at a time answers 64, then 36, then 0.
    const uint64_t take = std::min(n, mRemaining);
    if (take && !Produce(out, take))
        return -1;
    if (take)
        mCrc = libdeflate_crc32(mCrc, out, take);
    mRemaining -= take;
    // Also reached when nothing was taken, so an empty entry is checked on its first read. The
    // flag keeps later calls from running Finish again.
    if (mRemaining == 0 && !mFinished)
    {
        if (!Finish())
            return -1;
        mFinished = true;
    }
    return static_cast<int64_t>(take);
}

int64_t ZipEntryReader::ReadWhole(uint8_t* out, uint64_t size)
{
    // Anything but a complete, non-empty deflated entry takes the ordinary path.
    if (mFailure || mSource != Source::Deflated || size == 0 || size != mRemaining)
        return Read(out, size);
    thread_local struct Holder
    {
        libdeflate_decompressor* mDecompressor = libdeflate_alloc_decompressor();
        ~Holder() { libdeflate_free_decompressor(mDecompressor); }
    } holder;
    size_t made = 0, used = 0;
    // Bytes after the end of the stream are left unread, as zlib leaves them.
    if (!holder.mDecompressor ||
        libdeflate_deflate_decompress_ex(holder.mDecompressor, mIn, mInLeft, out, size, &used, &made) !=
            LIBDEFLATE_SUCCESS ||
        made != size)
        return Read(out, size);
    // The reader's state changes only from here on, so the fallback above starts with its input
    // position and CRC untouched and overwrites whatever was written to out.
    mIn += used;
    mInLeft -= used;
    mStreamEnded = true;
    mRemaining = 0;
    // Marks the end as checked, so a following Read answers 0 without entering Finish.
    mFinished = true;
    mCrc = libdeflate_crc32(0, out, size);
    if (mCrc != mExpectedCrc)
    {
        Fail("its CRC-32 does not match");
        return -1;
    }
    return static_cast<int64_t>(size);
}

bool ZipEntryReader::Produce(uint8_t* out, uint64_t n)
{
    switch (mSource)
    {
    case Source::Stored:
        // Tested before copying: an entry claiming 100 bytes with only 80 stored fails without
        // reading past its data.
        if (n > mInLeft)
            return Fail("its data ends before its size");
        memcpy(out, mIn, n);
        mIn += n;
        mInLeft -= n;
        return true;
    case Source::Deflated:
        return Inflate(out, n);
    case Source::Library:
        // One zip_fread may give fewer bytes than asked, so it is repeated until n are there.
        while (n)
        {
            const zip_int64_t got = zip_fread(mFile, out, n);
            if (got < 0)
                return Fail(zip_file_strerror(mFile));
            if (got == 0)
                return Fail("its data ends before its size");
            out += got;
            n -= static_cast<uint64_t>(got);
        }
        return true;
    case Source::None:
        break;
    }
    return false;
}

bool ZipEntryReader::InflateStep(uint8_t* out, uint64_t room, uint64_t& made)
{
    z_stream* z = mInflater;
    // Reset on first use only: a whole read that libdeflate carries out
    // never touches the stream.
    if (!mInflaterReset)
    {
        if (inflateReset(z) != Z_OK)
            return Fail("no inflate stream could be made");
        // inflateReset does not clear the input fields, so what an earlier entry left there is
        // dropped by hand.
        z->next_in = nullptr;
        z->avail_in = 0;
        mInflaterReset = true;
    }
    // New input is given only when the stream has used up the last piece; 2.5 GiB go in as 1, 1
    // and 0.5 GiB.
    if (z->avail_in == 0 && mInLeft)
    {
        const uint64_t piece = std::min(mInLeft, kZlibPiece);
        z->next_in = const_cast<Bytef*>(mIn);
        z->avail_in = static_cast<uInt>(piece);
        mIn += piece;
        mInLeft -= piece;
    }
    const uInt space = static_cast<uInt>(std::min(room, kZlibPiece));
    z->next_out = out;
    z->avail_out = space;
    const int result = inflate(z, Z_NO_FLUSH);
    // May be 0 without a fault, when a step consumes input but yields no output yet; the callers
    // loop for that reason.
    made = space - z->avail_out;
    if (result == Z_STREAM_END)
        mStreamEnded = true;
    else if (result == Z_BUF_ERROR && z->avail_in == 0 && mInLeft == 0)
        return Fail("its data is cut short");
    else if (result != Z_OK && result != Z_BUF_ERROR)
        return Fail("its deflate data is damaged");
    return true;
}

bool ZipEntryReader::Inflate(uint8_t* out, uint64_t n)
{
    while (n)
    {
        // The stream ended in an earlier step while bytes were still owed, so the entry is shorter
        // than the directory claims.
        if (mStreamEnded)
            return Fail("its data ends before its size");
        uint64_t made = 0;
        if (!InflateStep(out, n, made))
            return false;
        out += made;
        n -= made;
    }
    return true;
}

bool ZipEntryReader::Finish()
{
    // The claimed size is reached: the deflate stream must end here, with
    // not one byte beyond it.
    while (mSource == Source::Deflated && !mStreamEnded)
    {
        // The last byte can come out before the end-of-stream code is read. Room for one extra
        // byte lets inflate go on to that code, and a byte landing there proves the entry too
        // long.
        uint8_t extra;
        uint64_t made = 0;
        if (!InflateStep(&extra, 1, made))
            return false;
        if (made)
            return Fail("it holds more than its size");
    }
    if (mSource == Source::Library)
    {
        uint8_t extra;
        const zip_int64_t got = zip_fread(mFile, &extra, 1);
        if (got < 0)
            return Fail(zip_file_strerror(mFile));
        if (got > 0)
            return Fail("it holds more than its size");
    }
    // Compared last, over all bytes handed out. For an empty entry mCrc is still 0, which is the
    // CRC-32 of no data.
    if (mCrc != mExpectedCrc)
        return Fail("its CRC-32 does not match");
    return true;
}
