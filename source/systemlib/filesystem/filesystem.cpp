/*
 * Manages the memory a file handle owns and the name a mounted file system carries. A buffer
 * travels in a loop: AllocateData or ReserveData gives it to the handle, FreeData takes it back
 * and may keep it as the spare, and the next request that fits uses the spare again. Setup goes
 * through Reset, so an open keeps nothing of the last one's data except that spare.
 */
#include "systemlib/filesystem/filesystem.h"

#include <cstdlib>
#include <cstring>
#include <new>

void FileHandle::Reset()
{
    FreeData();
    SetStatus(FILE_STATUS_RESET);
    mNumRefs = 0;
    mPath.clear();
    mPathHash = HashedString();
    mMode = FILE_MODE_BINARY;
    mSize = 0;
    mBytesTransferred = 0;
    mData = nullptr;
    mPosition = 0;
    mRequest = 0;
    mFileSystem = nullptr;
    mStream = nullptr;
    mWholeFile = false;
}

FileHandle::~FileHandle()
{
    FreeData();
    free(mSpare);
}

void FileHandle::Setup(std::string_view path, FileMode mode)
{
    Reset();
    mMode = mode;
    mNumRefs = 1;
    mPath.assign(path);
    mPathHash.Set(mPath.c_str());
}

void FileHandle::Setup(std::string_view path, FileMode mode, uint32_t pathHash)
{
    Reset();
    mMode = mode;
    mNumRefs = 1;
    mPath.assign(path);
    mPathHash.Set(mPath.c_str(), pathHash);
}

uint8_t* FileHandle::AllocateData(uint64_t bytes)
{
    FreeData();
    if (bytes > SIZE_MAX)
        return nullptr;
    // Zero bytes still get a one-byte buffer, so null means failure alone.
    const size_t room = bytes ? static_cast<size_t>(bytes) : 1;
    if (room <= mSpareRoom)
    {
        ReserveData(bytes);
        memset(mData, 0, room);
        return mData;
    }
    // calloc, not the engine's operator new: a size the caller has judged
    // plausible may still be refused by the system, and that must fail the
    // read instead of ending the program.
    mData = static_cast<uint8_t*>(calloc(room, 1));
    mOwnsData = mData != nullptr;
    mDataRoom = mOwnsData ? room : 0;
    return mData;
}

uint8_t* FileHandle::ReserveData(uint64_t bytes)
{
    FreeData();
    if (bytes > SIZE_MAX)
        return nullptr;
    const size_t room = bytes ? static_cast<size_t>(bytes) : 1;
    if (room <= mSpareRoom)
    {
        mData = mSpare;
        // The full room is recorded, not the request: 100 bytes served from a 4096-byte spare
        // still go back as 4096.
        mDataRoom = mSpareRoom;
        mSpare = nullptr;
        mSpareRoom = 0;
    }
    else
    {
        mData = static_cast<uint8_t*>(malloc(room));
        mDataRoom = mData ? room : 0;
    }
    mOwnsData = mData != nullptr;
    return mData;
}

void FileHandle::FreeData()
{
    // A caller's buffer is not owned, so it is only forgotten here.
    if (mOwnsData)
    {
        // The larger of two small buffers is the one kept.
        if (mDataRoom <= kKeptRoom && mDataRoom > mSpareRoom)
        {
            free(mSpare);
            mSpare = mData;
            mSpareRoom = mDataRoom;
        }
        else
            free(mData);
    }
    mOwnsData = false;
    mData = nullptr;
    mDataRoom = 0;
}

void FileHandle::CompleteRequest(uint64_t n)
{
    mBytesTransferred = static_cast<uint32_t>(n);
    mPosition += n;
    // Stops at zero because the count is unsigned; 100 asked and 40 moved leave 60.
    mRequest = mRequest > n ? mRequest - n : 0;
    // Set last: a thread that polls the status without the mutex and sees it ready also sees the
    // fields above.
    SetStatus(FILE_STATUS_READY);
}

FileSystem::FileSystem() = default;

bool FileSystem::Mount(const std::string& mountString)
{
    SetName(mountString);
    return true;
}

void FileSystem::SetName(const std::string& name)
{
    mName.Set(name);
    // The text is cut to fit with its terminator, while mName takes the whole name.
    const size_t n = name.size() < kNameLength - 1 ? name.size() : kNameLength - 1;
    memcpy(mNameText, name.data(), n);
    mNameText[n] = '\0';
    mActive = true;
}
