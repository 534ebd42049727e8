#pragma once

// Turns the window's read-back (RGBA, rows bottom-up) into a stream frame
// (BGRA with alpha 255, rows bottom-up). Sizes that match, or a window at
// most 8 wider and 4 taller than the stream, are copied unscaled from the
// centre; anything else is stretched over the whole frame: bilinear with
// smooth scaling, nearest without. A window smaller than the stream is
// always stretched, so a copy never reads past the window's rows.

#include <cstdint>

enum class FrameScaling
{
    Copy,
    Nearest,
    Linear,
};

FrameScaling ChooseFrameScaling(uint32_t windowWidth, uint32_t windowHeight, uint32_t streamWidth,
                                uint32_t streamHeight, bool smooth);

void ScaleFrame(const uint8_t* rgba, uint32_t windowWidth, uint32_t windowHeight, uint8_t* bgra, uint32_t streamWidth,
                uint32_t streamHeight, bool smooth);
