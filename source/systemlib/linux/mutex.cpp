/*
 * Recursive pthread mutexes kept in raw bytes inside the Mutex object, and the process-wide locks
 * built from them. A thread may lock again what it already holds, and has to unlock as many times.
 */
#include "systemlib/mutex.h"

#include "systemlib/assert.h"

#include <pthread.h>

namespace
{
// Native treats the raw bytes as a pthread mutex, so both size and alignment have to fit.
static_assert(sizeof(pthread_mutex_t) <= 40 && alignof(pthread_mutex_t) <= 8, "Mutex::mHandle is too small");

pthread_mutex_t* Native(unsigned char* handle)
{
    return reinterpret_cast<pthread_mutex_t*>(handle);
}
} // namespace

Mutex::Mutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (pthread_mutex_init(Native(mHandle), &attributes) != 0)
    {
        pthread_mutexattr_destroy(&attributes);
        VBREAK();
    }
    pthread_mutexattr_destroy(&attributes);
    mValid = true;
}

Mutex::~Mutex()
{
    if (mValid)
        pthread_mutex_destroy(Native(mHandle));
    mValid = false;
}

void Mutex::Lock()
{
    if (pthread_mutex_lock(Native(mHandle)) != 0)
        VBREAK();
}

void Mutex::Unlock()
{
    // A recursive mutex refuses an unlock from a thread that does not hold it, which ends in the
    // break below.
    if (pthread_mutex_unlock(Native(mHandle)) != 0)
        VBREAK();
}

// Built on first use so they exist before any static initialiser needs them.
Mutex& GetMemoryMutex()
{
    static Mutex sMutex;
    return sMutex;
}

Mutex& GetFileMutex()
{
    static Mutex sMutex;
    return sMutex;
}

Mutex& GetProfilerMutex()
{
    static Mutex sMutex;
    return sMutex;
}

static Mutex& SignalMutex()
{
    static Mutex sMutex;
    return sMutex;
}

void LockSignalMutex()
{
    SignalMutex().Lock();
}

void UnlockSignalMutex()
{
    SignalMutex().Unlock();
}
