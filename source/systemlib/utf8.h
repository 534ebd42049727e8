#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Writes the UTF-8 form of a code point (surrogates and values past U+10FFFF
// as U+FFFD); returns the bytes written (1 to 4).
int EncodeUtf8(uint32_t codePoint, char out[4]);

// Reads one code point from text[0..length). Returns the bytes consumed (at
// least 1 when length > 0) and sets valid to false, with codePoint U+FFFD,
// for a malformed, overlong, surrogate or truncated sequence.
size_t DecodeUtf8(const char* text, size_t length, uint32_t& codePoint, bool& valid);
