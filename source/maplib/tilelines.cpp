/*
 * Walks straight lines over a tile grid and changes the tiles they cross. Both drawing functions
 * take the same path: the ends are clamped, LinePoints steps between them one axis at a time, and
 * PointTile turns each point into checked indices before a tile is touched.
 */
#include "maplib/tilelines.h"

#include "maplib/tilegrid.h"

#include <cmath>

namespace
{
constexpr uint8_t kWallBit = 0x80;

// NaN fails both comparisons and comes back unchanged, so PointTile has to reject it. A value
// inside the last tile keeps its fraction: with size 10, 9.5 stays 9.5 while 10 becomes 9.
float ClampInto(float v, int32_t size)
{
    if (v < 1.0f)
        return 1.0f;
    if (v >= static_cast<float>(size))
        return static_cast<float>(size - 1);
    return v;
}

// The tile a clamped line point names; false when the point is not finite
// or the grid too small to hold a line at all.
bool PointTile(const TileGrid& grid, const LinePoint& p, uint32_t& x, uint32_t& y)
{
    const int32_t w = static_cast<int32_t>(grid.Width());
    const int32_t h = static_cast<int32_t>(grid.Height());
    // The clamp is repeated because whole steps can overshoot a fractional end: from (1.6, 1.6) to
    // (1, 1) the second point has y = 0.6, which floors to row 0 and is brought back to row 1.
    const float cx = std::floor(ClampInto(p.x, w));
    const float cy = std::floor(ClampInto(p.y, h));
    if (!(cx >= 0.0f && cy >= 0.0f && cx < static_cast<float>(w) && cy < static_cast<float>(h)))
        return false;
    x = static_cast<uint32_t>(cx);
    y = static_cast<uint32_t>(cy);
    return true;
}
} // namespace

std::vector<LinePoint> LinePoints(float x1, float y1, float x2, float y2)
{
    std::vector<LinePoint> points;
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return points;
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float sx = x1 < x2 ? 1.0f : -1.0f;
    const float sy = y1 < y2 ? 1.0f : -1.0f;
    const float n = std::fabs(dx) + std::fabs(dy);
    float err = 0.0f;
    float x = x1;
    float y = y1;
    if (std::isfinite(n) && n > 0.0f)
        points.reserve(static_cast<size_t>(n) + 1);
    for (int64_t i = 0; static_cast<double>(i) < static_cast<double>(n); ++i)
    {
        points.push_back({std::floor(x), std::floor(y)});
        // An x step adds |dy| to err and a y step takes |dx| off; the step that leaves err nearer
        // zero wins. From (1, 1) to (4, 3) the points are (1, 1), (2, 1), (2, 2), (3, 2), (3, 3).
        const float e1 = err + std::fabs(dy);
        const float e2 = err - std::fabs(dx);
        if (std::fabs(e2) <= std::fabs(e1))
        {
            y += sy;
            err = e2;
        }
        else
        {
            x += sx;
            err = e1;
        }
    }
    return points;
}

std::vector<LinePoint> ClampedLinePoints(float x1, float y1, float x2, float y2, int32_t w, int32_t h)
{
    return LinePoints(ClampInto(x1, w), ClampInto(y1, h), ClampInto(x2, w), ClampInto(y2, h));
}

void DrawLine(TileGrid& grid, float x1, float y1, float x2, float y2, uint8_t value, bool wall, bool keep)
{
    const int32_t w = static_cast<int32_t>(grid.Width());
    const int32_t h = static_cast<int32_t>(grid.Height());
    for (const LinePoint& p : ClampedLinePoints(x1, y1, x2, y2, w, h))
    {
        uint32_t x, y;
        if (!PointTile(grid, p, x, y))
            continue;
        Tile* tile = grid.At(x, y);
        if (!tile)
            continue;
        // Overwriting the parameter carries the kept type to later tiles. That type is below 128,
        // so from here on only the wall flag can set the bit.
        if (keep && tile->mType > 1 && tile->mType < 128)
            value = tile->mType;
        tile->mData &= static_cast<uint8_t>(~kWallBit);
        if (wall || value > 128)
            tile->mData |= kWallBit;
        tile->mType = value;
    }
}

void DrawLineOverImpassable(TileGrid& grid, float x1, float y1, float x2, float y2, uint8_t value)
{
    const int32_t w = static_cast<int32_t>(grid.Width());
    const int32_t h = static_cast<int32_t>(grid.Height());
    for (const LinePoint& p : ClampedLinePoints(x1, y1, x2, y2, w, h))
    {
        uint32_t x, y;
        if (!PointTile(grid, p, x, y))
            continue;
        // Only the type changes here; mData, wall bit included, stays as it was.
        Tile* tile = grid.At(x, y);
        if (tile && tile->mType == Tile::kImpassable)
            tile->mType = value;
    }
}
