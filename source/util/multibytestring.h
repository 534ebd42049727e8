#pragma once

#include <cstddef>
#include <cstdint>

namespace Util
{
// The code point of the UTF-8 sequence at cursor (a zero-terminated text);
// advances cursor past it. A malformed, overlong, surrogate or truncated
// sequence gives U+FFFD and advances past its bad bytes (at least one, never
// past the terminator), so text from outside never stops the program.
uint32_t DecodeUtf8Char(const char*& cursor);

// Converts a zero-terminated UTF-8 text to UTF-16 in destination, which holds
// limit units, terminator included; malformed sequences become U+FFFD and code
// points above U+FFFF a surrogate pair. Stops early, never splitting a pair,
// when destination is full; the result is always terminated (for limit > 0).
// Answers the number of units written before the terminator.
size_t Utf8ToWide(char16_t* destination, const char* source, size_t limit);
} // namespace Util
