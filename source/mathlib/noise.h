#pragma once

#include "systemlib/polymorphicbase.h"

#include <cstdint>

// Improved gradient noise in three dimensions, in doubles, mapped to [0, 1].
// The game creates one object at start-up and names it with sPerlinNoise; it
// is read-only afterwards, so any thread may call Noise without a lock.
class PerlinNoise : public PolymorphicBase
{
public:
    // Fills the reference permutation; clears sPerlinNoise, which the creator
    // then sets.
    PerlinNoise();

    // (n + 1) / 2 of the noise value n at (x, y, z): exactly 0.5 at whole
    // numbers, with a period of 256 on every axis. Any double is accepted;
    // a non-finite coordinate gives NaN.
    double Noise(double x, double y, double z) const;

private:
    uint32_t mPermutation[512];
};

extern PerlinNoise* sPerlinNoise;

// One-dimensional simplex noise, 0.25 times the sum of the two corner
// contributions: 0 at whole numbers, deterministic for a given x. When
// derivative is not null it receives d/dx of the result.
float SimplexNoise1D(float x, float* derivative = nullptr);
