#pragma once

// The simulation clock: whole fixed ticks of 1/30 s plus a remainder in seconds.

#include "systemlib/polymorphicbase.h"

#include <cstdint>

class SimTime : public PolymorphicBase
{
public:
    // The tick length as a float (bits 0x3D088889). Double-precision
    // arithmetic widens this value; it never recomputes 1/30.
    static constexpr float kTickLength = 0.033333335f;

    SimTime() = default;

    // Back to zero ticks and no remainder.
    void Reset()
    {
        mTicks = 0;
        mRemainder = 0.0f;
    }

    // Adds non-negative seconds and carries whole ticks into the tick count.
    SimTime& operator+=(float seconds);

    // Carries whole ticks out of the remainder.
    void Normalise();

    // Seconds from an earlier clock to this one.
    float SecondsSince(const SimTime& earlier) const;

    uint32_t GetTicks() const { return mTicks; }
    float GetRemainder() const { return mRemainder; }
    // Ticks times the tick length plus the remainder.
    float GetSeconds() const { return static_cast<float>(mTicks) * kTickLength + mRemainder; }

private:
    uint32_t mTicks = 0;
    float mRemainder = 0.0f;
};
