#include "simlib/simtime.h"

#include <cmath>

SimTime& SimTime::operator+=(float seconds)
{
    mRemainder += seconds;
    Normalise();
    return *this;
}

void SimTime::Normalise()
{
    if (std::fabs(mRemainder) < kTickLength)
        return;
    const double tick = static_cast<double>(kTickLength);
    // The quotient is rounded to single precision before the floor, so 0.1 s
    // makes three ticks and a tiny negative remainder rather than two.
    const float q = static_cast<float>(static_cast<double>(mRemainder) / tick);
    const int32_t n = static_cast<int32_t>(std::floor(q));
    mTicks += static_cast<uint32_t>(n);
    mRemainder = static_cast<float>(static_cast<double>(mRemainder) - static_cast<double>(n) * tick);
}

float SimTime::SecondsSince(const SimTime& earlier) const
{
    const uint32_t ticks = mTicks - earlier.mTicks;
    return static_cast<float>(static_cast<double>(ticks) * static_cast<double>(kTickLength) +
                              static_cast<double>(mRemainder - earlier.mRemainder));
}
