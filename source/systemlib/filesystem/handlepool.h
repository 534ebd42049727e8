#pragma once

#include "systemlib/assert.h"
#include "systemlib/filesystem/filehandle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// The file layer's store of handle records: blocks of a fixed count, one more
// block whenever all are in use, never shrinking. Taking a record constructs
// it (status 0); returning it destroys it and keeps its room for the next
// take, last returned first taken. Used under the file mutex only.
class FileHandlePool
{
public:
    explicit FileHandlePool(uint32_t perBlock) : mPerBlock(perBlock ? perBlock : 1) {}
    ~FileHandlePool() { VASSERT(mInUse == 0); }
    FileHandlePool(const FileHandlePool&) = delete;
    FileHandlePool& operator=(const FileHandlePool&) = delete;

    FileHandle* Take()
    {
        if (mFree.empty())
            Grow();
        Slot* slot = mFree.back();
        mFree.pop_back();
        ++mInUse;
        return new (slot) FileHandle();
    }

    void Return(FileHandle* handle)
    {
        VASSERT(mInUse > 0);
        handle->~FileHandle();
        mFree.push_back(reinterpret_cast<Slot*>(handle));
        --mInUse;
    }

    uint32_t GetInUse() const { return mInUse; }
    size_t GetBlockCount() const { return mBlocks.size(); }

private:
    struct alignas(FileHandle) Slot
    {
        std::byte mBytes[sizeof(FileHandle)];
    };

    void Grow()
    {
        mBlocks.push_back(std::make_unique<Slot[]>(mPerBlock));
        Slot* block = mBlocks.back().get();
        mFree.reserve(mFree.size() + mPerBlock);
        // Reversed, so a new block hands out its records in address order.
        for (uint32_t i = mPerBlock; i-- > 0;)
            mFree.push_back(block + i);
    }

    uint32_t mPerBlock;
    uint32_t mInUse = 0;
    std::vector<std::unique_ptr<Slot[]>> mBlocks;
    std::vector<Slot*> mFree;
};
