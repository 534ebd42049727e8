#include "systemlib/envelope.h"

#include "systemlib/base64.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>
#include <zlib.h>

static_assert(std::endian::native == std::endian::little, "the envelope header is stored in native order");

namespace
{
// zlib documents deflate's compression ratio as at most 1032:1, so a header
// whose plain length exceeds that is a lie; refusing it keeps a few bytes of
// bad input from asking for a huge block.
constexpr uint64_t kMaxInflateRatio = 1032;

uint32_t ReadU32(const std::string& bytes, size_t offset)
{
    uint32_t value;
    memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

void WriteU32(unsigned char* at, uint32_t value)
{
    memcpy(at, &value, sizeof(value));
}
} // namespace

uint32_t EnvelopeCompressRoom(uint32_t n)
{
    const float scaled = static_cast<float>(n) * 1.1f;
    return static_cast<uint32_t>(std::ceil(scaled) + 12.0f);
}

bool ZipAndEncodeString(const char* text, std::string& out)
{
    out.clear();
    const size_t length = text ? strlen(text) : 0;
    if (length > kEnvelopeMaxPlainLength)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "ZipAndEncodeString: text of %zu bytes is too long", length);
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(length);
    // The reserved room is enough for any text zlib can meet, but the
    // compressor's own bound is taken when it is larger so no text can fail
    // for want of room.
    uLongf room = std::max<uLongf>(EnvelopeCompressRoom(n), compressBound(n));
    std::vector<unsigned char> block(kEnvelopeHeaderSize + room);
    const int result =
        compress2(block.data() + kEnvelopeHeaderSize, &room, reinterpret_cast<const Bytef*>(text ? text : ""), n, 9);
    if (result != Z_OK)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "ZipAndEncodeString: compression failed (%d)", result);
        return false;
    }
    WriteU32(block.data() + 0, kEnvelopeVersion);
    WriteU32(block.data() + 4, kEnvelopeHeaderSize);
    WriteU32(block.data() + 8, n);
    WriteU32(block.data() + 12, static_cast<uint32_t>(room));
    out = Base64Encode(block.data(), kEnvelopeHeaderSize + room);
    return true;
}

std::string ZipAndEncodeString(const char* text)
{
    std::string out;
    ZipAndEncodeString(text, out);
    return out;
}

bool DecodeAndUnzipString(const std::string& envelope, std::string& out)
{
    out.clear();
    const std::string bytes = Base64Decode(envelope);
    if (bytes.size() < kEnvelopeHeaderSize)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "DecodeAndUnzipString: envelope of %zu bytes has no header", bytes.size());
        return false;
    }
    // The version and header-size fields are not examined: every stored
    // envelope carries 1 and 16, and readers never looked at them.
    const uint32_t plainLength = ReadU32(bytes, 8);
    const uint32_t compressedLength = ReadU32(bytes, 12);
    if (compressedLength > bytes.size() - kEnvelopeHeaderSize || plainLength > kEnvelopeMaxPlainLength ||
        plainLength > compressedLength * kMaxInflateRatio)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL,
                   "DecodeAndUnzipString: bad lengths (plain %u, compressed %u, %zu bytes after the header)",
                   plainLength, compressedLength, bytes.size() - kEnvelopeHeaderSize);
        return false;
    }
    std::string plain(plainLength, '\0');
    // zlib wants a real buffer even for an empty result.
    unsigned char empty = 0;
    Bytef* dest = plainLength ? reinterpret_cast<Bytef*>(plain.data()) : &empty;
    uLongf destLength = plainLength;
    const int result = uncompress(dest, &destLength, reinterpret_cast<const Bytef*>(bytes.data() + kEnvelopeHeaderSize),
                                  compressedLength);
    if (result != Z_OK || destLength != plainLength)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "DecodeAndUnzipString: data do not inflate to %u bytes (%d)", plainLength,
                   result);
        return false;
    }
    plain.resize(strnlen(plain.data(), plain.size()));
    out = std::move(plain);
    return true;
}

std::string DecodeAndUnzipString(const std::string& envelope)
{
    std::string out;
    DecodeAndUnzipString(envelope, out);
    return out;
}
