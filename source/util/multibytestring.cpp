#include "util/multibytestring.h"

#include "systemlib/utf8.h"

namespace Util
{
uint32_t DecodeUtf8Char(const char*& cursor)
{
    // At most 4 bytes are looked at, and the decoder stops at the first byte
    // that is not a continuation byte, so a terminator inside a truncated
    // sequence is never read past.
    uint32_t codePoint;
    bool valid;
    cursor += DecodeUtf8(cursor, 4, codePoint, valid);
    return codePoint;
}

size_t Utf8ToWide(char16_t* destination, const char* source, size_t limit)
{
    if (limit == 0 || !destination)
        return 0;
    size_t written = 0;
    const char* cursor = source ? source : "";
    while (*cursor)
    {
        const char* next = cursor;
        uint32_t codePoint = DecodeUtf8Char(next);
        const size_t units = codePoint > 0xFFFF ? 2 : 1;
        if (written + units >= limit) // keep one unit for the terminator
            break;
        if (units == 2)
        {
            codePoint -= 0x10000;
            destination[written++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
            destination[written++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        }
        else
            destination[written++] = static_cast<char16_t>(codePoint);
        cursor = next;
    }
    destination[written] = u'\0';
    return written;
}
} // namespace Util
