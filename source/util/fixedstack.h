#pragma once

// A stack of at most N values stored in place. Popping or reading an empty
// stack is a programmer error (assertion "mHead > 0"); a push onto a full
// stack is refused (logged like a failed assertion) and reported, so the
// caller can keep its pushes and pops paired.

#include "systemlib/assert.h"

#include <cstdint>

template <typename T, uint32_t N>
class FixedStack
{
public:
    // False, with the assertion text logged, when the stack is full.
    bool Push(const T& value)
    {
        if (VREFUSE(mHead < N))
            return false;
        mEntries[mHead++] = value;
        return true;
    }
    void Pop()
    {
        VASSERT(mHead > 0);
        --mHead;
    }
    const T& Top() const
    {
        VASSERT(mHead > 0);
        return mEntries[mHead - 1];
    }
    uint32_t Size() const { return mHead; }
    bool IsEmpty() const { return mHead == 0; }
    static constexpr uint32_t Capacity() { return N; }
    void Clear() { mHead = 0; }

private:
    uint32_t mHead = 0;
    T mEntries[N] = {};
};
