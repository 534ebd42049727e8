// Text layout by table, against positions worked out by hand for a
// monospaced synthetic font: every glyph 10 texels wide and 16 high with an
// advance of 10, line height 20, base 16; at size 20 the scale is 1.
#include "renderlib/text/textlayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string Char(int id, int x, int width = 10, int height = 16)
{
    return "<char id=\"" + std::to_string(id) + "\" x=\"" + std::to_string(x) + "\" y=\"0\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" xoffset=\"0\" yoffset=\"0\" xadvance=\"10\" chnl=\"15\"/>";
}

// 'A' 'B' 'C' 'D' 'V' '|' '?' and a space without texels; the pair A V
// kerns by -2 and the pair (0x141, B) by 5, which must never touch A B.
std::string MonoFontXml()
{
    std::string chars;
    int x = 0;
    for (int id : {'A', 'B', 'C', 'D', 'V', '|', '?'})
        chars += Char(id, x += 11);
    chars += Char(' ', 0, 0, 0);
    return "<font><info outline=\"0\"/><common lineHeight=\"20\" base=\"16\" scaleW=\"128\" scaleH=\"128\" "
           "packed=\"0\"/><pages><page id=\"0\" file=\"font.tex\"/></pages><chars>" +
           chars +
           "</chars><kernings><kerning first=\"65\" second=\"86\" amount=\"-2\"/>"
           "<kerning first=\"321\" second=\"66\" amount=\"5\"/></kernings></font>";
}

class TextLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string xml = MonoFontXml();
        ASSERT_TRUE(mFont.ParseTable(xml.data()));
        mParams.mSize = 20.0f;
        mParams.mRegionWidth = 200.0f;
        mParams.mRegionHeight = 60.0f;
    }
    // The top-left corner of every glyph drawn, in order.
    std::vector<Vector2> Corners(const std::string& text, uint32_t* vertices = nullptr)
    {
        mVertices.assign(size_t(MAX_NUM_CHARS) * 6, GlyphVertex{});
        const TextLayoutResult r = LayoutTextBlock(mFont, text.data(), text.size(), mParams, 0, mVertices.data());
        if (vertices)
            *vertices = r.mNumVertices;
        std::vector<Vector2> out;
        for (uint32_t i = 0; i + 5 < r.mNumVertices; i += 6)
            out.push_back({mVertices[i + 1].x, mVertices[i + 1].y});
        return out;
    }

    BitmapFont mFont;
    TextParams mParams;
    std::vector<GlyphVertex> mVertices;
};

struct LayoutCase
{
    const char* mName;
    const char* mText;
    float mRegionWidth;
    uint32_t mOverflow;
    bool mWordWrap;
    uint32_t mHAlign;
    uint32_t mVAlign;
    std::vector<Vector2> mCorners; // region height 60: the first line's top is y = 60
};

TEST_F(TextLayoutTest, GlyphsLandWhereTheWorkedExamplesPutThem)
{
    const LayoutCase cases[] = {
        {"left", "AB", 200, 0, false, 0, 0, {{0, 60}, {10, 60}}},
        // A line 100 wide in a region 300 wide starts at 100 when centred.
        {"centre",
         "AAAAAAAAAA",
         300,
         0,
         false,
         2,
         0,
         {{100, 60},
          {110, 60},
          {120, 60},
          {130, 60},
          {140, 60},
          {150, 60},
          {160, 60},
          {170, 60},
          {180, 60},
          {190, 60}}},
        {"right", "AB", 100, 0, false, 1, 0, {{80, 60}, {90, 60}}},
        // Mode 0 drops what passes the edge; the next line still appears.
        {"clip",
         "AAAAAAA\nBB",
         50,
         0,
         false,
         0,
         0,
         {{0, 60}, {10, 60}, {20, 60}, {30, 60}, {40, 60}, {0, 40}, {10, 40}}},
        // Mode 1 moves the word that does not fit to the next line.
        {"word wrap", "AA AAA", 50, 1, false, 0, 0, {{0, 60}, {10, 60}, {0, 40}, {10, 40}, {20, 40}}},
        // A word longer than a whole line is split where it stops fitting.
        {"long word", "AAAAAA", 35, 1, false, 0, 0, {{0, 60}, {10, 60}, {20, 60}, {0, 40}, {10, 40}, {20, 40}}},
        {"char wrap", "AB AB", 35, 2, false, 0, 0, {{0, 60}, {10, 60}, {0, 40}, {10, 40}}},
        // With word wrap the space that ends a line does not start the next.
        {"wrap flag", "AB AB", 25, 1, true, 0, 0, {{0, 60}, {10, 60}, {0, 40}, {10, 40}}},
        // A tab moves the pen by four spaces' advance: 40.
        {"tab", "A\tB", 200, 0, false, 0, 0, {{0, 60}, {50, 60}}},
        {"kerning", "AV", 200, 0, false, 0, 0, {{0, 60}, {8, 60}}},
        // A pair keyed by a code above 255 is not the pair of its low byte.
        {"no stray kerning", "AB", 200, 0, false, 0, 0, {{0, 60}, {10, 60}}},
        {"bar", "A|B", 200, 0, false, 0, 0, {{0, 60}, {10, 60}, {20, 60}}},
        {"escape", "A|NB", 200, 0, false, 0, 0, {{0, 60}, {0, 40}}},
        {"empty line", "AB\n\nCD", 200, 0, false, 0, 0, {{0, 60}, {10, 60}, {0, 20}, {10, 20}}},
        {"crlf", "A\r\nB\rC", 200, 0, false, 0, 0, {{0, 60}, {0, 40}, {0, 20}}},
        {"leading break", "\nAB", 200, 0, false, 0, 0, {{0, 60}, {10, 60}}},
        {"missing glyph", "Z", 200, 0, false, 0, 0, {{0, 60}}},
        // One line of 16 texels rounds to one line of 20: the block sits 40 lower (bottom) or 20 (centre).
        {"bottom", "AB", 200, 0, false, 0, 1, {{0, 20}, {10, 20}}},
        {"middle", "AB", 200, 0, false, 0, 2, {{0, 40}, {10, 40}}},
        {"only spaces", "   ", 200, 0, false, 0, 0, {}},
        {"empty", "", 200, 0, false, 0, 0, {}},
    };
    for (const LayoutCase& c : cases)
    {
        mParams.mRegionWidth = c.mRegionWidth;
        mParams.mOverflowMode = c.mOverflow;
        mParams.mWordWrap = c.mWordWrap;
        mParams.mHAlign = c.mHAlign;
        mParams.mVAlign = c.mVAlign;
        const std::vector<Vector2> corners = Corners(c.mText);
        ASSERT_EQ(corners.size(), c.mCorners.size()) << c.mName;
        for (size_t i = 0; i < corners.size(); ++i)
        {
            EXPECT_NEAR(corners[i].x, c.mCorners[i].x, 1e-4f) << c.mName << " glyph " << i;
            EXPECT_NEAR(corners[i].y, c.mCorners[i].y, 1e-4f) << c.mName << " glyph " << i;
        }
    }
}

