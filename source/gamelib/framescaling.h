#pragma once

// Turns the window's read-back into a stream frame, both of four bytes a
// pixel in the same order, rows bottom-up. Sizes that match, or a window at
// most 8 wider and 4 taller than the stream, are copied unscaled from the
// centre; anything else is stretched over the whole frame: bilinear with
// smooth scaling, nearest without. A window smaller than the stream is
// always stretched, so a copy never reads past the window's rows.

#include <cstddef>
#include <cstdint>

enum class FrameScaling
{
    Copy,
    Nearest,
    Linear,
};

FrameScaling ChooseFrameScaling(uint32_t windowWidth, uint32_t windowHeight, uint32_t streamWidth,
                                uint32_t streamHeight, bool smooth);

// Where a copied block starts in the window, counted from its bottom left.
void GetCopyOrigin(uint32_t windowWidth, uint32_t windowHeight, uint32_t streamWidth, uint32_t streamHeight,
                   uint32_t& x, uint32_t& y);

void ScaleFrame(const uint8_t* window, uint32_t windowWidth, uint32_t windowHeight, uint8_t* frame,
                uint32_t streamWidth, uint32_t streamHeight, bool smooth);
