#pragma once

// Uniform Catmull-Rom splines over points of the ground plane, and the
// textured strips a road is drawn from. Plain values: each thread that builds
// roads (the main thread, the world-generation thread) uses its own.

#include "mathlib/aabb.h"
#include "mathlib/vector.h"

#include <cstdint>
#include <vector>

class Spline
{
public:
    // The spline through the points (x, z of the ground), the first and the
    // last doubled so the curve starts and ends on them. Fewer than two
    // points give no segment.
    explicit Spline(const std::vector<Vector2>& points);

    // One segment fewer than points: segment i runs from point i at t = 0 to
    // point i + 1 at t = 1.
    int32_t NumSegments() const { return mSegments; }
    Vector2 Position(int32_t segment, float t) const;
    Vector2 Tangent(int32_t segment, float t) const;

private:
    std::vector<Vector2> mPoints;
    int32_t mSegments = 0;
};

// One vertex of the road buffers: the ground position (y always 0) and the
// texture coordinate.
struct SplineVertex
{
    Vector3 mPos;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(SplineVertex) == 20, "the road buffers' vertex layout");

// The four strips of one road.
class SplineVB
{
public:
    enum Strip
    {
        Corners = 0, // triangle list: four corner squares beside the end caps
        EndCaps = 1, // triangle list: the two caps
        Edges = 2,   // one triangle strip: the +N edge, two joining vertices, the -N edge
        Center = 3,  // triangle strip of left and right pairs
        NumStrips = 4,
    };
    // A strip's vertices; mNumVertices is their count.
    struct StripData
    {
        int32_t mNumVertices = 0;
        std::vector<SplineVertex> mVertices;
    };

    // The most vertices one strip may have: a road that would need more is
    // refused rather than allocated.
    static constexpr uint64_t kMaxStripVertices = 1u << 20;

    // Fills the strips from the spline with `iterations` samples a segment,
    // widths between the minima and maxima by the noise of each sample
    // (times noiseScale), and wobble moving the samples sideways; grows the
    // bounds by every edge vertex, with y from -0.1 to 0.1. False, logged,
    // with the strips empty, for a spline without segments, no iterations
    // or more vertices than the ceiling.
    bool Build(const Spline& spline, uint32_t iterations, float centreMin, float centreMax, float edgeMin,
               float edgeMax, AABB& bounds, float noiseScale, bool wobble);
    void Clear();

    StripData mStrips[NumStrips];
};
