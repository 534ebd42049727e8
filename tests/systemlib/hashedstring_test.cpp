/*
 * Checks the string hash, the text pool, the hashed strings built on both, and the helpers that
 * split and compare text. The hash is held against two independent computations, one in C++ here
 * and one in Python, so that a slip in one would show as a mismatch. The pool is keyed by a number
 * and hands back fixed marker texts when it has nothing to give. The pool that hashed strings take
 * their text from is reached through the global sStringPool, which a test has to clear before its
 * local pool goes away.
 */
#include "systemlib/hashedstring.h"
#include "systemlib/textutil.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
// The reference: signed bytes, only A-Z folded.
uint32_t ReferenceHash(const std::string& text)
{
    uint32_t h = 0;
    for (char ch : text)
    {
        // The cast fixes the sign on platforms where plain char is unsigned; without it 0xE9 would
        // add 233 there instead of -23.
        int c = static_cast<signed char>(ch);
        if (c >= 'A' && c <= 'Z')
            c += 32;
        // Unsigned arithmetic wraps modulo 2^32, so long texts overflow without harm. For "ab": 97
        // * 65599 + 98 = 6363201.
        h = h * 65599u + static_cast<uint32_t>(c);
    }
    return h;
}
} // namespace

TEST(StringHashTest, FoldsOnlyAsciiLettersAndTakesBytesAsSigned)
{
    EXPECT_EQ(StringHash(""), 0u);
    EXPECT_EQ(StringHash("ABC"), StringHash("abc"));
    EXPECT_EQ(StringHash("a"), 97u);
    // One byte leaves just its own value: 0xE9 is -23 as signed, which wraps to 4294967273.
    EXPECT_EQ(StringHash("\xE9"), static_cast<uint32_t>(0xE9 - 256));
    EXPECT_NE(StringHash("\xC9"), StringHash("\xE9")); // accented capitals are not folded
    for (const char* text : {"transform", "AnimState", "scripts/main.lua", "Grüße"})
        EXPECT_EQ(StringHash(text), ReferenceHash(text)) << text;
}

TEST(StringPoolTest, FirstTextWinsAndFullArenaSaysOutOfSpace)
{
    StringPool pool(16);
    EXPECT_STREQ(pool.Intern(7, "first"), "first");
    EXPECT_STREQ(pool.Intern(7, "second"), "first");
    EXPECT_STREQ(pool.Lookup(7), "first");
    // The text has 20 characters and cannot fit an arena of 16, so the caller gets the marker text
    // instead of a cut one.
    EXPECT_STREQ(pool.Intern(8, "much too long for it"), "OUTOFSPACE");
    // A failed Intern leaves no entry behind for its key.
    EXPECT_STREQ(pool.Lookup(8), "FROMNUM");
    // Key 0 gets its text back from Intern but is not found afterwards.
    EXPECT_STREQ(pool.Intern(0, "zero"), "zero");
    EXPECT_STREQ(pool.Lookup(0), "FROMNUM");
}

TEST(HashedStringTest, TextsComeFromThePoolWhenItExists)
{
    // Made before a pool is set, so only the hash is kept. It still equals the later one below,
    // since equality does not depend on the text or on the letter case.
    HashedString early("Transform");
    EXPECT_STREQ(early.GetText(), "FROMNUM");
    EXPECT_STREQ(HashedString().GetText(), "NOTSET");
    EXPECT_EQ(HashedString().GetHash(), 0u);
    {
        StringPool pool;
        sStringPool = &pool;
        HashedString late("transform");
        EXPECT_EQ(early, late);
        EXPECT_STREQ(late.GetText(), "transform");
        // The pool holds this text, yet an object made from the bare hash does not pick it up.
        EXPECT_STREQ(HashedString::FromHash(late.GetHash()).GetText(), "FROMNUM");
        // The pool is local to this block; the global pointer would dangle after it.
        sStringPool = nullptr;
    }
}

