/*
 * Fits a window image into a stream frame of another size. ScaleFrame asks ChooseFrameScaling for
 * the method, then either copies a centred block placed by GetCopyOrigin or resamples the whole
 * window. Both resampling paths work through the frame in strips of columns, so that the
 * horizontal lookup is computed once per strip and reused by each row.
 */
#include "gamelib/framescaling.h"

#include <algorithm>
#include <cstring>

namespace
{
// Sizes the lookup arrays on the stack: the bilinear path holds three of 512 entries, 6 KB
// together.
constexpr uint32_t kColumnBlock = 512;
} // namespace

FrameScaling ChooseFrameScaling(uint32_t windowWidth, uint32_t windowHeight, uint32_t streamWidth,
                                uint32_t streamHeight, bool smooth)
{
    // The two >= tests must come first: the sizes are unsigned, and a smaller window would wrap
    // the differences to huge values. For a 1280x720 stream, a 1288x724 window is still copied and
    // a 1289x724 one is stretched.
    const bool near = windowWidth >= streamWidth && windowHeight >= streamHeight && windowWidth - streamWidth <= 8 &&
                      windowHeight - streamHeight <= 4;
    if (near)
        return FrameScaling::Copy;
    return smooth ? FrameScaling::Linear : FrameScaling::Nearest;
}

void GetCopyOrigin(uint32_t windowWidth, uint32_t windowHeight, uint32_t streamWidth, uint32_t streamHeight,
                   uint32_t& x, uint32_t& y)
{
    // Centred as the window shows it, from the top; the rows count from the bottom.
    x = (windowWidth - streamWidth) / 2;
    // With an odd surplus the extra row falls below the block: 3 spare rows give top 1 and y 2.
    const uint32_t top = (windowHeight - streamHeight) / 2;
    y = windowHeight - streamHeight - top;
}

void ScaleFrame(const uint8_t* window, uint32_t windowWidth, uint32_t windowHeight, uint8_t* frame,
                uint32_t streamWidth, uint32_t streamHeight, bool smooth)
{
    const size_t inStride = static_cast<size_t>(windowWidth) * 4;
    const size_t outStride = static_cast<size_t>(streamWidth) * 4;
    switch (ChooseFrameScaling(windowWidth, windowHeight, streamWidth, streamHeight, smooth))
    {
    case FrameScaling::Copy:
    {
        uint32_t left = 0, bottom = 0;
        GetCopyOrigin(windowWidth, windowHeight, streamWidth, streamHeight, left, bottom);
        for (uint32_t y = 0; y < streamHeight; ++y)
        {
            memcpy(frame + y * outStride, window + (y + bottom) * inStride + left * 4, outStride);
        }
        return;
    }
    case FrameScaling::Nearest:
        // Columns a block at a time: where each comes from is worked out
        // once for every row of the block, not once a pixel.
        for (uint32_t first = 0; first < streamWidth; first += kColumnBlock)
        {
            const uint32_t count = std::min(kColumnBlock, streamWidth - first);
            uint32_t from[kColumnBlock];
            // Takes the source pixel under the centre of each frame pixel, (2x + 1) * window / (2
            // * stream), in whole numbers. From 4 columns to 2, columns 0 and 1 read source
            // columns 1 and 3. The products are taken in 64 bits so that they cannot overflow, and
            // the result is stored as a byte offset.
            for (uint32_t i = 0; i < count; ++i)
                from[i] = std::min(static_cast<uint32_t>((static_cast<uint64_t>(first + i) * 2 + 1) * windowWidth /
                                                         (static_cast<uint64_t>(streamWidth) * 2)),
                                   windowWidth - 1) *
                          4;
            for (uint32_t y = 0; y < streamHeight; ++y)
            {
                const uint32_t sy = static_cast<uint32_t>((static_cast<uint64_t>(y) * 2 + 1) * windowHeight /
                                                          (static_cast<uint64_t>(streamHeight) * 2));
                const uint8_t* in = window + std::min(sy, windowHeight - 1) * inStride;
                uint8_t* out = frame + y * outStride + first * 4;
                for (uint32_t i = 0; i < count; ++i)
                    memcpy(out + i * 4, in + from[i], 4);
            }
        }
        return;
    case FrameScaling::Linear:
    {
        // Pixel centres mapped onto pixel centres, 8-bit fixed-point weights;
        // the columns' sources and weights a block at a time, as above.
        const float scaleX = static_cast<float>(windowWidth) / static_cast<float>(streamWidth);
        const float scaleY = static_cast<float>(windowHeight) / static_cast<float>(streamHeight);
        for (uint32_t first = 0; first < streamWidth; first += kColumnBlock)
        {
            const uint32_t count = std::min(kColumnBlock, streamWidth - first);
            uint32_t left[kColumnBlock], right[kColumnBlock], weight[kColumnBlock];
            for (uint32_t i = 0; i < count; ++i)
            {
                // From 2 columns to 4 the scale is 0.5. Column 0 lands at -0.25 and is raised to
                // 0, since a negative float must not be cast to unsigned. Column 1 lands at 0.25:
                // source 0 with weight 64 of 256 for its right neighbour. Column 3 lands at 1.25,
                // where the right neighbour is clamped to the last column and the pixel mixes with
                // itself.
                const float fx = std::max(0.0f, (static_cast<float>(first + i) + 0.5f) * scaleX - 0.5f);
                const uint32_t x0 = std::min(static_cast<uint32_t>(fx), windowWidth - 1);
                left[i] = x0 * 4;
                right[i] = std::min(x0 + 1, windowWidth - 1) * 4;
                weight[i] = static_cast<uint32_t>((fx - static_cast<float>(x0)) * 256.0f);
            }
            for (uint32_t y = 0; y < streamHeight; ++y)
            {
                const float fy = std::max(0.0f, (static_cast<float>(y) + 0.5f) * scaleY - 0.5f);
                const uint32_t y0 = std::min(static_cast<uint32_t>(fy), windowHeight - 1);
                const uint32_t y1 = std::min(y0 + 1, windowHeight - 1);
                const uint32_t wy = static_cast<uint32_t>((fy - static_cast<float>(y0)) * 256.0f);
                const uint8_t* row0 = window + y0 * inStride;
                const uint8_t* row1 = window + y1 * inStride;
                uint8_t* out = frame + y * outStride + first * 4;
                for (uint32_t i = 0; i < count; ++i)
                {
                    const uint32_t wx = weight[i];
                    for (uint32_t c = 0; c < 4; ++c)
                    {
                        const uint32_t top = row0[left[i] + c] * (256 - wx) + row0[right[i] + c] * wx;
                        const uint32_t low = row1[left[i] + c] * (256 - wx) + row1[right[i] + c] * wx;
                        // Each pair of weights sums to 256, so the total is scaled by 65536.
                        // Adding 32768 rounds to nearest, and four samples of 255 still come out
                        // as 255. The largest sum stays far below the 32-bit limit.
                        out[i * 4 + c] = static_cast<uint8_t>((top * (256 - wy) + low * wy + 32768) >> 16);
                    }
                }
            }
        }
        return;
    }
    }
}
