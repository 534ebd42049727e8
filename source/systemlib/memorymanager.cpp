#include "systemlib/memorymanager.h"

#include "systemlib/assert.h"
#include "systemlib/buildinfo.h"
#include "systemlib/logger.h"
#include "systemlib/messagebox.h"
#include "systemlib/mutex.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{
struct HeapRecord
{
    void* mBase = nullptr;
    size_t mSize = 0;
    void* mFreeList = nullptr;
    void* mUsedList = nullptr;
    size_t mBytesUsed = 0;
    size_t mBytesFree = 0;
};

HeapRecord sHeaps[MemoryManager::NUM_HEAPS];

Mutex& HeapMutex(uint32_t heap)
{
    static Mutex sMutexes[MemoryManager::NUM_HEAPS];
    return sMutexes[heap];
}

std::atomic<MemoryManager::RawAllocator> sRawAllocator{&malloc};
std::atomic<bool> sInOutOfMemory{false};

void* AllocateAligned(size_t size, size_t alignment)
{
    if (alignment <= alignof(std::max_align_t))
        return MemoryManager::Allocate(0, size, alignment);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size ? size : 1) != 0 || !block)
        MemoryManager::OutOfMemory(size);
    return block;
}
} // namespace

namespace MemoryManager
{
void* Allocate(uint32_t heap, size_t size, size_t alignment)
{
    VASSERT(alignment > 0);
    VASSERT(heap < NUM_HEAPS);
    // The C heap aligns to 16 bytes, more than any caller of this path asks for.
    void* block = sRawAllocator.load(std::memory_order_relaxed)(size);
    if (block || size == 0)
        return block;
    OutOfMemory(size);
}

void Free(uint32_t heap, void* pointer)
{
    if (pointer)
        free(pointer);
}

bool ValidateHeap(uint32_t heap)
{
    if (heap >= NUM_HEAPS)
        return false;
    ScopedMutex lock(HeapMutex(heap));
    const HeapRecord& record = sHeaps[heap];
    // A heap without a region of its own has nothing to check; reporting it
    // as corrupt would make every diagnostic call cry wolf.
    if (record.mBase == nullptr || record.mSize == 0)
        return true;
    return record.mBytesUsed + record.mBytesFree <= record.mSize;
}

void Configure() {}

void Shutdown()
{
    sHeaps[0] = HeapRecord();
}

void SetRawAllocatorForTesting(RawAllocator allocator)
{
    sRawAllocator.store(allocator ? allocator : &malloc);
}

void OutOfMemory(size_t bytesRequested)
{
    // A second failure while reporting the first goes straight to the exit.
    if (!sInOutOfMemory.exchange(true))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Out of memory. Bytes requested: %zu", bytesRequested);
        if (sLogger)
            LogMemoryStatus(false);
        ShowMessageBox("Out Of Memory", "Wildlorn has run out of memory and must shut down.\nIf you have mods "
                                        "installed consider disabling some of them and trying again.");
    }
    // Every log line is flushed as it is written; standard streams are flushed
    // here. Static destructors are skipped on purpose: other threads may still
    // be running and holding the global mutexes.
    fflush(stdout);
    fflush(stderr);
    _exit(kOutOfMemoryExitCode);
}
} // namespace MemoryManager

// The global allocation functions: every form routes through the manager.
void* operator new(size_t size)
{
    return MemoryManager::Allocate(0, size, 8);
}
void* operator new[](size_t size)
{
    return MemoryManager::Allocate(0, size, 8);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return MemoryManager::Allocate(0, size, 8);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return MemoryManager::Allocate(0, size, 8);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return AllocateAligned(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, static_cast<size_t>(alignment));
}
void operator delete(void* pointer) noexcept
{
    MemoryManager::Free(0, pointer);
}
void operator delete[](void* pointer) noexcept
{
    MemoryManager::Free(0, pointer);
}
void operator delete(void* pointer, size_t) noexcept
{
    MemoryManager::Free(0, pointer);
}
void operator delete[](void* pointer, size_t) noexcept
{
    MemoryManager::Free(0, pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    MemoryManager::Free(0, pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    MemoryManager::Free(0, pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    MemoryManager::Free(0, pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    MemoryManager::Free(0, pointer);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept
{
    MemoryManager::Free(0, pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept
{
    MemoryManager::Free(0, pointer);
}
