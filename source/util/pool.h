#pragma once

// Chunked object pools (header-only).

#include "systemlib/assert.h"

#include <cstdint>
#include <cstdlib>
#include <new>

struct PoolChunk
{
    void* mBlocks;
    PoolChunk* mNext;
};

class PoolBase
{
public:
    virtual ~PoolBase() = default;
    virtual void* AllocRaw() = 0;
    virtual void FreeRaw(void* object) = 0;
};

// Memory in chunks of a fixed number of blocks, handed out and taken back
// through a free list threaded through the free blocks. Grows by whole chunks
// and never shrinks; freed blocks are reused last in, first out.
template <typename T>
class Pool : public PoolBase
{
    static_assert(sizeof(T) >= sizeof(void*), "a pool block must hold the free-list link");

public:
    explicit Pool(uint32_t blockCount) : mBlockCount(blockCount ? blockCount : 1)
    {
        mChunks = MakeChunk(nullptr);
        mFree = mChunks->mBlocks;
        mChunkCount = 1;
    }

    ~Pool() override
    {
        VASSERT(mCurrent == 0);
        for (PoolChunk* chunk = mChunks; chunk;)
        {
            PoolChunk* next = chunk->mNext;
            free(chunk->mBlocks);
            delete chunk;
            chunk = next;
        }
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    T* Alloc()
    {
        if (mCurrent >= mChunkCount * mBlockCount)
            Grow();
        void* block = mFree;
        mFree = *static_cast<void**>(block);
        ++mCurrent;
        ++mAllocations;
        if (mCurrent > mPeak)
            mPeak = mCurrent;
        return new (block) T();
    }

    void Free(T* object)
    {
#ifndef NDEBUG
        VASSERT(Owns(object));
#else
        // Owns walks every chunk, which a pool of thousands of chunks would
        // pay on every free; the span of all chunks still catches most strays.
        VASSERT(InSpan(object));
#endif
        object->~T();
        *reinterpret_cast<void**>(object) = mFree;
        mFree = object;
        --mCurrent;
        ++mFrees;
    }

    void* AllocRaw() override
    {
        return Alloc();
    }
    void FreeRaw(void* object) override
    {
        Free(static_cast<T*>(object));
    }

    // Whether the address lies inside one of this pool's block arrays.
    bool Owns(const void* object) const
    {
        const char* p = static_cast<const char*>(object);
        for (const PoolChunk* chunk = mChunks; chunk; chunk = chunk->mNext)
        {
            const char* start = static_cast<const char*>(chunk->mBlocks);
            if (p >= start && p < start + static_cast<size_t>(mBlockCount) * sizeof(T))
                return true;
        }
        return false;
    }

    // Whether the address lies between the lowest and the highest block
    // array: constant time, and true for every object the pool owns.
    bool InSpan(const void* object) const
    {
        const char* p = static_cast<const char*>(object);
        return p >= mLowest && p < mHighest;
    }

    uint32_t GetCurrent() const
    {
        return mCurrent;
    }
    uint32_t GetChunkCount() const
    {
        return mChunkCount;
    }
    uint32_t GetFrees() const
    {
        return mFrees;
    }
    uint32_t GetAllocations() const
    {
        return mAllocations;
    }
    uint32_t GetPeak() const
    {
        return mPeak;
    }
    uint32_t GetBlockCount() const
    {
        return mBlockCount;
    }

private:
    // A new chunk whose blocks are linked in order; the last links to tail.
    PoolChunk* MakeChunk(void* tail)
    {
        const size_t size = static_cast<size_t>(mBlockCount) * sizeof(T);
        void* blocks = aligned_alloc(alignof(T) < alignof(void*) ? alignof(void*) : alignof(T),
                                     (size + alignof(T) - 1) / alignof(T) * alignof(T));
        if (!blocks)
            MemoryOutOfBlocks(size);
        char* base = static_cast<char*>(blocks);
        if (!mLowest || base < mLowest)
            mLowest = base;
        if (base + size > mHighest)
            mHighest = base + size;
        for (uint32_t i = 0; i < mBlockCount; ++i)
            *reinterpret_cast<void**>(base + i * sizeof(T)) = (i + 1 < mBlockCount) ? base + (i + 1) * sizeof(T) : tail;
        return new PoolChunk{blocks, nullptr};
    }

    void Grow()
    {
        PoolChunk* last = mChunks;
        while (last->mNext)
            last = last->mNext;
        last->mNext = MakeChunk(mFree);
        mFree = last->mNext->mBlocks;
        ++mChunkCount;
    }

    [[noreturn]] static void MemoryOutOfBlocks(size_t size);

    PoolChunk* mChunks = nullptr;
    void* mFree = nullptr;
    uint32_t mBlockCount;
    uint32_t mCurrent = 0;
    uint32_t mChunkCount = 0;
    uint32_t mFrees = 0;
    uint32_t mAllocations = 0;
    uint32_t mPeak = 0;
    const char* mLowest = nullptr;  // start of the lowest block array
    const char* mHighest = nullptr; // end of the highest block array
};

#include "systemlib/memorymanager.h"

template <typename T>
void Pool<T>::MemoryOutOfBlocks(size_t size)
{
    MemoryManager::OutOfMemory(size);
}
