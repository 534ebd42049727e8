#pragma once

#include "systemlib/assert.h"
#include "systemlib/filesystem/filehandle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The file layer's store of handle records: blocks of a fixed count, one more
// block whenever all are in use, never shrinking. Taking a record hands it
// out fresh (status 0); returning it resets it (status 5) and keeps it for the
// next take, last returned first taken. Records stay constructed in between,
// so a path's text reuses the room the record's last path had. Used under
// the file mutex only.
class FileHandlePool
{
public:
    explicit FileHandlePool(uint32_t perBlock) : mPerBlock(perBlock ? perBlock : 1) {}
    // Records still taken are destroyed with their blocks (the file layer
    // judges handles left open before it gets here).
    ~FileHandlePool() = default;
    FileHandlePool(const FileHandlePool&) = delete;
    FileHandlePool& operator=(const FileHandlePool&) = delete;

    FileHandle* Take()
    {
        if (mFree.empty())
            Grow();
        FileHandle* handle = mFree.back();
        mFree.pop_back();
        ++mInUse;
        handle->SetStatus(FILE_STATUS_FRESH);
        return handle;
    }

    void Return(FileHandle* handle)
    {
        VASSERT(mInUse > 0);
        handle->Reset();
        handle->SetStatus(FILE_STATUS_CLOSED);
        mFree.push_back(handle);
        --mInUse;
    }

    uint32_t GetInUse() const { return mInUse; }

private:
    void Grow()
    {
        mBlocks.push_back(std::make_unique<FileHandle[]>(mPerBlock));
        FileHandle* block = mBlocks.back().get();
        mFree.reserve(mFree.size() + mPerBlock);
        // Reversed, so a new block hands out its records in address order.
        for (uint32_t i = mPerBlock; i-- > 0;)
            mFree.push_back(block + i);
    }

    uint32_t mPerBlock;
    uint32_t mInUse = 0;
    std::vector<std::unique_ptr<FileHandle[]>> mBlocks;
    std::vector<FileHandle*> mFree;
};
