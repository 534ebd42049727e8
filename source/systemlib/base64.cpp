/*
 * Converts between raw bytes and base64 text. Encoding indexes kAlphabet directly, while decoding
 * uses the inverse table that MakeDecodeTable builds from it at compile time, so the two
 * directions cannot disagree. Both public decoders hand a pointer and a length to the one Decode
 * loop. No mutable state is kept, so calls need no order.
 */
#include "systemlib/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable()
{
    std::array<uint8_t, 256> table{};
    // Zero is the value of "A", so unused entries need a marker outside 0 to 63.
    for (auto& entry : table)
        entry = kNotInAlphabet;
    for (uint8_t i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

std::string Decode(const char* text, size_t length)
{
    std::string out;
    out.reserve(length / 4 * 3 + 3);
    uint32_t group = 0;
    int count = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const uint8_t value = kDecode[static_cast<uint8_t>(text[i])];
        if (value == kNotInAlphabet) // "=" is outside the alphabet too
            break;
        group = (group << 6) | value;
        if (++count == 4)
        {
            // The cast keeps the low 8 bits, which splits the 24-bit group: "TWFu" gives 19, 22,
            // 5, 46, that is 0x4D616E, or "Man".
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>(group >> 8));
            out.push_back(static_cast<char>(group));
            group = 0;
            count = 0;
        }
    }
    // Two characters carry 12 bits, of which the low 4 are filler: "TQ" gives 1232, and 1232 >> 4
    // is 77, "M". Three carry 18 bits with 2 of filler.
    if (count == 2)
        out.push_back(static_cast<char>(group >> 4));
    else if (count == 3)
    {
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>(group >> 2));
    }
    return out;
}
} // namespace

std::string Base64Encode(const void* bytes, size_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        const uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out.push_back(kAlphabet[group >> 18]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    const size_t rest = length - i;
    if (rest > 0)
    {
        // Absent bytes count as zero bits, so the single byte "M" becomes "TQ==".
        const uint32_t group = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
        out.push_back(kAlphabet[group >> 18]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string Base64Decode(const std::string& text)
{
    return Decode(text.data(), text.size());
}

std::string Base64Decode(const char* text)
{
    return text ? Decode(text, strlen(text)) : std::string();
}

void Base64Shutdown() {}