TEST_F(TextLayoutTest, AGlyphQuadCarriesItsTextureRectangleAndColour)
{
    mParams.mColour = PackedColour(1, 2, 3, 4);
    uint32_t vertices = 0;
    Corners("B", &vertices);
    ASSERT_EQ(vertices, 6u);
    // B sits at x 22 of a 128 texel texture: u from 22.5 to 32.5, v from 1 - 16.5 to 1 - 0.5.
    const GlyphVertex& bottomLeft = mVertices[0];
    const GlyphVertex& topRight = mVertices[4];
    EXPECT_FLOAT_EQ(bottomLeft.u, 22.5f / 128);
    EXPECT_FLOAT_EQ(bottomLeft.v, 1 - 16.5f / 128);
    EXPECT_FLOAT_EQ(topRight.u, 32.5f / 128);
    EXPECT_FLOAT_EQ(topRight.v, 1 - 0.5f / 128);
    EXPECT_FLOAT_EQ(bottomLeft.y, 60 - 16);
    EXPECT_FLOAT_EQ(topRight.x, 10);
    EXPECT_EQ(bottomLeft.colour, PackedColour(1, 2, 3, 4));
    EXPECT_EQ(bottomLeft.mask[3], 1.0f);
}

TEST_F(TextLayoutTest, MeasuringGivesTheBoxFromTheOrigin)
{
    // An empty text: no width with left alignment, the base line's depth.
    AABB box = MeasureText(mFont, "", 0, mParams);
    EXPECT_EQ(box.min, (Vector3{0, -16, 0}));
    EXPECT_EQ(box.max, (Vector3{0, 0, 0}));
    mParams.mHAlign = TEXT_HALIGN_RIGHT;
    mParams.mRegionWidth = 100;
    EXPECT_EQ(MeasureText(mFont, "", 0, mParams).max.x, 100);
    mParams.mHAlign = TEXT_HALIGN_LEFT;
    // Two lines: the second's glyphs reach down to -20 - 16.
    box = MeasureText(mFont, "AB\nC", 4, mParams);
    EXPECT_EQ(box.min, (Vector3{0, -36, 0}));
    EXPECT_EQ(box.max, (Vector3{20, 0, 0}));
}

TEST_F(TextLayoutTest, TheCaretFollowsTheCharactersBelowItsLimit)
{
    struct CaretCase
    {
        const char* mText;
        uint32_t mLimit;
        Vector3 mCaret; // the pen after the last character below the limit
    };
    const CaretCase cases[] = {
        {"AB", 1, {10, 0, 0}},    {"AB", 2, {20, 0, 0}},     {"AB", 9, {20, 0, 0}},
        {"AB\nC", 3, {0, 20, 0}}, {"AB\nC", 4, {10, 20, 0}}, {"", 5, {0, 0, 0}},
    };
    for (const CaretCase& c : cases)
    {
        const std::string text = c.mText;
        const TextLayoutResult r = LayoutTextBlock(mFont, text.data(), text.size(), mParams, c.mLimit, nullptr);
        EXPECT_EQ(r.mCaret, c.mCaret) << c.mText << " limit " << c.mLimit;
        EXPECT_EQ(r.mNumVertices, 0u);
    }
}

