#pragma once

#include <atomic>
#include <cstdint>
#include <semaphore.h>

// A counting semaphore starting at 0 with a maximum of 32768, with a pending
// count (signals minus completed waits) that can be read without a lock.
class Semaphore
{
public:
    static constexpr int32_t kMaximumCount = 32768;

    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Signal();
    void Wait();
    int32_t GetPendingCount() const { return mPending.load(); }

private:
    sem_t mHandle;
    bool mValid = false;
    std::atomic<int32_t> mPending{0};
};
