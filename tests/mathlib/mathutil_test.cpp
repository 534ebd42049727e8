/*
 * Checks the epsilon comparisons and the angle helpers, the latter bit for bit against loops that
 * add or subtract one float turn at a time. OrdinaryAngles supplies the main inputs, weighted
 * towards the values where an extra or missing turn would show. Above 2^27 floats are 16 apart, so
 * subtracting a turn rounds back to the same number and the loops would never end; there only the
 * result range is checked, and infinities and NaN must give NaN.
 */
#include "mathlib/mathutil.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
// Bits are compared, so the roundings of these constants matter. In float kTwoPi is exactly twice
// kPi, which lets kPi wrap to exactly -kPi.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// The stepping loops the angle helpers must agree with wherever they end.
float WrapAngleByLoop(float a)
{
    // The order of the loops decides the ends: -kPi is first raised to kPi, then the second loop
    // brings it back to -kPi. The result lies in [-kPi, kPi).
    while (a <= -kPi)
        a += kTwoPi;
    while (a >= kPi)
        a -= kTwoPi;
    return a;
}

float AngleDifferenceByLoop(float a, float b)
{
    // An infinite difference would keep these loops running for ever, so only moderate finite
    // inputs may be passed.
    float d = a - b;
    while (d < -kPi)
        d += kTwoPi;
    while (d >= kPi)
        d -= kTwoPi;
    return d;
}

