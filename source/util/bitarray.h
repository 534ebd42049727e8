#pragma once

#include "systemlib/assert.h"

#include <cstdint>
#include <vector>

// A fixed number of bits in 32-bit words; bit i lives in word i / 32.
class BitArray
{
public:
    // All bits set or all clear; (bits / 32) + 1 words.
    BitArray(uint32_t bits, bool initial) : mNumBits(bits), mWords(bits / 32 + 1, initial ? 0xFFFFFFFFu : 0u) {}

    uint32_t GetNumBits() const { return mNumBits; }

    bool Get(uint32_t i) const
    {
        VASSERT(i < mNumBits);
        return (mWords[i / 32] >> (i % 32)) & 1u;
    }
    void Set(uint32_t i, bool value)
    {
        VASSERT(i < mNumBits);
        if (value)
            mWords[i / 32] |= 1u << (i % 32);
        else
            mWords[i / 32] &= ~(1u << (i % 32));
    }

private:
    uint32_t mNumBits;
    std::vector<uint32_t> mWords;
};
