#pragma once

#include "systemlib/hashedstring.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class FileSystem;

// Where a handle stands. Values are fixed: callers and logs compare numbers.
enum FileStatus : uint32_t
{
    FILE_STATUS_FRESH = 0,      // taken from the pool, never used
    FILE_STATUS_REQUESTED = 1,  // a stream read or write is being carried out
    FILE_STATUS_LOADING = 2,    // a whole-file read is under way
    FILE_STATUS_READY = 3,      // opened, loaded, or the last request completed
    FILE_STATUS_RESET = 4,      // set up for an open
    FILE_STATUS_CLOSED = 5,     // back in the pool
    FILE_STATUS_NOT_FOUND = 6,  // no file system could open the path
    FILE_STATUS_FAILED = 7,     // short read or failed write
    FILE_STATUS_NULL_HANDLE = 9 // answer only: the handle is null
};

// 0 binary, 1 text. Text mode reads drop the CR of each CR LF pair.
enum FileMode : uint32_t
{
    FILE_MODE_BINARY = 0,
    FILE_MODE_TEXT = 1,
};

// The record of one open file. Lives in the file layer's pool; every field is
// changed under the file mutex, the status is also polled without it.
struct FileHandle
{
    std::atomic<uint32_t> mStatus{FILE_STATUS_FRESH};
    uint32_t mNumRefs = 0;
    std::string mPath;      // as passed to the open, whole
    HashedString mPathHash; // interns the path in the string pool
    FileMode mMode = FILE_MODE_BINARY;
    uint32_t mSize = 0;             // whole file, read stream, or data to write
    uint32_t mBytesTransferred = 0; // by the last read, write or line read
    uint8_t* mData = nullptr;       // loaded contents, or the caller's buffer of a request
    uint64_t mPosition = 0;         // where the next stream request takes place
    uint64_t mRequest = 0;          // bytes still asked for by the current request
    FileSystem* mFileSystem = nullptr;
    void* mStream = nullptr; // the file system's own stream object
    bool mOwnsData = false;  // mData was allocated by a whole-file read
    bool mWholeFile = false; // opened by a whole-file open, so it may be shared
    size_t mDataRoom = 0;    // bytes allocated at mData while the handle owns it
    // A small buffer kept from an earlier whole-file read, so the next one on
    // this record (the pool hands the last returned out first) allocates nothing.
    uint8_t* mSpare = nullptr;
    size_t mSpareRoom = 0;

    // Buffers up to this size are kept for the next read; larger ones are freed.
    static constexpr size_t kKeptRoom = 64 * 1024;

    FileHandle() = default;
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    FileStatus GetStatus() const { return static_cast<FileStatus>(mStatus.load(std::memory_order_acquire)); }
    void SetStatus(FileStatus status) { mStatus.store(status, std::memory_order_release); }

    // Back to the state every open starts from (status 4), owned data freed.
    void Reset();
    // Reset, then mode, one reference and the path (copied and hashed).
    void Setup(std::string_view path, FileMode mode);
    // The same with the path's StringHash already computed by the caller.
    void Setup(std::string_view path, FileMode mode, uint32_t pathHash);
    // A zero-filled buffer of the given size that the handle owns; null when
    // the size does not fit in memory.
    uint8_t* AllocateData(uint64_t bytes);
    // The same without the zeroes, for a reader that fills every byte.
    uint8_t* ReserveData(uint64_t bytes);
    void FreeData();
    // The common end of a stream request that moved n bytes.
    void CompleteRequest(uint64_t n);
};
