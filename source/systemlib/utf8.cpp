/*
 * Converts between code points and UTF-8 one character at a time. Both directions reject
 * surrogates and values past U+10FFFF, and the decoder reports how far to advance so that a caller
 * can carry on after bad input.
 */
#include "systemlib/utf8.h"

int EncodeUtf8(uint32_t cp, char out[4])
{
    // The replacement lies below 0x10000, so it comes out as the three bytes EF BF BD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacementCharacter;
    if (cp < 0x80)
    {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800)
    {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000)
    {
        // U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t DecodeUtf8(const char* text, size_t length, uint32_t& codePoint, bool& valid)
{
    codePoint = kReplacementCharacter;
    valid = false;
    if (length == 0)
        return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    uint32_t cp;
    size_t extra;
    // The smallest value that needs this sequence length; anything lower is overlong, such as C0
    // 80 for zero.
    uint32_t minimum;
    if (c < 0x80)
    {
        codePoint = c;
        valid = true;
        return 1;
    }
    if ((c & 0xE0) == 0xC0)
        cp = c & 0x1F, extra = 1, minimum = 0x80;
    else if ((c & 0xF0) == 0xE0)
        cp = c & 0x0F, extra = 2, minimum = 0x800;
    else if ((c & 0xF8) == 0xF0)
        cp = c & 0x07, extra = 3, minimum = 0x10000;
    else
        return 1;
    for (size_t k = 1; k <= extra; ++k)
    {
        if (k >= length)
            return k;
        const unsigned char cc = static_cast<unsigned char>(text[k]);
        // The offending byte isn't consumed: E2 82 41 returns 2, and the next call reads 41 as
        // 'A'.
        if ((cc & 0xC0) != 0x80)
            return k;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Here the sequence is well formed but its value is not allowed, so all its bytes are skipped
    // together.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return extra + 1;
    codePoint = cp;
    valid = true;
    return extra + 1;
}
