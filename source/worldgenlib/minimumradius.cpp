#include "worldgenlib/minimumradius.h"

#include <algorithm>
#include <cmath>

MinimumRadius GetMinimumRadius(const std::vector<float>& xy)
{
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    const size_t pairs = xy.size() / 2;
    for (size_t i = 0; i < pairs; ++i)
    {
        const float x = xy[2 * i];
        const float y = xy[2 * i + 1];
        if (i == 0)
        {
            minX = maxX = x;
            minY = maxY = y;
            continue;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The hull's own box already holds its margin, and the box of its bounds
    // is grown by the margin once more.
    const float m = 2.0f * kHullCollisionMargin;
    const float dx = (maxX + m) - (minX - m);
    const float dy = (maxY + m) - (minY - m);
    const float dz = 2.0f * m;
    MinimumRadius out;
    out.centreX = ((minX - m) + (maxX + m)) * 0.5f;
    out.centreY = ((minY - m) + (maxY + m)) * 0.5f;
    out.radius = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.5f;
    return out;
}
