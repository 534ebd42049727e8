#pragma once

#include <cstdint>

// The engine's replacement for the C library's rand/srand: one 15-bit linear
// congruential generator per thread (seed 1, state * 214013 + 2531011, bits
// 16 to 30). The C library's own rand is never used.
constexpr int32_t VORN_RAND_MAX = 0x7FFF;

int32_t VornRand();
void VornSrand(uint32_t seed);
// Moves the thread's generator on by `count` draws at once, as if VornRand
// had been called that many times.
void VornRandSkip(uint64_t count);
