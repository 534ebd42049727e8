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

void FileHandle::Setup(std::string_view path, FileMode mode)
{
    Reset();
    mMode = mode;
    mNumRefs = 1;
    mPath.assign(path);
    mPathHash.Set(mPath.c_str());
}

uint8_t* FileHandle::AllocateData(uint64_t bytes)
{
    FreeData();
    if (bytes > SIZE_MAX)
        return nullptr;
    // calloc, not the engine's operator new: a size the caller has judged
    // plausible may still be refused by the system, and that must fail the
    // read instead of ending the program.
    mData = static_cast<uint8_t*>(calloc(bytes ? static_cast<size_t>(bytes) : 1, 1));
    mOwnsData = mData != nullptr;
    return mData;
}

void FileHandle::FreeData()
{
    if (mOwnsData)
        free(mData);
    mOwnsData = false;
    mData = nullptr;
}

void FileHandle::CompleteRequest(uint64_t n)
{
    mBytesTransferred = static_cast<uint32_t>(n);
    mPosition += n;
    mRequest = mRequest > n ? mRequest - n : 0;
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
    const size_t n = name.size() < kNameLength - 1 ? name.size() : kNameLength - 1;
    memcpy(mNameText, name.data(), n);
    mNameText[n] = '\0';
    mActive = true;
}
