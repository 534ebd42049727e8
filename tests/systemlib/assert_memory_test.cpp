/*
 * Drives the failure paths of the assertion macros and the memory manager. Paths that end the
 * process run inside death tests, where a child process takes the failure and its stderr and exit
 * code are matched; the others run in the test process itself. Running out of memory is provoked
 * by swapping in an allocator that answers null, and the test that swaps it in the parent process
 * puts null back before it needs a real block.
 */
#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "systemlib/memorymanager.h"
#include "systemlib/messagebox.h"

#include "support/tempfolder.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace
{
void* FailingAllocator(size_t)
{
    return nullptr;
}

// A death test sees only what the child writes to stderr, so the hook prints the box there, framed
// to make title and text separable in the pattern.
void PrintingHook(const char* title, const char* text)
{
    fprintf(stderr, "BOX<%s|%s>\n", title, text);
}
} // namespace

TEST(AssertDeathTest, FailedAssertionLogsItsTextAndStops)
{
    EXPECT_DEATH(
        {
            Logger* logger = new Logger();
            sLogger = logger;
            int value = 3;
            VASSERT(value == 4);
        },
        R"(Assert failure 'value == 4' at .*assert_memory_test\.cpp\([0-9]+\): Trace follows\.\.\.)");
}

TEST(AssertDeathTest, BreakLogsItsLocationAndMessage)
{
    EXPECT_DEATH(VBREAK_MSG("ValidateHeap failed"),
                 R"(Break at: .*assert_memory_test\.cpp\([0-9]+\) : - ValidateHeap failed)");
}

TEST(AssertTest, RefuseLogsAndGoesOn)
{
    int calls = 0;
    // The branch runs only if VREFUSE answers true, which it does for a condition that is false:
    // calls is 0 here, not 1.
    if (VREFUSE(calls == 1))
        ++calls;
    EXPECT_EQ(calls, 1);
}

TEST(MemoryManagerTest, ZeroSizeNullAndHeapIndexOutOfRange)
{
    operator delete(nullptr);
    MemoryManager::Free(0, nullptr);
    MemoryManager::SetRawAllocatorForTesting(&FailingAllocator);
    // A zero-size request never takes the out-of-memory path, whatever the heap answers.
    EXPECT_EQ(MemoryManager::Allocate(0, 0, 8), nullptr);
    // Needed before the 64-byte request below, which expects a real block.
    MemoryManager::SetRawAllocatorForTesting(nullptr);
    // NUM_HEAPS is one past the last valid index, so it is the smallest index that must be
    // refused.
    EXPECT_FALSE(MemoryManager::ValidateHeap(MemoryManager::NUM_HEAPS));

    void* block = MemoryManager::Allocate(1, 64, 8);
    ASSERT_NE(block, nullptr);
    MemoryManager::Free(1, block);

    struct alignas(64) Wide
    {
        char bytes[64];
    };
    // A type aligned beyond the default makes the language call the aligned form of operator new
    // and, for the delete, its aligned counterpart.
    Wide* wide = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
    delete wide;
}

TEST(MemoryManagerDeathTest, HeapIndexOutOfRangeAsserts)
{
    EXPECT_DEATH(MemoryManager::Allocate(3, 16, 8), "Assert failure 'heap < NUM_HEAPS'");
    // Heap 0 is valid, so only the alignment of 0 can stop this call.
    EXPECT_DEATH(MemoryManager::Allocate(0, 16, 0), "Assert failure 'alignment > 0'");
}

TEST(MemoryManagerDeathTest, OutOfMemoryLogsShowsTheBoxAndExitsNonZero)
{
    TempFolder folder;
    EXPECT_EXIT(
        {
            sLogger = new Logger();
            sLogger->OpenLogFile(folder / "log.txt", "");
            SetMessageBoxHook(&PrintingHook);
            MemoryManager::SetRawAllocatorForTesting(&FailingAllocator);
            (void)MemoryManager::Allocate(0, 1, 8);
        },
        ::testing::ExitedWithCode(MemoryManager::kOutOfMemoryExitCode),
        "BOX<Out Of Memory\\|Wildlorn has run out of memory and must shut down\\.\nIf you have mods installed");
    // The child wrote this log into a folder the parent made beforehand, so it can still be read
    // after the child has exited.
    const std::string log = TempFolder::Read(folder / "log.txt");
    EXPECT_NE(log.find("Out of memory. Bytes requested: 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("System Memory:"), std::string::npos) << log;
}
