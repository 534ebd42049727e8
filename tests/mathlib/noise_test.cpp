/*
 * Checks three-dimensional Perlin noise and one-dimensional simplex noise against golden values,
 * then by properties that need no reference: exact results at whole numbers, the period of 256,
 * the range, the slope, and the answers for huge, infinite and NaN input. Perlin results are
 * doubles mapped to [0, 1], so a raw zero reads 0.5, while simplex results are floats around 0
 * with an optional derivative. Constructing a PerlinNoise clears the global sPerlinNoise, so the
 * pointer has to be set after construction.
 */
#include "mathlib/noise.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace
{
struct PerlinCase
{
    // The expected value is (raw + 1) / 2: for the first case (0.13691995878400012 + 1) / 2 =
    // 0.5684599793920001.
    double x, y, z, expected;
};

// Values of an independent implementation (tools/noise_reference.py) of
// improved noise in doubles; the first is the widely published raw value
// 0.13691995878400012 at (3.14, 42, 7), mapped to [0, 1].
const PerlinCase kPerlinGolden[] = {
    {3.14, 42, 7, 0.5684599793920001},          {0.5, 0.5, 0.5, 0.375},
    {-1.25, 2.75, 0.3, 0.44524889149093627},    {10.1, -20.2, 30.3, 0.6705180075262982},
    {123.456, 0.001, -77.7, 0.711145286041412}, {0.1, 0.2, 0.3, 0.6756146243905536},
    {-0.7, -0.8, -0.9, 0.2766012502162432},
};

struct SimplexCase
{
    // Nine significant digits are enough to identify a float uniquely.
    float x, value, derivative;
};

// From the independent single-precision implementation in
// tools/noise_reference.py.
const SimplexCase kSimplexGolden[] = {
    {0.5f, 0.276855469f, -1.18652344f},         {0.25f, 0.379368782f, 0.635929108f},
    {1.75f, 0.103428841f, -0.265293121f},       {-0.5f, -0.118652344f, -1.71386719f},
    {-3.3f, 0.403300077f, -1.11944771f},        {12.625f, 0.166903004f, -0.342642188f},
    {100.1f, 0.0483223386f, 0.45227319f},       {-77.77f, 0.401847094f, 1.32896686f},
    {1000.001f, -0.00195311755f, -1.99997723f},
};
} // namespace

TEST(PerlinNoiseTest, MatchesReferenceValues)
{
    const PerlinNoise noise;
    // EXPECT_DOUBLE_EQ tolerates a difference of four units in the last place; the first value is
    // then repeated as an exact match.
    for (const PerlinCase& c : kPerlinGolden)
        EXPECT_DOUBLE_EQ(noise.Noise(c.x, c.y, c.z), c.expected) << c.x << ", " << c.y << ", " << c.z;
    EXPECT_EQ(noise.Noise(3.14, 42, 7), 0.5684599793920001);
}

TEST(PerlinNoiseTest, WholeNumbersGiveExactlyOneHalf)
{
    const PerlinNoise noise;
    // At a lattice point the offset to the corner is zero, so the raw noise is 0 and maps to
    // exactly 0.5. The range covers negative coordinates and goes past one period of 256.
    for (int x = -300; x <= 300; x += 7)
        for (int y = -20; y <= 20; y += 3)
            EXPECT_EQ(noise.Noise(x, y, x - y), 0.5);
}

TEST(PerlinNoiseTest, RepeatsEvery256AndStaysInRange)
{
    const PerlinNoise noise;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-500.0, 500.0);
    for (int i = 0; i < 2000; ++i)
    {
        // Coordinates with few fraction bits, so shifting by 256 is exact.
        const double x = std::ldexp(std::round(std::ldexp(coord(rng), 20)), -20);
        const double y = std::ldexp(std::round(std::ldexp(coord(rng), 20)), -20);
        const double z = std::ldexp(std::round(std::ldexp(coord(rng), 20)), -20);
        const double n = noise.Noise(x, y, z);
        EXPECT_GE(n, 0.0);
        EXPECT_LE(n, 1.0);
        // Equality is exact because the shifted coordinate keeps the same fraction and must select
        // the same lattice cell.
        EXPECT_EQ(noise.Noise(x + 256, y, z), n);
        EXPECT_EQ(noise.Noise(x, y - 256, z), n);
        EXPECT_EQ(noise.Noise(x, y, z + 512), n);
    }
}

