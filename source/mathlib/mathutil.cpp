#include "mathlib/mathutil.h"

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

// Repeats x = x - 2pi, rounded to float, while x >= pi (or x > pi when
// strict), with the same result as doing every step. Inside one binade
// [2^e, 2^(e+1)) of 16 or more, a step whose exact result stays in the binade
// always removes the same whole number of ulps (2pi / ulp is never half way
// there), so those steps are taken at once and only the steps that cross into
// the next lower binade are done one by one. Needs x < 2^27.
template <bool kStrict>
float SubtractTurns(float x)
{
    while (kStrict ? x > kPi : x >= kPi)
    {
        if (x >= 16.0f)
        {
            int exponent;
            std::frexp(x, &exponent);                        // x in [2^(exponent-1), 2^exponent)
            const float ulp = std::ldexp(1.0f, exponent - 24); // spacing of floats in that binade
            const int64_t binadeStart = int64_t(1) << 23;      // the binade's first float, in ulps
            const int64_t mantissa = static_cast<int64_t>(x / ulp);
            const float turn = kTwoPi / ulp;                   // exact: ulp is a power of two
            const int64_t step = static_cast<int64_t>(std::nearbyint(turn));
            const int64_t reach = static_cast<int64_t>(std::ceil(turn));
            // A step from mantissa m stays in the binade when m - turn >= binadeStart.
            const int64_t room = mantissa - binadeStart - reach;
            if (room >= 0)
                x = static_cast<float>(mantissa - (room / step + 1) * step) * ulp;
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
