// The native halves behind the Sim script class: the save-text header, the
// metrics bodies and the daily puzzle.

#include "gamelib/dailypuzzle.h"
#include "gamelib/metricsbody.h"
#include "gamelib/persistentstring.h"
#include "systemlib/envelope.h"

#include <gtest/gtest.h>

#include <jansson.h>

namespace
{
// Checks three groups of native functions directly, with no game or script running. Save texts go
// out through BuildPersistentString and come back through ReadPersistentString, with an
// eleven-byte header telling whether a packed envelope follows. Metrics bodies are built from a
// script's JSON text, then compared as text or parsed again. DailyPuzzle gets its time as an
// argument or a field set by hand, so the day change and the clue windows need no clock.
TEST(PersistentString, HeaderIsElevenBytesWithTheEncodingFlag)
{
    std::string plain, packed;
    ASSERT_TRUE(BuildPersistentString("hello", false, plain));
    EXPECT_EQ(plain, std::string("VORN     1 hello"));
    EXPECT_EQ(plain.size(), 16u);
    ASSERT_TRUE(BuildPersistentString("hello", true, packed));
    // The packed payload is checked by unpacking it, not byte by byte. substr(11) steps over the
    // header, whose last byte is D here and a space in the plain text.
    EXPECT_EQ(packed.substr(0, 11), "VORN     1D");
    EXPECT_EQ(DecodeAndUnzipString(packed.substr(11)), "hello");
}

TEST(PersistentString, ReaderTakesTheHeaderOrTheCallersDefault)
{
    const std::string envelope = ZipAndEncodeString("inside");
    // A header's flag overrides encodedDefault: in the third row the default is true, but the flag
    // is a space and the text is read as plain. Without a header the default decides, so the same
    // envelope is unpacked for true and handed back unchanged for false.
    const struct
    {
        std::string stored;
        bool encodedDefault;
        bool ok;
        std::string text;
    } cases[] = {
        {"VORN     1 plain", false, true, "plain"},
        {"VORN     1D" + envelope, false, true, "inside"},
        {"VORN     1 plain", true, true, "plain"},
        {"VORN12345X", false, true, "VORN12345X"}, // ten bytes: no header
        {envelope, true, true, "inside"},          // headerless envelope
        {envelope, false, true, envelope},
        {"VORN     1Dnot an envelope", false, false, ""},
        {"", false, true, ""},
    };
    for (const auto& c : cases)
    {
        std::string text;
        EXPECT_EQ(ReadPersistentString(c.stored.data(), c.stored.size(), c.encodedDefault, text), c.ok) << c.stored;
        EXPECT_EQ(text, c.text) << c.stored;
    }
}

TEST(PersistentString, AZeroByteIsKeptInPlainTextAndRefusedForAnEnvelope)
{
    const std::string text("a\0b", 3);
    std::string stored, back;
    ASSERT_TRUE(BuildPersistentString(text, false, stored));
    ASSERT_TRUE(ReadPersistentString(stored.data(), stored.size(), false, back));
    EXPECT_EQ(back, text);
    // stored still holds the 14 bytes of the plain save (11 of header, 3 of text), so the refusal
    // has to empty it.
    EXPECT_FALSE(BuildPersistentString(text, true, stored));
    EXPECT_TRUE(stored.empty());
}

TEST(MetricsBody, ScriptDataIsEmbeddedAsAValueAndNeverPasted)
{
    std::string body;
    ASSERT_TRUE(BuildMetricsBody("key", R"({"a": [1, 2], "b": "x"})", body));
    EXPECT_EQ(body, R"({"clientKey":"key","metricData":{"a":[1,2],"b":"x"}})");
    ASSERT_TRUE(BuildMetricsBody("key", "42", body));
    EXPECT_EQ(body, R"({"clientKey":"key","metricData":42})");
    // A text that would close the object and add its own key when pasted.
    EXPECT_FALSE(BuildMetricsBody("key", R"(1}, "clientKey": "forged", "x": {)", body));
    EXPECT_TRUE(body.empty());
    EXPECT_FALSE(BuildMetricsBody("key", "not json", body));
    EXPECT_FALSE(BuildMetricsBody("key", "", body));

    ASSERT_TRUE(BuildHardwareStatsData("u1", R"({"cpu":"x86"})", body));
    json_error_t error;
    json_t* parsed = json_loads(body.c_str(), 0, &error);
    ASSERT_NE(parsed, nullptr);
    // json_object_get lends its result, so parsed alone is released, after the last string is
    // read.
    EXPECT_STREQ(json_string_value(json_object_get(parsed, "user")), "u1");
    EXPECT_STREQ(json_string_value(json_object_get(json_object_get(parsed, "sysinfo"), "cpu")), "x86");
    json_decref(parsed);
}

TEST(DailyPuzzle, BirdsongChangesOnlyAfterADay)
{
    DailyPuzzle puzzle;
    EXPECT_EQ(puzzle.GetBirdsong(), "");
    puzzle.Update(1000, 5, 1000 + DailyPuzzle::kDaySeconds);
    EXPECT_EQ(puzzle.mIndex, 5);
    EXPECT_EQ(puzzle.mTimeStamp, 1000);
    EXPECT_EQ(puzzle.GetBirdsong(), "10: (-13,8)");
    for (int i = 0; i < 50; ++i)
    {
        // The stamp 1000 is now one second more than a day old; the call above was exactly a day
        // and kept index 5. Passing 5 again in every round gives a pick that could repeat the old
        // index fifty chances to show.
        puzzle.Update(1000, 5, 1001 + DailyPuzzle::kDaySeconds);
        EXPECT_NE(puzzle.mIndex, 5);
        EXPECT_GE(puzzle.mIndex, 0);
        EXPECT_LT(puzzle.mIndex, DailyPuzzle::kBirdsongCount);
        EXPECT_EQ(puzzle.mTimeStamp, 1001 + DailyPuzzle::kDaySeconds);
    }
}

TEST(DailyPuzzle, ClueWindowsAreSixWordsWithinTheClue)
{
    DailyPuzzle puzzle;
    for (int32_t stamp : {INT32_MIN, -1000000, -1, 0, 1, 17, 86400, 1700000000, INT32_MAX})
    {
        puzzle.mTimeStamp = stamp;
        for (uint32_t n = 0; n < 10; ++n)
        {
            bool atStart = false, atEnd = false;
            const std::string window = puzzle.GetClue(n, atStart, atEnd);
            ASSERT_FALSE(window.empty()) << stamp << " " << n;
            EXPECT_NE(window.front(), ' ');
            EXPECT_NE(window.back(), ' ');
            // Clue numbers wrap at five, so 2 and 7 give the same window.
            EXPECT_EQ(puzzle.GetClue(n + 5, atStart, atEnd), window);
        }
    }
    puzzle.mTimeStamp = 0;
    bool atStart = false, atEnd = false;
    const std::string first = puzzle.GetClue(0, atStart, atEnd);
    EXPECT_TRUE(atStart);
    EXPECT_EQ(std::count(first.begin(), first.end(), ' '), 5);
}
} // namespace