TEST(PerlinNoiseTest, CoordinatesBeyondTheIntRangeKeepThePeriod)
{
    const PerlinNoise noise;
    const double big = std::ldexp(1.0, 40); // a multiple of 256 beyond any int
    EXPECT_EQ(noise.Noise(big + 0.5, 0.25, 0.75), noise.Noise(0.5, 0.25, 0.75));
    EXPECT_EQ(noise.Noise(0.5, -big + 0.25, 0.75), noise.Noise(0.5, 0.25, 0.75));
    // Doubles as large as 1e300 have no fraction, so all three coordinates are whole and the
    // result is 0.5.
    EXPECT_EQ(noise.Noise(1e300, -1e300, 0.0), 0.5);
    // An infinity minus its own floor is NaN, and that must reach the result instead of an index.
    EXPECT_TRUE(std::isnan(noise.Noise(INFINITY, 0.5, 0.5)));
    EXPECT_TRUE(std::isnan(noise.Noise(0.5, NAN, 0.5)));
}

TEST(PerlinNoiseTest, ConstructorClearsTheGlobalPointer)
{
    PerlinNoise first;
    // Building the second object must reset the pointer although the first one is still alive. It
    // also leaves no pointer to a local behind for later tests.
    sPerlinNoise = &first;
    PerlinNoise second;
    EXPECT_EQ(sPerlinNoise, nullptr);
}

TEST(SimplexNoiseTest, MatchesReferenceValues)
{
    for (const SimplexCase& c : kSimplexGolden)
    {
        float d = 0.0f;
        EXPECT_FLOAT_EQ(SimplexNoise1D(c.x, &d), c.value) << c.x;
        EXPECT_FLOAT_EQ(d, c.derivative) << c.x;
        // Asking for the derivative must not change the value, not even in the last bit.
        EXPECT_EQ(SimplexNoise1D(c.x), SimplexNoise1D(c.x, &d));
    }
}

TEST(SimplexNoiseTest, ZeroAtWholeNumbersAndDerivativeOnlyOnRequest)
{
    for (int i = -600; i <= 600; ++i)
        EXPECT_EQ(SimplexNoise1D(static_cast<float>(i)), 0.0f) << i;
    float untouched = 123.0f;
    // A null pointer means that no derivative is wanted and must be accepted.
    SimplexNoise1D(0.3f, nullptr);
    EXPECT_EQ(untouched, 123.0f);
    SimplexNoise1D(0.3f, &untouched);
    EXPECT_NE(untouched, 123.0f);
}

TEST(SimplexNoiseTest, DerivativeAgreesWithFiniteDifference)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
    for (int i = 0; i < 1000; ++i)
    {
        const float x = coord(rng);
        const float h = 1e-3f;
        float d;
        SimplexNoise1D(x, &d);
        // The divisor uses the float positions actually sampled, not 2 * h. Near x = 100 floats
        // are about 7.6e-6 apart, which would distort a nominal step of 0.002 noticeably.
        const double numeric =
            (double(SimplexNoise1D(x + h)) - double(SimplexNoise1D(x - h))) / (double(x + h) - double(x - h));
        EXPECT_NEAR(d, numeric, 1e-3) << x;
    }
}

TEST(SimplexNoiseTest, HugeAndNonFiniteInputsAreSafe)
{
    float d0, d;
    // The value at 0 is 0 as at any whole number, so the derivative is what shows that a huge
    // input picks the same gradients. Floats from 2^31 up are at least 256 apart, which makes 3e9
    // a multiple of 256 as well.
    SimplexNoise1D(0.0f, &d0);
    // Multiples of 256 beyond the int range behave like 0.
    for (float x : {3e9f, 1099511627776.0f /* 2^40 */, 1e30f, 3.4e38f})
    {
        EXPECT_EQ(SimplexNoise1D(x, &d), 0.0f) << x;
        EXPECT_EQ(d, d0) << x;
    }
    float dNeg;
    // Huge negative inputs are compared with -2^40 rather than with 0, so the test only asks that
    // they agree with each other.
    SimplexNoise1D(-1099511627776.0f, &dNeg);
    for (float x : {-1e30f, -3.4e38f})
    {
        EXPECT_EQ(SimplexNoise1D(x, &d), 0.0f) << x;
        EXPECT_EQ(d, dNeg) << x;
    }
    EXPECT_TRUE(std::isnan(SimplexNoise1D(NAN, &d)));
    EXPECT_TRUE(std::isnan(SimplexNoise1D(INFINITY)));
    EXPECT_TRUE(std::isnan(SimplexNoise1D(-INFINITY)));
}
