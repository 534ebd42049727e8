#pragma once

#include <cstdint>
#include <string>

// The compressed text envelope: a 16-byte header {version 1, header size 16,
// plain length, compressed length} (unsigned 32-bit little-endian), then the
// text compressed by zlib at level 9, the whole written out in base64.

constexpr uint32_t kEnvelopeVersion = 1;
constexpr uint32_t kEnvelopeHeaderSize = 16;
// Longest plain text an envelope may carry (either way). A header claiming
// more is refused before anything is allocated for it.
constexpr uint32_t kEnvelopeMaxPlainLength = 256u * 1024 * 1024;

// Room reserved for the compressed data of a text of n bytes: the float n x 1.1
// rounded up, plus 12.
uint32_t EnvelopeCompressRoom(uint32_t n);

// The envelope of a zero-terminated text (null counts as empty). False, with
// out cleared, when the text is too long or the compressor fails; logged.
bool ZipAndEncodeString(const char* text, std::string& out);
// The same, answering the envelope text, or an empty text on failure (a
// valid envelope is never empty).
std::string ZipAndEncodeString(const char* text);

// The plain text of an envelope, up to its first zero byte. False, with out
// cleared, when the envelope is short, its lengths do not fit, or its data do
// not inflate to exactly the stated length; logged.
bool DecodeAndUnzipString(const std::string& envelope, std::string& out);
// The same, answering the plain text, or an empty text on failure.
std::string DecodeAndUnzipString(const std::string& envelope);
