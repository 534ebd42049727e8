#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>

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
    // The platform's semaphore is built in place here (the back-end checks
    // that it fits).
    static constexpr size_t kHandleBytes = 32;
    alignas(8) unsigned char mHandle[kHandleBytes];
    bool mValid = false;
    std::atomic<int32_t> mPending{0};
};
