#include "systemlib/thread.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <ctime>
#include <unistd.h>

namespace
{
constexpr int32_t kPriorityTable[3] = {128, 256, 384};
}

void SetThreadName(const char* name)
{
    char shortName[16];
    snprintf(shortName, sizeof(shortName), "%s", name);
    pthread_setname_np(pthread_self(), shortName);
}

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
    mRunning = true;
    OnStart();
    mHasHandle = pthread_create(&mHandle, nullptr, &Thread::ThreadEntry, this) == 0;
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
    if (mRunning.exchange(false))
        OnStop();
}

void Thread::WaitAndRelease()
{
    if (mHasHandle)
        pthread_join(mHandle, nullptr);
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
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&request, &request) != 0)
    {
    }
}
