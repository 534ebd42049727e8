#include "renderlib/text/textlayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
bool IsWhitespace(uint32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum WordEnd
{
    WORD_END,    // the word is placed; whitespace, a break or the limit follows
    WORD_MISFIT, // a character did not fit: the line ends before it
    WORD_BREAK,  // the escape "|N" inside the word: consumed, and the line ends there
};

struct LayoutState
{
    const BitmapFont* mFont = nullptr;
    const TextParams* mParams = nullptr;
    const unsigned char* mText = nullptr;
    uint32_t mLength = 0;
    uint32_t mPos = 0;
    uint32_t mCaretLimit = 0;
    AABB mBounds = AABB::Empty();
    Vector3 mOrigin;
    Vector3 mPen;
    Vector3 mCaret;
    uint32_t mPrevious = 0;
    bool mEmit = false;
    GlyphVertex* mCursor = nullptr;
    GlyphVertex* mEnd = nullptr;
    float mScale = 0.0f;
    // Where the current line began, and how many words it holds.
    float mLineStartX = 0.0f;
    uint32_t mWordsInLine = 0;

    // The scaled distance from a line's top to its base line.
    float BaseHeight() const
    {
        return mFont->GetLineHeight() ? mParams->mSize * mFont->GetBase() / mFont->GetLineHeight() : 0.0f;
    }
    void RecordCaret(uint32_t index)
    {
        if (index < mCaretLimit)
            mCaret = mPen;
    }
    // A copy that lays out without emitting, for trial layouts.
    LayoutState Trial() const
    {
        LayoutState copy = *this;
        copy.mEmit = false;
        copy.mBounds = AABB::Empty();
        copy.mCaretLimit = 0;
        return copy;
    }
};

// Places one character; false when it cannot be placed (codes 0, 10, 13,
// or a glyph that does not fit outside overflow mode 0).
bool AddGlyph(LayoutState& s, uint32_t code)
{
    const BitmapFont& font = *s.mFont;
    const TextParams& p = *s.mParams;
    const float scale = s.mScale;
    if (code == 0 || code == 10 || code == 13)
        return false;
    if (code == 9)
    {
        const Glyph* space = font.FindGlyph(32);
        s.mPen.x += 4.0f * (font.GetOutline() + (space ? space->xadvance : 0.0f) + font.GetSpacing()) * scale;
        return true;
    }
    const Glyph* glyph = font.FindGlyph(code);
    if (!glyph)
        glyph = font.FindGlyph(63);
    if (!glyph)
        return true;
    const float penBefore = s.mPen.x;
    float kerning = 0.0f;
    font.FindKerning(s.mPrevious, code, kerning);
    s.mPen.x += kerning * scale;

    const Vector3 topLeft =
        s.mOrigin + Vector3{s.mPen.x + glyph->xoffset * scale, -s.mPen.y - glyph->yoffset * scale, 0};
    const float w = glyph->width * scale * p.mSqueeze;
    const float h = glyph->height * scale;
    const float advance = (glyph->xadvance + font.GetSpacing()) * scale * p.mSqueeze;
    const bool fitsAcross = topLeft.x + advance - p.mRegionWidth < 0.01f;
    const bool fitsDown = s.mPen.y + h + glyph->yoffset * scale - p.mRegionHeight < 0.1f * p.mSize;
    if (!fitsAcross || !fitsDown)
    {
        s.mPen.x = penBefore;
        return p.mOverflowMode == TEXT_OVERFLOW_CLIP;
    }
    const Vector3 topRight = topLeft + Vector3{w, 0, 0};
    const Vector3 bottomLeft = topLeft - Vector3{0, h, 0};
    const Vector3 bottomRight = topRight - Vector3{0, h, 0};
    s.mBounds.Extend(topLeft);
    s.mBounds.Extend(bottomRight);
    s.mBounds.Extend({topLeft.x + advance, s.mOrigin.y - s.mPen.y - s.BaseHeight(), 0});
    // A glyph without area (a space) covers no pixel: it writes no vertex.
    if (s.mEmit && s.mCursor && s.mEnd - s.mCursor >= 6 && w > 0.0f && h > 0.0f)
    {
        float mask[4];
        GlyphChannelMask(glyph->chnl, mask);
        EmitGlyphQuad(bottomLeft, topLeft, topRight, bottomRight, GlyphUVs(*glyph, font.GetScaleW(), font.GetScaleH()),
                      p.mColour, mask, s.mCursor);
    }
    s.mPen.x += (glyph->xadvance + font.GetSpacing() + font.GetOutline()) * scale * p.mSqueeze;
    return true;
}

WordEnd PlaceWord(LayoutState& s, uint32_t limit)
{
    while (s.mPos < limit)
    {
        const uint32_t c = s.mText[s.mPos];
        if (c == 0 || IsWhitespace(c))
            return WORD_END;
        if (c == '|' && s.mPos + 1 < s.mLength && s.mText[s.mPos + 1] == 'N')
        {
            // The escape stands for a line feed, which no line can place:
            // it ends the line, and the text goes on after it on the next.
            s.RecordCaret(s.mPos);
            s.RecordCaret(s.mPos + 1);
            s.mPos += 2;
            s.mPrevious = 0;
            return WORD_BREAK;
        }
        if (!AddGlyph(s, c))
            return WORD_MISFIT;
        s.mPrevious = c;
        s.RecordCaret(s.mPos);
        ++s.mPos;
    }
    return WORD_END;
}

WordEnd LayoutWord(LayoutState& s, uint32_t limit)
{
    // Mode 1 tries the word first; a word that does not fit moves to the
    // next line, unless it starts the line (then it wraps as in mode 2).
    if (s.mParams->mOverflowMode == TEXT_OVERFLOW_WRAP_WORD && s.mPen.x != s.mLineStartX)
    {
        LayoutState trial = s.Trial();
        if (PlaceWord(trial, limit) == WORD_MISFIT)
            return WORD_MISFIT;
    }
    return PlaceWord(s, limit);
}

// Whether a line break starts at the current character, and its length.
bool BreakAt(const LayoutState& s, uint32_t& length)
{
    const uint32_t c = s.mText[s.mPos];
    length = 1;
    if (c == '\r')
    {
        if (s.mPos + 1 < s.mLength && s.mText[s.mPos + 1] == '\n')
            length = 2;
        return true;
    }
    if (c == '\n')
        return true;
    return s.mParams->mWordWrap && s.mPos != 0 && (c == ' ' || c == '\t' || c == '\v' || c == '\f');
}

// One line; whether it consumed anything.
bool LayoutLine(LayoutState& s, uint32_t limit)
{
    const uint32_t start = s.mPos;
    s.mWordsInLine = 0;
    s.mLineStartX = s.mPen.x;
    while (s.mPos < limit)
    {
        uint32_t breakLength = 0;
        if (BreakAt(s, breakLength))
        {
            // A break after a word ends the line and stays for the next one;
            // a break before any word is consumed here.
            if (s.mWordsInLine > 0)
                break;
            s.RecordCaret(s.mPos);
            s.mPos = std::min(s.mPos + breakLength, limit);
            s.mPrevious = 0;
            if (s.mPos >= limit)
                break;
        }
        if (LayoutWord(s, limit) != WORD_END)
            break;
        ++s.mWordsInLine;
        bool lineEnds = false;
        while (s.mPos < limit && IsWhitespace(s.mText[s.mPos]))
        {
            const uint32_t c = s.mText[s.mPos];
            if (AddGlyph(s, c))
            {
                s.mPrevious = c;
                s.RecordCaret(s.mPos);
                ++s.mPos;
                continue;
            }
            // A refused line feed or carriage return, or with word wrap a
            // refused space, is the break that ends this line.
            if (c == '\n' || c == '\r' || (s.mParams->mWordWrap && s.mPos != 0))
            {
                lineEnds = true;
                break;
            }
            s.RecordCaret(s.mPos);
            ++s.mPos;
        }
        if (lineEnds)
            break;
    }
    return s.mPos > start;
}

// The pen x a line starts at for the horizontal alignment.
float AlignLine(const LayoutState& s, uint32_t limit)
{
    const TextParams& p = *s.mParams;
    if (p.mHAlign != TEXT_HALIGN_RIGHT && p.mHAlign != TEXT_HALIGN_CENTRE)
        return 0.0f;
    float width = 0.0f;
    if (s.mPos < limit)
    {
        LayoutState trial = s.Trial();
        trial.mPen.x = 0.0f;
        LayoutLine(trial, limit);
        if (!trial.mBounds.IsEmpty())
            width = trial.mBounds.max.x - trial.mBounds.min.x;
    }
    return p.mHAlign == TEXT_HALIGN_RIGHT ? p.mRegionWidth - width : (p.mRegionWidth - width) * 0.5f;
}

LayoutState MakeState(const BitmapFont& font, const char* text, size_t length, const TextParams& params)
{
    LayoutState s;
    s.mFont = &font;
    s.mParams = &params;
    s.mText = reinterpret_cast<const unsigned char*>(text ? text : "");
    // A text ends at its first NUL, as the strings it comes from do.
    const void* end = text ? memchr(text, 0, length) : nullptr;
    if (end)
        length = static_cast<size_t>(static_cast<const char*>(end) - text);
    s.mLength = text ? static_cast<uint32_t>(ClampTextLength(length)) : 0;
    s.mScale = font.GetLineHeight() ? params.mSize / font.GetLineHeight() : 0.0f;
    s.mBounds = AABB({0, 0, 0}, {0, 0, 0});
    return s;
}
} // namespace