bool SameFloat(float a, float b)
{
    // Comparing bytes tells 0.0 from -0.0, which == would not. NaNs match whatever their bits.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Ordinary angles: small ones, multiples of half turns and their float
// neighbours, and magnitudes spread evenly over the binades up to 2^21.
std::vector<float> OrdinaryAngles()
{
    std::vector<float> angles = {0.0f, -0.0f, kPi, -kPi, kTwoPi, -kTwoPi, 2 * kTwoPi, 1e-30f, -1e-30f};
    for (int k = -40; k <= 40; ++k)
    {
        // Each multiple contributes itself and two float neighbours on either side, where one
        // rounding step decides whether another turn is taken.
        float up = k * kPi, down = k * kPi;
        for (int i = 0; i < 3; ++i)
        {
            angles.push_back(up);
            angles.push_back(down);
            up = std::nextafter(up, INFINITY);
            down = std::nextafter(down, -INFINITY);
        }
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> small(-60.0f, 60.0f);
    // Drawing the exponent evenly gives small and large magnitudes equal weight. The cap of 2^21
    // keeps a loop to about 334,000 steps.
    std::uniform_real_distribution<float> exponent(-4.0f, 21.0f);
    for (int i = 0; i < 20000; ++i)
        angles.push_back(small(rng));
    for (int i = 0; i < 3000; ++i)
    {
        const float a = std::exp2(exponent(rng));
        angles.push_back(i % 2 ? a : -a);
    }
    return angles;
}
} // namespace

TEST(MathUtilTest, EpsilonComparisons)
{
    struct
    {
        // The bound is inclusive: a difference of exactly DBL_EPSILON is equal, twice that isn't.
        // 0.1 + 0.2 misses 0.3 by about 5.6e-17, well within it.
        double a, b;
        bool equal;
    } almost[] = {{1.0, 1.0, true},         {1.0, 1.0 + DBL_EPSILON, true},
                  {0.0, DBL_EPSILON, true}, {0.0, 2 * DBL_EPSILON, false},
                  {0.1 + 0.2, 0.3, true},   {1.0, 1.0001, false}};
    for (const auto& c : almost)
        EXPECT_EQ(AlmostEqual(c.a, c.b), c.equal) << c.a << " " << c.b;

    struct
    {
        // Exactly FLT_EPSILON still counts as zero, on both sides; NaN never does.
        float value;
        bool zero;
    } zero[] = {{0.0f, true},   {-0.0f, true}, {FLT_EPSILON, true}, {-FLT_EPSILON, true}, {2 * FLT_EPSILON, false},
                {1e-3f, false}, {NAN, false}};
    for (const auto& c : zero)
        EXPECT_EQ(IsZero(c.value), c.zero) << c.value;
}

TEST(MathUtilTest, WrapAngleTable)
{
    struct
    {
        float in, out;
    } cases[] = {{0.0f, 0.0f},          {kPi, -kPi},
                 {-kPi, -kPi},          {1.0f, 1.0f},
                 {-1.0f, -1.0f},        {kTwoPi, 0.0f},
                 {-kTwoPi, 0.0f},       {3 * kPi, WrapAngleByLoop(3 * kPi)},
                 {4.0f, 4.0f - kTwoPi}, {-4.0f, -4.0f + kTwoPi}};
    for (const auto& c : cases)
        EXPECT_TRUE(SameFloat(WrapAngle(c.in), c.out)) << c.in << " -> " << WrapAngle(c.in);
}

TEST(MathUtilTest, WrapAngleMatchesTheSteppingLoop)
{
    for (float a : OrdinaryAngles())
    {
        const float expected = WrapAngleByLoop(a);
        const float got = WrapAngle(a);
        ASSERT_TRUE(SameFloat(got, expected)) << a << ": " << got << " != " << expected;
        ASSERT_GE(got, -kPi);
        ASSERT_LT(got, kPi);
    }
}

TEST(MathUtilTest, AngleDifferenceMatchesTheSteppingLoop)
{
    // The strict first test keeps a difference of exactly -pi.
    EXPECT_TRUE(SameFloat(AngleDifference(0.0f, kPi), -kPi));
    EXPECT_TRUE(SameFloat(AngleDifference(kPi, 0.0f), -kPi));
    EXPECT_TRUE(SameFloat(AngleDifference(0.5f, 0.25f), 0.25f));
    const std::vector<float> angles = OrdinaryAngles();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> other(-10.0f, 10.0f);
    for (float a : angles)
    {
        const float b = other(rng);
        const float expected = AngleDifferenceByLoop(a, b);
        const float got = AngleDifference(a, b);
        ASSERT_TRUE(SameFloat(got, expected)) << a << " - " << b << ": " << got << " != " << expected;
        ASSERT_GE(got, -kPi);
        ASSERT_LT(got, kPi);
        // The random b above shifts a off the boundaries; subtracting 0 tests the chosen multiples
        // and their neighbours themselves.
        ASSERT_TRUE(SameFloat(AngleDifference(a, 0.0f), AngleDifferenceByLoop(a, 0.0f))) << a;
    }
}

TEST(MathUtilTest, LargestAnglesTheLoopStillEndsForAgree)
{
    // Just below 2^27 the loop takes millions of steps; a handful are enough.
    std::mt19937 rng(9);
    // From 2^24 up each subtraction rounds noticeably: between 2^26 and 2^27 floats are 8 apart,
    // so a step removes 8 instead of 6.28. The helpers must reproduce that drift, not the true
    // remainder.
    std::uniform_real_distribution<float> big(3.0e7f, 134217727.0f);
    for (int i = 0; i < 6; ++i)
    {
        const float a = i % 2 ? big(rng) : -big(rng);
        ASSERT_TRUE(SameFloat(WrapAngle(a), WrapAngleByLoop(a))) << a;
    }
    const float top = std::nextafter(134217728.0f, 0.0f);
    EXPECT_TRUE(SameFloat(WrapAngle(top), WrapAngleByLoop(top)));
    // Adding 1 to top rounds back to top, so this difference is also the largest one below 2^27.
    EXPECT_TRUE(SameFloat(AngleDifference(top, -1.0f), AngleDifferenceByLoop(top, -1.0f)));
}

TEST(MathUtilTest, HugeInfiniteAndNanAnglesReturnAtOnce)
{
    for (float a : {134217728.0f, -134217728.0f, 1e9f, -3e12f, 1e30f, FLT_MAX, -FLT_MAX})
    {
        const float w = WrapAngle(a);
        EXPECT_GE(w, -kPi) << a;
        EXPECT_LT(w, kPi) << a;
        const float d = AngleDifference(a, 0.5f);
        EXPECT_GE(d, -kPi) << a;
        EXPECT_LT(d, kPi) << a;
    }
    for (float a : {INFINITY, -INFINITY, NAN})
    {
        EXPECT_TRUE(std::isnan(WrapAngle(a))) << a;
        EXPECT_TRUE(std::isnan(AngleDifference(a, 0.0f))) << a;
        EXPECT_TRUE(std::isnan(AngleDifference(1.0f, a))) << a;
    }
    EXPECT_TRUE(std::isnan(AngleDifference(FLT_MAX, -FLT_MAX))); // the difference overflows
}
