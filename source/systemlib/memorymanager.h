#pragma once

#include <cstddef>
#include <cstdint>

// The single entry point for the engine's dynamic memory. The global operator
// new and delete route through it; blocks come straight from the C heap with
// no header, so malloc-based libraries can share them.
namespace MemoryManager
{
constexpr uint32_t NUM_HEAPS = 3;

// Exit code of the out-of-memory end: never 0, so launchers and CI see it.
constexpr int kOutOfMemoryExitCode = 3;

void* Allocate(uint32_t heap, size_t size, size_t alignment);
void Free(uint32_t heap, void* pointer);

// Checks a heap under its record's mutex. No heap has a region of its own
// (the C heap serves every block), so there is nothing that could be corrupt
// and each valid heap answers true; an index past the table answers false.
bool ValidateHeap(uint32_t heap);

void Configure();
void Shutdown();

// Test seam: the function blocks are taken from (malloc by default).
using RawAllocator = void* (*)(size_t);
void SetRawAllocatorForTesting(RawAllocator allocator);

// The out-of-memory end: logs, shows the message box, flushes and exits.
[[noreturn]] void OutOfMemory(size_t bytesRequested);
} // namespace MemoryManager