TEST(TextUtilTest, Splitting)
{
    struct Case
    {
        std::string text;
        // A text without the separator yields no pieces at all, not the text itself, while a
        // trailing separator yields an empty last piece.
        std::vector<std::string> pieces;
    } byChar[] = {
        {"one/two", {"one", "two"}}, {"word/", {"word", ""}}, {"word", {}}, {"", {}}, {"a//b", {"a", "", "b"}},
    };
    for (const Case& c : byChar)
    {
        std::vector<std::string> out;
        EXPECT_EQ(SplitString(c.text, '/', out), c.pieces.size()) << c.text;
        EXPECT_EQ(out, c.pieces) << c.text;
    }

    std::vector<std::string> out;
    // The last argument decides whether the empty piece between two adjacent separators is kept:
    // two pieces without it, three with it.
    EXPECT_EQ(SplitStringBy("one==two", "=", out, false), 2u);
    EXPECT_EQ(out, (std::vector<std::string>{"one", "two"}));
    out.clear();
    EXPECT_EQ(SplitStringBy("one==two", "=", out, true), 3u);
    EXPECT_EQ(out, (std::vector<std::string>{"one", "", "two"}));
    out = {"kept"};
    EXPECT_EQ(SplitStringBy("DEV=data", "=", out, false), 3u); // earlier entries count
    EXPECT_EQ(ToLower("MiXeD/Path"), "mixed/path");
    EXPECT_EQ(IntToString(-42), "-42");
}

TEST(TextUtilTest, CaseFoldedComparisonFoldsAsciiLettersOnlyAndKeepsTheOrder)
{
    struct Case
    {
        const char* a;
        const char* b;
        size_t n;
        // Only the sign of the result is promised, so the loop reduces it to -1, 0 or 1 before
        // comparing. A length of size_t(-1) means no limit: the comparison then ends with the
        // strings.
        int sign;
    };
    const Case cases[] = {
        {"HTTPS://x", "https://", 8, 0},
        {"Http", "hTTP", static_cast<size_t>(-1), 0},
        {"abc", "abd", 3, -1},
        {"abd", "ABC", 3, 1},
        {"ab", "abc", static_cast<size_t>(-1), -1},
        {"abc", "abX", 2, 0},
        {"\xc3\x84", "\xc3\xa4", 2, -1},
        {"[", "{", 1, -1}, // '[' < '{': no folding beyond A-Z
        {"", "", 0, 0},
    };
    for (const Case& c : cases)
    {
        const int got = CompareNoCase(c.a, c.b, c.n);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " / " << c.b;
    }
    EXPECT_EQ(CompareNoCase("True", "TRUE"), 0);
    EXPECT_LT(CompareNoCase("a", "B"), 0);
}

// The registration names of the component types and the type ids stored with
// them: the hash must agree with an independent implementation and with the ids.
TEST(StringHashTest, ComponentNamesAgreeWithPythonAndTheStoredIds)
{
    const std::string fixture = std::string(getenv("WL_TEST_DATA")) + "/component_names.txt";
    const std::string command = "python3 -c \"import sys\n"
                                "for line in open(sys.argv[1]):\n"
                                "    name = line.split()[0]; h = 0\n"
                                "    for b in name.encode():\n"
                                "        c = b - 256 if b > 127 else b\n"
                                "        c = c + 32 if 65 <= c <= 90 else c\n"
                                "        h = (h * 65599 + c) % 2**32\n"
                                "    print(name, '0x%08X' % h)\" " +
                                fixture;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // The width 127 in the formats below leaves room for the terminator.
    char name[128];
    unsigned python = 0;
    int count = 0;
    while (fscanf(pipe, "%127s %x", name, &python) == 2)
    {
        EXPECT_EQ(StringHash(name), python) << name;
        ++count;
    }
    // A script that fails midway would otherwise just look like a shorter list.
    EXPECT_EQ(pclose(pipe), 0);

    FILE* stored = fopen(fixture.c_str(), "r");
    ASSERT_NE(stored, nullptr);
    unsigned id = 0;
    int storedCount = 0;
    while (fscanf(stored, "%127s %x", name, &id) == 2)
    {
        EXPECT_EQ(StringHash(name), id) << name;
        ++storedCount;
    }
    fclose(stored);
    // Both loops stop silently at the first entry they cannot parse; equal counts, and the minimum
    // below, catch a list that was cut short or empty.
    EXPECT_EQ(count, storedCount);
    EXPECT_GT(count, 30);
}