size_t ClampTextLength(size_t length)
{
    return std::min<size_t>(length, MAX_NUM_CHARS - 1);
}

AABB MeasureText(const BitmapFont& font, const char* text, size_t length, const TextParams& params)
{
    LayoutState s = MakeState(font, text, length, params);
    if (s.mLength == 0)
    {
        const float x = params.mHAlign == TEXT_HALIGN_RIGHT    ? params.mRegionWidth
                        : params.mHAlign == TEXT_HALIGN_CENTRE ? params.mRegionWidth * 0.5f
                                                               : 0.0f;
        s.mBounds.Extend({x, -s.BaseHeight(), 0});
        return s.mBounds;
    }
    while (s.mPos < s.mLength)
    {
        s.mPen.x = 0.0f;
        if (!LayoutLine(s, s.mLength))
            break;
        s.mPen.y += params.mSize;
    }
    if (params.mWordWrap)
        s.mBounds.Extend({0, -s.mPen.y - s.BaseHeight(), 0});
    return s.mBounds;
}

TextLayoutResult LayoutTextBlock(const BitmapFont& font, const char* text, size_t length, const TextParams& params,
                                 uint32_t caretLimit, GlyphVertex* out)
{
    LayoutState s = MakeState(font, text, length, params);
    const uint32_t limit = s.mLength;
    s.mCaretLimit = std::min(caretLimit, s.mLength + 1);
    s.mEmit = out != nullptr;
    s.mCursor = out;
    s.mEnd = out ? out + size_t(MAX_NUM_CHARS) * 6 : nullptr;
    // The first line hangs from the region's top. A region without a height
    // (FLT_MAX) has no top: its text hangs from the origin instead of from
    // the edge of the float range, where nothing could be seen.
    const bool unbounded = params.mRegionHeight >= FLT_MAX;
    s.mOrigin = {0, unbounded ? 0.0f : params.mRegionHeight, 0};
    if (!unbounded && (params.mVAlign == TEXT_VALIGN_BOTTOM || params.mVAlign == TEXT_VALIGN_CENTRE))
    {
        const AABB block = MeasureText(font, text, s.mLength, params);
        const float lines = params.mSize > 0.0f ? std::floor((block.max.y - block.min.y) / params.mSize + 0.5f) : 0.0f;
        const float spare = params.mRegionHeight - lines * params.mSize;
        s.mOrigin.y -= params.mVAlign == TEXT_VALIGN_BOTTOM ? spare : spare * 0.5f;
    }
    if (limit == 0)
    {
        s.mPen.x = AlignLine(s, limit);
        s.mCaret = s.mPen;
        s.mPen.y += params.mSize;
    }
    else
    {
        while (s.mPos < limit)
        {
            s.mPen.x = AlignLine(s, limit);
            if (!LayoutLine(s, limit))
                break;
            s.mPen.y += params.mSize;
        }
    }
    TextLayoutResult result;
    result.mBounds = s.mBounds;
    result.mOrigin = s.mOrigin;
    result.mCaret = s.mCaret;
    result.mNumVertices = out ? static_cast<uint32_t>(s.mCursor - out) : 0;
    return result;
}
