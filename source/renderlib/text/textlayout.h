#pragma once

// Text layout with a bitmap font: places a text's glyphs inside a region
// (alignment, line breaks, word wrap, clipping by overflow mode, kerning,
// tabs) and writes six glyph vertices per visible character. Nothing here
// allocates: a layout writes into the caller's array. The bitmap font
// renderer draws what it lays out; text nodes and debug text measure with it.

#include "renderlib/text/bitmapfont.h"
#include "renderlib/packedcolour.h"

#include "mathlib/aabb.h"
#include "mathlib/vector.h"
#include "systemlib/resourcemanager.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

// A text must be shorter than this; longer texts are cut to what fits.
constexpr uint32_t MAX_NUM_CHARS = 4352;

enum TextOverflow : uint32_t
{
    TEXT_OVERFLOW_CLIP = 0,      // a glyph that does not fit is dropped and layout goes on
    TEXT_OVERFLOW_WRAP_WORD = 1, // a word that does not fit moves to the next line
    TEXT_OVERFLOW_WRAP_CHAR = 2, // characters wrap one by one
};

enum TextHAlign : uint32_t
{
    TEXT_HALIGN_LEFT = 0,
    TEXT_HALIGN_RIGHT = 1,
    TEXT_HALIGN_CENTRE = 2,
};

enum TextVAlign : uint32_t
{
    TEXT_VALIGN_TOP = 0,
    TEXT_VALIGN_BOTTOM = 1,
    TEXT_VALIGN_CENTRE = 2,
};

// The layout request of a text.
struct TextParams
{
    ResourceHandle mFont = INVALID_RESOURCE_HANDLE;
    // Line height on screen; the glyphs scale by size / the font's lineHeight.
    float mSize = 10.0f;
    // Extra horizontal factor of glyph widths and advances.
    float mSqueeze = 1.0f;
    float mRegionWidth = FLT_MAX;
    float mRegionHeight = FLT_MAX;
    uint32_t mOverflowMode = TEXT_OVERFLOW_CLIP;
    // A space that does not fit ends the line, and whitespace separates words.
    bool mWordWrap = false;
    uint32_t mHAlign = TEXT_HALIGN_LEFT;
    uint32_t mVAlign = TEXT_VALIGN_TOP;
    PackedColour mColour{255, 255, 255, 255};
    uint32_t mReserved[2] = {0, 0};
};

// What one layout gives back.
struct TextLayoutResult
{
    // What was laid out, from the point (0, 0, 0).
    AABB mBounds;
    // The layout origin after vertical alignment.
    Vector3 mOrigin;
    // The pen after the last character whose index is below the caret
    // limit (see LayoutTextBlock).
    Vector3 mCaret;
    // Glyph vertices written.
    uint32_t mNumVertices = 0;
};

// The length a layout takes of a text of that many bytes: at most
// MAX_NUM_CHARS - 1. Layouts also end a text at its first NUL.
size_t ClampTextLength(size_t length);

// The box of the text laid out line by line from (0, 0, 0) without
// alignment; an empty text gives the box from (0, 0, 0) to (x, -size x base
// / lineHeight, 0), x being 0, half or all of the region width for left,
// centre or right alignment.
AABB MeasureText(const BitmapFont& font, const char* text, size_t length, const TextParams& params);

// Lays the text out from the origin (0, 0, 0) with alignment, the first
// line hanging from the region's top (y = region height, or 0 for a region
// of unbounded height) and later lines going down. Writes the glyphs to out (at most 6 per character; null
// measures only). The caret is recorded after every placed or skipped
// character whose index is below caretLimit (and at a line start where a
// break below it is consumed); for an empty text it is the aligned start.
TextLayoutResult LayoutTextBlock(const BitmapFont& font, const char* text, size_t length, const TextParams& params,
                                 uint32_t caretLimit, GlyphVertex* out);
