// The binding runtime's conversions of script numbers: every number a script
// can pass, NaN and the infinities included, gives a defined value.

#include "scriptlib/luabinding.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ScriptNumbers, LowByteKeepsTheTruncatedLowByteWithoutUndefinedConversions)
{
    // The number is first cut towards zero, then its low eight bits are kept: -254.5 becomes -254,
    // which is 2 modulo 256, and 510.5 becomes 510, which leaves 254.
    const struct
    {
        double value;
        uint8_t byte;
    } cases[] = {
        {0, 0},           {1, 1},    {255.9, 255}, {256, 0}, {257, 1},      {-1, 255},      {510.5, 254},
        {-254.5, 2},      {1e20, 0}, {-1e20, 0},   {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0}, {2147483647.0, 255},
        {2147483648.0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ScriptNumberLowByte(c.value), c.byte) << c.value;
}

TEST(ScriptNumbers, Low32KeepsTheLow32BitsOfTheTruncatedNumber)
{
    // Values wrap modulo 2^32: 4294967297 is 2^32 + 1 and gives 1, as does -4294967295, which is
    // -2^32 + 1. 1e19 lies beyond a signed 64-bit integer and gives 0, although its own low 32
    // bits are not zero.
    const struct
    {
        double value;
        int32_t low;
    } cases[] = {{0, 0},
                 {-7.9, -7},
                 {2147483648.0, -2147483647 - 1},
                 {4294967297.0, 1},
                 {-4294967295.0, 1},
                 {1e19, 0},
                 {NAN, 0},
                 {INFINITY, 0},
                 {-INFINITY, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ScriptNumberLow32(c.value), c.low) << c.value;
}

TEST(ScriptNumbers, Int32ArgumentsOutsideTheRangeGiveTheCallersValue)
{
    lua_State* L = luaL_newstate();
    // The range is judged after cutting towards zero, so 2147483647.5 still fits while 2147483648
    // does not. No case would convert to -9 by itself, so -9 always means the fallback.
    const struct
    {
        double value;
        int32_t expected;
    } cases[] = {{3.9, 3},
                 {-3.9, -3},
                 {2147483647.5, 2147483647},
                 {-2147483648.5, -2147483647 - 1},
                 {2147483648.0, -9},
                 {-2147483649.0, -9},
                 {NAN, -9},
                 {INFINITY, -9}};
    for (const auto& c : cases)
    {
        lua_settop(L, 0);
        lua_pushnumber(L, c.value);
        EXPECT_EQ(CheckInt32(L, 1, -9), c.expected) << c.value;
    }
    lua_close(L);
}
