#include "mathlib/mathutil.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// From 2^27 on, a float step of 2 pi rounds to nothing and the stepping loop
// never ends; below it the loop ends and is reproduced exactly.
constexpr float kSteppingLimit = 134217728.0f; // 2^27

// 2 pi is kTwoPiMantissa * 2^(2 - 23); in a binade [2^e, 2^(e+1)), whose
// floats are 2^(e - 23) apart, it is kTwoPiMantissa / 2^(e - 2) ulps.
constexpr uint32_t kTwoPiBits = std::bit_cast<uint32_t>(kTwoPi);
constexpr uint32_t kTwoPiMantissa = (kTwoPiBits & 0x7FFFFF) | 0x800000;
static_assert((kTwoPiBits >> 23) == 127 + 2, "2 pi lies in [4, 8)");

// Repeats x = x - 2pi, rounded to float, while x >= pi (or x > pi when
// strict), with the same result as doing every step. Inside one binade of 16
// or more, a step whose exact result stays in the binade always removes the
// same whole number of ulps (2 pi in ulps is never a half there), so those
// steps are taken at once on the mantissa and only the step that crosses into
// the next lower binade is done as a float subtraction. Needs x < 2^27, where
// a step still removes at least one ulp.
template <bool kStrict>
float SubtractTurns(float x)
{
    while (kStrict ? x > kPi : x >= kPi)
    {
        if (x >= 16.0f)
        {
            const uint32_t bits = std::bit_cast<uint32_t>(x);
            const uint32_t exponent = bits >> 23; // biased; x in [2^(exponent-127), 2^(exponent-126))
            const uint32_t shift = exponent - 127 - 2;
            const uint32_t whole = kTwoPiMantissa >> shift;
            const uint32_t fraction = kTwoPiMantissa & ((1u << shift) - 1);
            const uint32_t step = whole + (2 * fraction > (1u << shift) ? 1 : 0); // 2 pi rounded to ulps
            const uint32_t reach = whole + (fraction != 0 ? 1 : 0);               // 2 pi rounded up
            const uint32_t mantissa = (bits & 0x7FFFFF) | 0x800000;
            // A step from mantissa m stays in the binade when m - 2pi >= 2^23 ulps.
            if (mantissa >= 0x800000 + reach)
            {
                const uint32_t steps = (mantissa - 0x800000 - reach) / step + 1;
                const uint32_t left = mantissa - steps * step;
                x = std::bit_cast<float>((exponent << 23) | (left & 0x7FFFFF));
            }
        }
        x -= kTwoPi;
    }
    return x;
}

// Whole turns removed exactly, for angles too large for stepping. NaN for
// infinities and NaN: no angle is meant by them.
float RemoveTurns(float x)
{
    if (!std::isfinite(x))
        return x - x;
    float r = std::remainder(x, kTwoPi); // in [-pi, pi]
    if (r >= kPi)
        r -= kTwoPi;
    return r;
}
} // namespace

bool AlmostEqual(double a, double b)
{
    return std::fabs(a - b) <= DBL_EPSILON;
}

bool IsZero(float value)
{
    return std::fabs(value) <= FLT_EPSILON;
}

float WrapAngle(float angle)
{
    if (!(std::fabs(angle) < kSteppingLimit))
        return RemoveTurns(angle);
    // Adding 2 pi to a negative angle mirrors subtracting it from the
    // positive one, since rounding to nearest is symmetric; 0 - r rather than
    // -r keeps an exact 0 positive, as the adding gives it.
    if (angle <= -kPi)
        angle = 0.0f - SubtractTurns<false>(-angle);
    if (angle >= kPi)
        angle = SubtractTurns<false>(angle);
    return angle;
}

float AngleDifference(float a, float b)
{
    float d = a - b;
    if (!(std::fabs(d) < kSteppingLimit))
        return RemoveTurns(d);
    if (d < -kPi)
        d = 0.0f - SubtractTurns<true>(-d);
    if (d >= kPi)
        d = SubtractTurns<false>(d);
    return d;
}
