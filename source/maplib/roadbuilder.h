#pragma once

// Roads as polylines of ground points: each road becomes a Catmull-Rom spline
// that is either built into the strips it is drawn from, with its bounds, or
// rasterised into a tile grid. The road manager draws the strips; the map
// generator rasterises its roads on its own thread with a builder of its own.

#include "maplib/spline.h"
#include "mathlib/aabb.h"
#include "mathlib/vector.h"
#include "systemlib/polymorphicbase.h"

#include <array>
#include <cstdint>
#include <vector>

class TileGrid;

class RoadBuilder : public PolymorphicBase
{
public:
    // The most points one smoothed point inserts before it; points farther
    // apart than that many steps (some 15 to 21 units each) get no more.
    static constexpr uint32_t kMaxSmoothedPoints = 1024;
    // The most samples one segment is rasterised in (one every 4 units or so).
    static constexpr uint32_t kMaxRasterSamples = 65536;

    RoadBuilder() = default;
    ~RoadBuilder() override = default;

    // A new road: its bounds start empty and its strips empty. The control
    // points are kept.
    void BeginRoad();
    // Appends a point; a point with a coordinate that is not a finite number
    // is refused (logged, false).
    bool AddControlPoint(const Vector2& p);
    // The same, with noisy points inserted every 12 * (noise + 1.5) units
    // between the last point and this one, moved sideways by 20 * noise.
    bool AddSmoothedControlPoint(const Vector2& p);
    // Builds the current road's strips from the control points and grows its
    // bounds (the sixth number has no effect). Refused, logged, with the
    // road's earlier strips and bounds kept, before the first BeginRoad, with
    // fewer than two points, zero iterations or more vertices than a strip
    // may have. The control points are kept.
    bool BuildRoadStrips(uint32_t iterations, float centreMin, float centreMax, float edgeMin, float edgeMax,
                         float unused, bool wobble);
    // Marks the road's footprint in the grid (half-width (c + (d - c) n) +
    // (a + (b - a) n) by the noise n along it): every tile crossed by a side
    // or a cross line of each piece gets bit 32 of its second byte, and type 1
    // becomes 4. Only tiles inside the grid are marked: each line is clipped
    // to the grid first. Then the control points are cleared. The traced
    // lines, in tiles, are added to tracedLines when it is given.
    void RasterizeRoad(TileGrid& grid, float a, float b, float c, float d,
                       std::vector<std::array<Vector2, 2>>* tracedLines = nullptr);

    // Marks the tiles a line crosses (fractional tile coordinates), clipped to
    // the grid; a line with a coordinate that is not a number marks nothing.
    static void TraceLine(TileGrid& grid, const Vector2& from, const Vector2& to);

    const std::vector<Vector2>& GetControlPoints() const { return mControlPoints; }
    void ClearControlPoints() { mControlPoints.clear(); }
    int32_t GetCurrentRoad() const { return mCurrentRoad; }

    // Per road: its bounds, and its strips.
    std::vector<AABB> mRoadVisData;
    std::vector<SplineVB> mRoadRawData;

protected:
    // Called at the end of BeginRoad.
    virtual void OnBeginRoad() {}

private:
    std::vector<Vector2> mControlPoints;
    int32_t mCurrentRoad = -1;
};
