/*
 * Checks the XML attribute readers, the logging of malformed XML, and the conversion from UTF-8 to
 * code points and UTF-16. The attribute readers separate a missing attribute, which returns false
 * and leaves the output alone, from an unreadable value, which returns true and stores zero. The
 * decoder answers bad input with U+FFFD and still moves on, so a loop over broken text comes to an
 * end.
 */
#include "systemlib/logger.h"
#include "util/multibytestring.h"
#include "util/xmlutil.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(XmlTest, AttributeReaders)
{
    // rapidxml nodes point into the parsed text, so this string must stay alive and unchanged as
    // long as the document is used.
    std::string text = R"(<Atlas><Element name="hero" u1="0.25" count="70000" id="0x10" oct="010" neg="-3" )"
                       R"(empty="" junk="abc" Name="upper"/></Atlas>)";
    rapidxml::xml_document<> doc;
    ASSERT_TRUE(ParseXmlText(doc, text.data()));
    const rapidxml::xml_node<>* element = doc.first_node("Atlas")->first_node("Element");

    std::string name;
    EXPECT_TRUE(GetXmlAttributeString(element, "name", name));
    EXPECT_EQ(name, "hero"); // the first of the exact-case names
    float u1 = 0;
    EXPECT_TRUE(GetXmlAttributeFloat(element, "u1", u1));
    EXPECT_FLOAT_EQ(u1, 0.25f);
    uint16_t count = 0;
    EXPECT_TRUE(GetXmlAttributeU16(element, "count", count));
    // The value is cut to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(count, static_cast<uint16_t>(70000));
    uint32_t id = 0, oct = 0;
    EXPECT_TRUE(GetXmlAttributeULong(element, "id", id));
    // The prefix picks the base: 0x10 is read as hexadecimal 16, and 010 below as octal 8.
    EXPECT_EQ(id, 16u);
    EXPECT_TRUE(GetXmlAttributeULong(element, "oct", oct));
    EXPECT_EQ(oct, 8u);
    // junk and empty start at 5 so that the stored zero can be told from an untouched variable.
    int32_t neg = 0, junk = 5, empty = 5;
    EXPECT_TRUE(GetXmlAttributeInt(element, "neg", neg));
    EXPECT_EQ(neg, -3);
    EXPECT_TRUE(GetXmlAttributeInt(element, "junk", junk));
    EXPECT_EQ(junk, 0);
    EXPECT_TRUE(GetXmlAttributeInt(element, "empty", empty));
    EXPECT_EQ(empty, 0);

    int32_t untouched = 42;
    EXPECT_FALSE(GetXmlAttributeInt(element, "NAME", untouched)); // case-sensitive
    EXPECT_FALSE(GetXmlAttributeInt(element, "missing", untouched));
    EXPECT_FALSE(GetXmlAttributeInt(nullptr, "name", untouched));
    EXPECT_EQ(untouched, 42);
}

TEST(XmlTest, MalformedTextFailsAndIsLogged)
{
    TempFolder folder;
    Logger logger;
    sLogger = &logger;
    logger.SetConsoleThreshold(100);
    logger.OpenLogFile(folder / "log.txt", "");
    const char* broken[] = {"<a><b></a>", "<a attr=\"1></a>", "<a>", "<", "<a></a><"};
    for (const char* source : broken)
    {
        // The parser needs writable text, so each literal is copied first.
        std::string text = source;
        rapidxml::xml_document<> doc;
        EXPECT_FALSE(ParseXmlText(doc, text.data())) << source;
        // A failed parse must leave the document empty, even for the last source, where a complete
        // element precedes the stray bracket.
        EXPECT_EQ(doc.first_node(), nullptr) << source;
    }
    sLogger = nullptr;
    // The logger is still open here, so its messages must already have reached the file.
    const std::string log = TempFolder::Read(folder / "log.txt");
    EXPECT_NE(log.find("expected"), std::string::npos) << log;
}

TEST(Utf8Test, DecodeCharAdvancesPastEachSequence)
{
    const char* text = "\xC3\xA9x";
    // The lead byte gives 3 and the next one 0x29, so 3 x 64 + 0x29 = 0xE9.
    EXPECT_EQ(Util::DecodeUtf8Char(text), 0xE9u);
    EXPECT_EQ(*text, 'x');

    // The advance is the number of bytes consumed. Truncated input stops at the terminator and
    // never steps over it.
    struct Case
    {
        const char* bytes;
        uint32_t codePoint;
        size_t advance;
    } cases[] = {
        {"A", 0x41, 1},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80", 0xFFFD, 1},                     // a continuation byte where a lead byte belongs
        {"\xC0\xAF", 0xFFFD, 2},                 // overlong
        {"\xFC\x84\x80\x80\x80\x80", 0xFFFD, 1}, // six-byte form
        {"\xE2\x82", 0xFFFD, 2},                 // truncated before the terminator
        {"\xE2(", 0xFFFD, 1},                    // a following byte that is not 10xxxxxx
    };
    for (const Case& c : cases)
    {
        const char* cursor = c.bytes;
        EXPECT_EQ(Util::DecodeUtf8Char(cursor), c.codePoint) << c.bytes;
        EXPECT_EQ(static_cast<size_t>(cursor - c.bytes), c.advance) << c.bytes;
    }
}

TEST(Utf8Test, WideConversionHonoursTheLimit)
{
    char16_t out[16];
    EXPECT_EQ(Util::Utf8ToWide(out, "h\xC3\xA9!", 16), 3u);
    EXPECT_EQ(std::u16string(out), u"h\u00E9!");
    // The literal is split because b is a hex digit and would otherwise become part of the escape
    // before it.
    EXPECT_EQ(Util::Utf8ToWide(out,
                               "a\xF0\x9F\x98\x80"
                               "b",
                               16),
              4u);
    // A code point above 0xFFFF takes two UTF-16 units, so the count is 1 + 2 + 1 = 4.
    EXPECT_EQ(std::u16string(out), u"a\U0001F600b");
    EXPECT_EQ(Util::Utf8ToWide(out,
                               "a\xFF"
                               "b",
                               16),
              3u);
    EXPECT_EQ(std::u16string(out), u"a\uFFFDb");

    // A destination of n units takes n - 1 and the terminator, and a pair
    // that does not fit is left out whole.
    char16_t small[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(Util::Utf8ToWide(small, "abcdef", 3), 2u);
    EXPECT_EQ(std::u16string(small), u"ab");
    EXPECT_EQ(small[3], u'#'); // nothing past the limit
    // A limit of 4 leaves 3 units for text. After ab one is free, but the pair needs two.
    EXPECT_EQ(Util::Utf8ToWide(small, "ab\xF0\x9F\x98\x80", 4), 2u);
    EXPECT_EQ(std::u16string(small), u"ab");
    // With a limit of 1 only the terminator is written; with 0 there is no room even for that.
    EXPECT_EQ(Util::Utf8ToWide(small, "abc", 1), 0u);
    EXPECT_EQ(small[0], u'\0');
    EXPECT_EQ(Util::Utf8ToWide(small, "abc", 0), 0u);
}
