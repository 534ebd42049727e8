#pragma once

// The generator's shuffle over the thread's 15-bit draws (VornRand): for
// each place k from 1 on, a draw in 0..k (wider draws are joined from
// several 15-bit ones once the range passes 32767) picks the entry to swap
// with. The same draws give the same order on every platform.

#include "systemlib/random.h"

#include <cstdint>
#include <utility>
#include <vector>

template <typename T>
void VornShuffle(std::vector<T>& items)
{
    for (size_t k = 1; k < items.size(); ++k)
    {
        const uint64_t range = k + 1;
        uint64_t r = static_cast<uint64_t>(VornRand() & 0x7FFF);
        for (uint64_t bound = 0x7FFF; bound < range; bound = (bound << 15) | 0x7FFF)
            r = (r << 15) | static_cast<uint64_t>(VornRand() & 0x7FFF);
        std::swap(items[k], items[static_cast<size_t>(r % range)]);
    }
}
