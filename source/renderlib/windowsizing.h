#pragma once

// The game window keeps a 16:9 client area of at least 640 x 360 while the
// user drags its frame.

#include <cstdint>

enum class SizingEdge
{
    Width,  // a left or right edge or a corner: the width leads
    Height, // the top or bottom edge: the height leads
};

struct ClientSize
{
    int32_t mWidth;
    int32_t mHeight;
    bool operator==(const ClientSize& o) const { return mWidth == o.mWidth && mHeight == o.mHeight; }
};

// The size the window takes for a dragged size: with the width leading, a
// width below 640 becomes 640 and the height follows as width * 9 / 16; with
// the height leading, a height below 360 becomes 360 and the width follows
// as height * 16 / 9. Exact ratios, truncated, so 1280 wide stays 720 high.
inline ClientSize ApplySizingRule(SizingEdge edge, ClientSize dragged)
{
    if (edge == SizingEdge::Width)
    {
        const int32_t width = dragged.mWidth < 640 ? 640 : dragged.mWidth;
        return {width, static_cast<int32_t>(int64_t(width) * 9 / 16)};
    }
    const int32_t height = dragged.mHeight < 360 ? 360 : dragged.mHeight;
    return {static_cast<int32_t>(int64_t(height) * 16 / 9), height};
}
