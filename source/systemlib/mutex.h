#pragma once

#include <cstddef>

// A re-entrant mutex object. Failures of the underlying primitive are
// reported in the Break form and stop the program.
class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();

private:
    // The platform's recursive mutex is built in place here (the back-end
    // checks that it fits).
    static constexpr size_t kHandleBytes = 40;
    alignas(8) unsigned char mHandle[kHandleBytes];
    bool mValid = false;
};

// Locks a Mutex for the lifetime of the scope.
class ScopedMutex
{
public:
    explicit ScopedMutex(Mutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
    ~ScopedMutex() { mMutex.Unlock(); }
    ScopedMutex(const ScopedMutex&) = delete;
    ScopedMutex& operator=(const ScopedMutex&) = delete;

private:
    Mutex& mMutex;
};

// The process-wide mutexes built before main.
Mutex& GetMemoryMutex();
Mutex& GetFileMutex();
Mutex& GetProfilerMutex();

// The mutex guarding the callback connection lists of signal objects and the
// script query callbacks.
void LockSignalMutex();
void UnlockSignalMutex();
