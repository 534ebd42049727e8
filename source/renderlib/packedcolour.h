#pragma once

#include <cstdint>

// A colour as four bytes R, G, B, A.
struct PackedColour
{
    uint8_t r = 0, g = 0, b = 0, a = 255;

    PackedColour() = default;
    constexpr PackedColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : r(red), g(green), b(blue), a(alpha)
    {
    }
    // Each channel times 255, clamped to 0..255 and truncated.
    static PackedColour FromFloats(float red, float green, float blue, float alpha);

    bool operator==(const PackedColour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const PackedColour& o) const { return !(*this == o); }
};

inline PackedColour PackedColour::FromFloats(float red, float green, float blue, float alpha)
{
    auto channel = [](float v) -> uint8_t {
        const float scaled = v * 255.0f;
        // NaN fails both tests and reads as 0.
        if (!(scaled > 0.0f))
            return 0;
        if (scaled >= 255.0f)
            return 255;
        return static_cast<uint8_t>(scaled);
    };
    return PackedColour(channel(red), channel(green), channel(blue), channel(alpha));
}
