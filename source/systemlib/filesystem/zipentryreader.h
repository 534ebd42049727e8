#pragma once

// Reading zip entries straight from the package's bytes. libzip reads the
// directory (names, sizes, CRCs, methods); the data of stored and deflated
// entries is then copied or inflated from the mapped package, at the offset
// the entry's local header gives, with no file I/O per read. Every read is
// held to the directory's word: exactly the claimed size, a deflate stream
// that ends where the data ends, and the claimed CRC-32. Entries of other
// methods, or encrypted ones, are read through libzip under the same checks.

#include <cstdint>
#include <zlib.h>

struct zip;
struct zip_file;

// What the directory says of one entry.
struct ZipEntryInfo
{
    static constexpr uint64_t kUnknownOffset = UINT64_MAX;

    uint64_t mSize = 0;   // uncompressed
    uint64_t mPacked = 0; // compressed, in the package
    uint64_t mLocalHeader = kUnknownOffset;
    // Where the data starts, once a read has found it through the local
    // header and inside the package; unknown until then.
    uint64_t mData = kUnknownOffset;
    uint32_t mCrc = 0;
    uint16_t mMethod = 0;
    bool mEncrypted = false;

    // Whether the entry's bytes can be taken from the package directly.
    bool IsDirect() const { return mLocalHeader != kUnknownOffset && !mEncrypted && (mMethod == 0 || mMethod == 8); }
};

// Fills mLocalHeader of entries[i] from the package's central directory for
// every entry whose stored name agrees with libzip's entry i; the others
// (a directory this walk reads differently) stay unknown and are read through
// libzip.
void FindLocalHeaders(const uint8_t* package, uint64_t packageSize, zip* archive, ZipEntryInfo* entries,
                      uint64_t count);

// One pass over one entry's data, front to back.
class ZipEntryReader
{
public:
    ZipEntryReader() = default;
    ~ZipEntryReader() { End(); }
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    // Starts on a direct entry of the package. `inflater` is an initialised
    // raw inflate stream the reader resets when it first needs it and uses
    // until End; it must not be used for anything else meanwhile. False, with
    // the reason in Failure(), when the local header is missing or puts the
    // data outside the package. The data's offset is recorded in the entry
    // the first time, so later reads need not look at the local header again.
    bool BeginDirect(const uint8_t* package, uint64_t packageSize, ZipEntryInfo& entry, z_stream* inflater);
    // Starts on entry `index` through libzip (the other methods).
    bool BeginLibrary(zip* archive, uint64_t index, const ZipEntryInfo& entry);
    // Releases what Begin took; the reader can begin again.
    void End();

    // Up to n bytes of the entry into out, never beyond its size; 0 once all
    // were read. Before the last byte is counted the end of the data and the
    // CRC are checked: a damaged entry answers -1 (for good) instead of
    // handing out its last piece, with the reason in Failure().
    int64_t Read(uint8_t* out, uint64_t n);
    // The whole entry into out (room for its size), under the same checks as
    // Read and with the same answer: a deflated entry is inflated in one call
    // of libdeflate, which is faster on whole buffers than zlib's stream; one
    // libdeflate refuses goes through zlib again, for the reason it gives.
    int64_t ReadWhole(uint8_t* out, uint64_t size);

    uint64_t GetRemaining() const { return mRemaining; }
    // Why the entry was refused, for the log; null while nothing failed.
    const char* Failure() const { return mFailure; }

private:
    enum class Source
    {
        None,
        Stored,
        Deflated,
        Library,
    };

    // Records the reason; false.
    bool Fail(const char* why);
    // The next n bytes (n > 0, n <= mRemaining) from the source; false on a fault.
    bool Produce(uint8_t* out, uint64_t n);
    bool Inflate(uint8_t* out, uint64_t n);
    // One inflate call into at most `room` bytes, input topped up first.
    bool InflateStep(uint8_t* out, uint64_t room, uint64_t& made);
    // After the last byte: no data may follow it, and the CRC must agree.
    bool Finish();

    Source mSource = Source::None;
    const uint8_t* mIn = nullptr; // compressed bytes not yet handed to the inflater
    uint64_t mInLeft = 0;
    z_stream* mInflater = nullptr;
    zip_file* mFile = nullptr;
    uint64_t mRemaining = 0;
    uint32_t mExpectedCrc = 0;
    uint32_t mCrc = 0;
    bool mStreamEnded = false;
    bool mFinished = false;
    bool mInflaterReset = false; // the inflater was reset for this entry
    const char* mFailure = nullptr;
};

// A raw inflate stream for the calling thread, made on first use and kept
// for the thread's life; null when zlib cannot make one.
z_stream* ThreadInflater();
