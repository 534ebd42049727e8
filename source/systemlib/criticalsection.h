#pragma once

#include <mutex>

// A short-section lock held by value inside its owner. Re-entrant for the
// thread that holds it, so a logger that logs while logging cannot deadlock.
class CriticalSection
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() { mMutex.lock(); }
    void Unlock() { mMutex.unlock(); }

private:
    std::recursive_mutex mMutex;
};

// Enters a critical section for the lifetime of the scope.
class ScopedCriticalSection
{
public:
    explicit ScopedCriticalSection(CriticalSection* section) : mSection(section) { mSection->Lock(); }
    ~ScopedCriticalSection() { mSection->Unlock(); }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    CriticalSection* mSection;
};
