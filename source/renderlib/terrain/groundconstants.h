#pragma once

// The names of the ground's own shader constants, as the effects in
// tools/shaders declare them; the renderers push them by the names' hashes.

#include "systemlib/hashedstring.h"

#include <cstdint>

namespace groundconstants
{
inline uint32_t OverlayWeights()
{
    static const uint32_t h = StringHash("groundoverlayweights");
    return h;
}
inline uint32_t NoiseScale()
{
    static const uint32_t h = StringHash("groundnoisescale");
    return h;
}
inline uint32_t WaterfallScroll1()
{
    static const uint32_t h = StringHash("waterfallscroll1");
    return h;
}
inline uint32_t WaterfallScroll2()
{
    static const uint32_t h = StringHash("waterfallscroll2");
    return h;
}
inline uint32_t InteriorRepeat()
{
    static const uint32_t h = StringHash("interiorrepeat");
    return h;
}
inline uint32_t MatrixPVW()
{
    static const uint32_t h = StringHash("matrixpvw");
    return h;
}
// The tints as four floats, 0 to 1.
inline void ToFloats(uint8_t r, uint8_t g, uint8_t b, uint8_t a, float out[4])
{
    out[0] = r / 255.0f;
    out[1] = g / 255.0f;
    out[2] = b / 255.0f;
    out[3] = a / 255.0f;
}
} // namespace groundconstants
