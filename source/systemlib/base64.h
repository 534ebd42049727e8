#pragma once

#include <cstddef>
#include <string>

// Standard base64 (A-Z, a-z, 0-9, "+", "/"), "=" padding, no line breaks.

// Three bytes to four characters; the last group is padded to four with "=".
std::string Base64Encode(const void* bytes, size_t length);

// Decodes up to the end, the first "=" or the first character outside the
// alphabet, whichever comes first. Each full group of four gives three bytes;
// a final group of two or three characters gives one or two bytes (a lone
// final character gives nothing).
std::string Base64Decode(const std::string& text);
std::string Base64Decode(const char* text);

// Application shutdown. The alphabet is a constant table, so there is
// nothing to release; kept so shutdown calls it where the sequence says.
void Base64Shutdown();