TEST_F(TextLayoutTest, ATextEndsAtItsFirstNulAndAnUnboundedRegionHangsItFromTheOrigin)
{
    EXPECT_EQ(Corners(std::string("AB\0CD", 5)).size(), 2u);
    mParams.mRegionHeight = FLT_MAX;
    mParams.mVAlign = TEXT_VALIGN_BOTTOM;
    const std::vector<Vector2> corners = Corners("A\nB");
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_EQ(corners[0].y, 0);
    EXPECT_EQ(corners[1].y, -20);
}

TEST_F(TextLayoutTest, ATextTooLongForTheArraysIsCutToWhatTheyHold)
{
    mParams.mRegionWidth = FLT_MAX;
    const std::string text(MAX_NUM_CHARS + 500, 'A');
    uint32_t vertices = 0;
    Corners(text, &vertices);
    EXPECT_EQ(vertices, (MAX_NUM_CHARS - 1) * 6);
}

TEST(BitmapFontTable, RowsOfTheSameKeyReplaceEarlierOnesAndModesFollowPackingAndOutline)
{
    struct ModeCase
    {
        const char* mInfo;
        const char* mPacked;
        uint32_t mMode;
    };
    for (const ModeCase& c : {ModeCase{"<info outline=\"2\"/>", "1", 2}, ModeCase{"<info outline=\"0\"/>", "1", 1},
                              ModeCase{"<info outline=\"2\"/>", "0", 0}, ModeCase{"", "3", 1}})
    {
        std::string xml = std::string("<font>") + c.mInfo +
                          "<common lineHeight=\"20\" base=\"16\" scaleW=\"64\" scaleH=\"64\" packed=\"" + c.mPacked +
                          "\"/><pages/><chars>" + Char(65, 1) + Char(66, 2) + Char(65, 30) +
                          "</chars><kernings><kerning first=\"200\" second=\"65\" amount=\"1\"/>"
                          "<kerning first=\"200\" second=\"65\" amount=\"3\"/></kernings></font>";
        BitmapFont font;
        ASSERT_TRUE(font.ParseTable(xml.data())) << c.mInfo;
        EXPECT_EQ(font.GetMode(), c.mMode) << c.mInfo << c.mPacked;
        ASSERT_NE(font.FindGlyph(65), nullptr);
        EXPECT_EQ(font.FindGlyph(65)->x, 30);
        EXPECT_EQ(font.NumGlyphs(), 2u);
        float amount = 0;
        // Kerning keys are the full codes: 200 is 200, not a signed byte.
        ASSERT_TRUE(font.FindKerning(200, 65, amount));
        EXPECT_EQ(amount, 3);
        EXPECT_FALSE(font.FindKerning(static_cast<uint32_t>(-56), 65, amount));
    }
}

TEST(BitmapFontTable, ATableMissingARequiredPartOrMalformedIsRefused)
{
    const char* tables[] = {
        "<font><common lineHeight=\"20\" base=\"16\" scaleW=\"64\" scaleH=\"64\" packed=\"0\"/><chars/></font>",
        "<font><common lineHeight=\"20\" base=\"16\" scaleW=\"64\" packed=\"0\"/><pages/><chars/></font>",
        "<font><pages/><chars/></font>",
        "<notafont/>",
        "<font><common lineHeight=\"20\"",
    };
    for (const char* table : tables)
    {
        std::string xml = table;
        BitmapFont font;
        EXPECT_FALSE(font.ParseTable(xml.data())) << table;
    }
}

TEST(GlyphTexture, UVsShiftHalfATexelAndMasksPickTheGlyphsChannel)
{
    Glyph g;
    g.width = 8;
    g.height = 16;
    const GlyphRect r = GlyphUVs(g, 256, 256);
    EXPECT_FLOAT_EQ(r.u1, 0.5f / 256);
    EXPECT_FLOAT_EQ(r.u2, 8.5f / 256);
    EXPECT_FLOAT_EQ(r.v1, 1 - 16.5f / 256);
    EXPECT_FLOAT_EQ(r.v2, 1 - 0.5f / 256);
    const std::pair<uint16_t, Vector4> masks[] = {{1, {0, 0, 1, 0}}, {2, {0, 1, 0, 0}},  {4, {1, 0, 0, 0}},
                                                  {8, {0, 0, 0, 1}}, {15, {1, 1, 1, 1}}, {3, {1, 1, 1, 1}}};
    for (const auto& [chnl, expected] : masks)
    {
        float m[4];
        GlyphChannelMask(chnl, m);
        EXPECT_EQ((Vector4{m[0], m[1], m[2], m[3]}), expected) << chnl;
    }
}
} // namespace
