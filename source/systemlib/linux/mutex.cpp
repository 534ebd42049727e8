#include "systemlib/mutex.h"

#include "systemlib/assert.h"

Mutex::Mutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (pthread_mutex_init(&mHandle, &attributes) != 0)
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
        pthread_mutex_destroy(&mHandle);
    mValid = false;
}

void Mutex::Lock()
{
    if (pthread_mutex_lock(&mHandle) != 0)
        VBREAK();
}

void Mutex::Unlock()
{
    if (pthread_mutex_unlock(&mHandle) != 0)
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
