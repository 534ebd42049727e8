/*
 * Runs an object's Main on its own pthread. Start raises mRunning and creates the thread; Stop
 * lowers the flag, and Main must not return while it is still up. mHasHandle says whether a
 * pthread remains to be joined, and both flags must be down before destruction.
 */
#include "systemlib/thread.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <ctime>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "Thread::mHandle is too small");

namespace
{
constexpr int32_t kPriorityTable[3] = {128, 256, 384};
}

uint32_t GetCurrentThreadNumber()
{
    return static_cast<uint32_t>(gettid());
}

void LowerCurrentThreadPriority()
{
    // A thread's nice value is its own on Linux; raising it needs no rights.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

void SetThreadName(const char* name)
{
    // Linux takes at most 15 characters and a terminator and refuses longer names, so they are
    // cut.
    char shortName[16];
    snprintf(shortName, sizeof(shortName), "%s", name);
    pthread_setname_np(pthread_self(), shortName);
}

// A priority class outside 0 to 2 uses index 1: class 7 gives 256.
Thread::Thread(const char* name, int32_t, int32_t priorityClass)
    : mPriority(kPriorityTable[(priorityClass >= 0 && priorityClass < 3) ? priorityClass : 1]), mName(name ? name : "")
{
}

Thread::~Thread()
{
    VASSERT(!mHasHandle);
    VASSERT(!mRunning);
}

void Thread::Start()
{
    if (mRunning)
        return;
    // Raised before the thread exists, so Main sees it set from the start.
    mRunning = true;
    OnStart();
    pthread_t handle;
    mHasHandle = pthread_create(&handle, nullptr, &Thread::ThreadEntry, this) == 0;
    mHandle = mHasHandle ? static_cast<uint64_t>(handle) : 0;
    VASSERT(mHasHandle);
}

void* Thread::ThreadEntry(void* object)
{
    Thread* thread = static_cast<Thread*>(object);
    LogMessage(LOG_WARNING, LOG_GENERAL, "THREAD - started '%s' (%u)", thread->mName.c_str(),
               static_cast<unsigned>(gettid()));
    SetThreadName(thread->mName.c_str());
    thread->Main();
    VASSERT(thread->mRunning == false);
    thread->mRunning = false;
    return nullptr;
}

void Thread::Stop()
{
    // The exchange lets OnStop run once per start, even when Stop is called twice.
    if (mRunning.exchange(false))
        OnStop();
}

void Thread::WaitAndRelease()
{
    if (mHasHandle)
        pthread_join(static_cast<pthread_t>(mHandle), nullptr);
    OnJoin();
    mHasHandle = false;
}

int Thread::Join()
{
    Stop();
    WaitAndRelease();
    return 0;
}

void Thread::StopAndJoin()
{
    // A body that stopped itself still has a live OS thread: it is waited for
    // and released too, so the object can be destroyed safely.
    Stop();
    if (mHasHandle)
        WaitAndRelease();
}

void Thread::Sleep(uint32_t milliseconds)
{
    // 2500 ms becomes 2 s and 500000000 ns. An interrupted nanosleep writes back the remaining
    // time, so the loop sleeps only the rest.
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&request, &request) != 0)
    {
    }
}
