/*
 * Decodes typed UTF-8 text into WM_CHAR messages, one per printable code point, and reports
 * whether all of it was valid.
 */
#include "renderlib/windowtext.h"

#include "systemlib/utf8.h"

bool AppendTextMessages(const char* text, size_t length, std::vector<Message>& out)
{
    bool allValid = true;
    for (size_t at = 0; at < length;)
    {
        uint32_t codePoint = 0;
        bool valid = false;
        at += DecodeUtf8(text + at, length - at, codePoint, valid);
        if (!valid)
        {
            allValid = false;
            continue;
        }
        // 0x7F is DEL and 0x80 to 0x9F are the C1 controls; 0xA0 is kept.
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
        if (!control)
            out.push_back({WM_CHAR, codePoint, 1});
    }
    return allValid;
}
