/*
 * Checks a growing text buffer whose growth rule depends on what is appended: C strings double the
 * capacity, std::string reserves twice the total needed, and numbers make sure of a fixed amount
 * of room first. Capacity counts characters without the terminator. Reserve sets the size directly
 * but never cuts the text.
 */
#include "util/stringbuilder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

TEST(StringBuilderTest, CStringAppendsDoubleTheCapacity)
{
    StringBuilder builder(4);
    builder.Append("0123456789");
    // Doubling goes 4, 8, 16, and 16 is the first to hold ten characters.
    EXPECT_EQ(builder.GetCapacity(), 16u);
    EXPECT_STREQ(builder.GetString(), "0123456789");
    EXPECT_EQ(builder.GetLength(), 10u);

    StringBuilder tiny(0); // would never grow by doubling alone
    tiny.Append("abc").Append(nullptr).Append("");
    EXPECT_STREQ(tiny.GetString(), "abc");
    EXPECT_LE(tiny.GetLength(), tiny.GetCapacity());
}

TEST(StringBuilderTest, StringAppendsReserveTwiceTheNeed)
{
    StringBuilder builder(4);
    builder.Append(std::string("ab"));
    EXPECT_EQ(builder.GetCapacity(), 4u);
    builder.Append(std::string("cdefg"));
    EXPECT_EQ(builder.GetCapacity(), 14u); // (2 + 5) x 2
    EXPECT_STREQ(builder.GetString(), "abcdefg");
    // The length comes from the std::string, so the embedded zero counts: 7 + 3 = 10.
    builder.Append(std::string("x\0y", 3));
    EXPECT_EQ(builder.GetLength(), 10u);
}

TEST(StringBuilderTest, NumbersAndTheirPrefixAndSuffix)
{
    StringBuilder builder(8);
    builder.Append(3.14159f).Append(" ").Append(7.0f).Append(" ").Append(42u).Append(" ").Append(-17);
    EXPECT_STREQ(builder.GetString(), "3.14 7.00 42 -17");

    StringBuilder grown(10);
    grown.Append(1u); // fewer than 24 characters of room: used x 2 + 48
    // Nothing is used yet, so 0 x 2 + 48 gives 48.
    EXPECT_EQ(grown.GetCapacity(), 48u);

    StringBuilder tagged(16);
    tagged.SetNumberPrefix("<");
    tagged.SetNumberSuffix(">");
    // The prefix and suffix wrap numbers only; appended text passes through unchanged.
    tagged.Append("x=").Append(1.5f).Append(", n=").Append(3u).Append(", d=").Append(-2);
    EXPECT_STREQ(tagged.GetString(), "x=<1.50>, n=<3>, d=<-2>");
}

TEST(StringBuilderTest, HugeFloatsAreWrittenWholeInsideTheBuffer)
{
    // The longest result, -FLT_MAX, has a sign, 39 digits, a point and 2 decimals: 43 characters,
    // which fits here with its terminator.
    char expected[64];
    for (float value : {FLT_MAX, -FLT_MAX, INFINITY, NAN})
    {
        // Fills above 48 outgrow the builder before the number arrives, so the number is also
        // tested after a text append has grown the buffer.
        for (uint32_t fill = 0; fill < 60; ++fill)
        {
            // Every amount of room left, from plenty to none, before the number.
            StringBuilder builder(48);
            builder.Append(std::string(fill, '.'));
            builder.Append(value);
            snprintf(expected, sizeof(expected), "%2.2f", static_cast<double>(value));
            ASSERT_EQ(std::string(builder.GetString()), std::string(fill, '.') + expected) << fill;
            ASSERT_LE(builder.GetLength(), builder.GetCapacity());
        }
    }
}

TEST(StringBuilderTest, ReserveKeepsTheText)
{
    StringBuilder builder(2);
    builder.Append("hello");
    builder.Reserve(100);
    EXPECT_EQ(builder.GetCapacity(), 100u);
    EXPECT_STREQ(builder.GetString(), "hello");
    builder.Reserve(1); // never below the text
    EXPECT_STREQ(builder.GetString(), "hello");
    EXPECT_EQ(builder.GetCapacity(), 5u);
}
