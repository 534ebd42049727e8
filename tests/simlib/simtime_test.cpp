/*
 * Checks that SimTime turns added seconds into whole ticks plus a remainder, and measures the time
 * between two clocks.
 */
#include "simlib/simtime.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(SimTimeTest, AddingCarriesWholeTicks)
{
    // Two additions of 0.02 make one tick of 0.0333333 and leave 0.0066667. Rounding can leave the
    // remainder just below zero, as 0.1 shows.
    const struct
    {
        float add[2];
        uint32_t ticks;
        float remainder;
    } cases[] = {
        {{0.033333335f, 0.0f}, 1, 0.0f},
        {{0.02f, 0.02f}, 1, 0.0066667f},
        {{0.1f, 0.0f}, 3, -3.7e-9f},
    };
    for (const auto& c : cases)
    {
        SimTime t;
        t += c.add[0];
        t += c.add[1];
        EXPECT_EQ(t.GetTicks(), c.ticks);
        EXPECT_NEAR(t.GetRemainder(), c.remainder, 1e-7f);
    }
}

TEST(SimTimeTest, SecondsSinceAnEarlierClock)
{
    SimTime a, b;
    EXPECT_EQ(b.SecondsSince(a), 0.0f);
    for (int i = 0; i < 90; ++i)
        b += SimTime::kTickLength;
    EXPECT_NEAR(b.SecondsSince(a), 3.0f, 1e-5f);
    b.Reset();
    EXPECT_EQ(b.GetTicks(), 0u);
}
