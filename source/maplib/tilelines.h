#pragma once

// Straight 4-connected lines of tiles over float coordinates in tile units,
// the way the generator's passes and scripts draw them. Lines are clamped to
// x in [1, w - 1] and y in [1, h - 1], so they never touch the first row or
// column.

#include <cstdint>
#include <vector>

class TileGrid;

struct LinePoint
{
    float x;
    float y;
};

// The points of a line from (x1, y1) towards (x2, y2): |dx| + |dy| steps of
// one axis each (ties step y), the start first and the end point not
// included, each point floored. Coordinates that are not finite give none.
std::vector<LinePoint> LinePoints(float x1, float y1, float x2, float y2);
// LinePoints after each coordinate is clamped into [1, w - 1] or [1, h - 1].
std::vector<LinePoint> ClampedLinePoints(float x1, float y1, float x2, float y2, int32_t w, int32_t h);

// Writes `value` into the tiles of the line. keep: a tile of type 2 to 127 on
// the way keeps its type, and the line carries that type on from there.
// wall: the wall bit is set on every written tile (it is also set for a
// value above 128).
void DrawLine(TileGrid& grid, float x1, float y1, float x2, float y2, uint8_t value, bool wall, bool keep);
// Gives the tiles of type 1 on the line the type `value`; others stay.
void DrawLineOverImpassable(TileGrid& grid, float x1, float y1, float x2, float y2, uint8_t value);
