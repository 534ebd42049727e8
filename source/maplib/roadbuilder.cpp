/*
 * Turns a list of control points into a road twice over: as vertex strips with bounds, and as
 * marks on a tile grid. Points gather in one shared list, which both the strip building and the
 * rasterizing read through a spline. Strips go into the slot of the current road, so a road must
 * be begun before they are built. Rasterizing empties the list at its end, so strips that use the
 * same points have to be built before it.
 */
#include "maplib/roadbuilder.h"

#include "maplib/tilegrid.h"
#include "mathlib/noise.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
float Length(const Vector2& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// Answers true when the point must be turned away, after reporting the coordinate at fault; x is
// named when both are bad.
bool RefuseBadPoint(const Vector2& p)
{
    if (std::isnan(p.x) || std::isnan(p.y))
    {
        AssertFailed(std::isnan(p.x) ? "!isnan( p.x )" : "!isnan( p.y )", __LINE__, __FILE__);
        return true;
    }
    if (std::isinf(p.x) || std::isinf(p.y))
    {
        AssertFailed(std::isinf(p.x) ? "!isinf( p.x )" : "!isinf( p.y )", __LINE__, __FILE__);
        return true;
    }
    return false;
}

// Marking is repeatable: the bit is or-ed in and only an impassable tile changes type, so
// overlapping lines leave the same result as one.
void MarkTile(TileGrid& grid, int64_t x, int64_t y)
{
    // Never a tile outside the grid: the accessor alone checks only the
    // linear index, and a column past the edge would land on the next row.
    if (x < 0 || y < 0 || x >= int64_t(grid.Width()) || y >= int64_t(grid.Height()))
        return;
    Tile* tile = &grid.Data()[static_cast<uint64_t>(y) * grid.Width() + static_cast<uint64_t>(x)];
    tile->mData |= 32;
    if (tile->mType == Tile::kImpassable)
        tile->mType = 4;
}

// Clips the segment to [0, w] x [0, h] (Liang-Barsky); false when nothing of
// it is left.
bool ClipToGrid(double& x0, double& y0, double& x1, double& y1, double w, double h)
{
    double t0 = 0.0, t1 = 1.0;
    const double dx = x1 - x0, dy = y1 - y0;
    // For each border, p tells whether the segment heads in (negative) or out (positive), and q is
    // the start's distance inside it. From x = -2 to 6 with w = 4, the left border gives 2/8 and
    // the right 6/8, so t runs from 0.25 to 0.75 and x from 0 to 4.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0, w - x0, y0, h - y0};
    for (int k = 0; k < 4; ++k)
    {
        // Parallel to this border: there is no crossing to divide for, so the start alone decides
        // whether the segment is outside.
        if (p[k] == 0.0)
        {
            if (q[k] < 0.0)
                return false;
            continue;
        }
        const double r = q[k] / p[k];
        if (p[k] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    const double sx = x0, sy = y0;
    // Ends that need no clipping are left untouched, which keeps their exact values free of
    // rounding.
    if (t1 < 1.0)
    {
        x1 = sx + t1 * dx;
        y1 = sy + t1 * dy;
    }
    if (t0 > 0.0)
    {
        x0 = sx + t0 * dx;
        y0 = sy + t0 * dy;
    }
    return true;
}
} // namespace

void RoadBuilder::BeginRoad()
{
    ++mCurrentRoad;
    // Both arrays grow to cover the new index before OnBeginRoad runs; earlier roads keep their
    // entries.
    mRoadVisData.resize(static_cast<size_t>(mCurrentRoad) + 1, AABB::Empty());
    mRoadRawData.resize(static_cast<size_t>(mCurrentRoad) + 1);
    OnBeginRoad();
}

bool RoadBuilder::AddControlPoint(const Vector2& p)
{
    if (RefuseBadPoint(p))
        return false;
    mControlPoints.push_back(p);
    return true;
}

// Fills the gap from the last point with wandering ones, then adds p itself. The first point of a
// list has nothing to start from and goes in alone.
bool RoadBuilder::AddSmoothedControlPoint(const Vector2& p)
{
    if (RefuseBadPoint(p))
        return false;
    if (!mControlPoints.empty())
    {
        const Vector2 last = mControlPoints.back();
        const Vector2 d = p - last;
        const float len = Length(d);
        // Points so far apart that their distance overflows get no
        // intermediate points rather than points that are not numbers.
        if (len > 0.0f && std::isfinite(len))
        {
            const Vector2 dir = d * (1.0f / len);
            const Vector2 side(dir.y, -dir.x);
            float s = 12.0f * (SimplexNoise1D(last.y * 256.0f + last.x) + 1.5f);
            // Stops when 8 units or less remain before p, or at the cap. With noise 0 the spacing
            // is 18, so a gap of 50 gets points at 18 and 36.
            for (uint32_t added = 0; len - s > 8.0f && added < kMaxSmoothedPoints; ++added)
            {
                // Progress is measured on the straight line, not from the shifted point, so
                // sideways offsets do not add up.
                const Vector2 q = last + dir * s;
                const float n = SimplexNoise1D(q.y * 256.0f + q.x);
                mControlPoints.push_back(q + side * (20.0f * n));
                s += 12.0f * (n + 1.5f);
            }
        }
    }
    mControlPoints.push_back(p);
    return true;
}

bool RoadBuilder::BuildRoadStrips(uint32_t iterations, float centreMin, float centreMax, float edgeMin, float edgeMax,
                                  float, bool wobble)
{
    if (mCurrentRoad < 0)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "BuildRoadStrips refused: no road begun");
        return false;
    }
    if (mControlPoints.size() < 2 || iterations == 0)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "BuildRoadStrips refused: %zu control points and %u iterations",
                   mControlPoints.size(), iterations);
        return false;
    }
    // Built aside, so a refused road keeps what it had.
    SplineVB built;
    // A copy, so a failure further down leaves the stored bounds as they were.
    AABB bounds = mRoadVisData[mCurrentRoad];
    if (!built.Build(Spline(mControlPoints), iterations, centreMin, centreMax, edgeMin, edgeMax, bounds, 1.0f, wobble))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "BuildRoadStrips refused: the strips could not be built");
        return false;
    }
    for (SplineVB::Strip strip : {SplineVB::Center, SplineVB::Edges})
    {
        const SplineVB::StripData& data = built.mStrips[strip];
        // The count comes first because vertex 0 is read only if the strip has one.
        if (data.mNumVertices <= 0 || std::isnan(data.mVertices[0].mPos.x))
        {
            AssertFailed(strip == SplineVB::Center
                             ? "!isnan( raw.mStrips[ SplineVB<>::Strip::Center ].mVertices->mPos.x )"
                             : "!isnan( raw.mStrips[ SplineVB<>::Strip::Edges ].mVertices->mPos.x )",
                         __LINE__, __FILE__);
            return false;
        }
    }
    mRoadRawData[mCurrentRoad] = std::move(built);
    mRoadVisData[mCurrentRoad] = bounds;
    return true;
}

// Walks tile by tile from one border crossing to the next, in fractional tile coordinates. From
// (0.5, 0.5) to (2.5, 1.5) it marks (0,0), (1,0), (1,1) and (2,1).
void RoadBuilder::TraceLine(TileGrid& grid, const Vector2& from, const Vector2& to)
{
    double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1))
        return;
    // Clipped first, so a line reaching far outside walks only the grid.
    if (!ClipToGrid(x0, y0, x1, y1, grid.Width(), grid.Height()))
        return;
    // A clipped end may lie exactly on the far border, whose floor is one past the last tile;
    // MarkTile drops it.
    int64_t ix = static_cast<int64_t>(std::floor(x0)), iy = static_cast<int64_t>(std::floor(y0));
    const double dx = std::fabs(x1 - x0), dy = std::fabs(y1 - y0);
    const double inf = std::numeric_limits<double>::infinity();
    // One tile for the start plus one for each column and row border crossed.
    int64_t count = 1, stepX = 0, stepY = 0;
    double err = 0.0;
    // The infinity forces every step onto the other axis. If both deltas are zero, err becomes
    // NaN, but count is then 1 and the single tile is marked before err is read.
    if (dx == 0.0)
        err = inf;
    else if (x1 > x0)
    {
        stepX = 1;
        count += static_cast<int64_t>(std::floor(x1)) - ix;
        err = (double(ix) + 1.0 - x0) * dy;
    }
    else
    {
        stepX = -1;
        count += ix - static_cast<int64_t>(std::floor(x1));
        err = (x0 - double(ix)) * dy;
    }
    if (dy == 0.0)
        err -= inf;
    else if (y1 > y0)
    {
        stepY = 1;
        count += static_cast<int64_t>(std::floor(y1)) - iy;
        err -= (double(iy) + 1.0 - y0) * dx;
    }
    else
    {
        stepY = -1;
        count += iy - static_cast<int64_t>(std::floor(y1));
        err -= (y0 - double(iy)) * dx;
    }
    for (; count > 0; --count)
    {
        MarkTile(grid, ix, iy);
        // err compares the distances to the next column and row border, each scaled by the other
        // axis's delta to avoid dividing. Positive means the row border comes first; a tie steps
        // in x.
        if (err > 0.0)
        {
            iy += stepY;
            err -= dx;
        }
        else
        {
            ix += stepX;
            err += dy;
        }
    }
}

// Samples each spline segment and traces the outline of every piece between two samples: both
// sides and the cross lines.
void RoadBuilder::RasterizeRoad(TileGrid& grid, float a, float b, float c, float d,
                                std::vector<std::array<Vector2, 2>>* tracedLines)
{
    const Spline spline(mControlPoints);
    // The distance from the centre line to either side, so the road is twice this wide. Noise 0
    // gives a + c, noise 1 gives b + d.
    auto width = [&](float n) { return (c + (d - c) * n) + (a + (b - a) * n); };
    // A zero tangent yields NaN here, and TraceLine skips the lines built from it.
    auto normalAt = [&](int32_t i, float t) {
        const Vector2 tangent = spline.Tangent(i, t);
        const float length = Length(tangent);
        return Vector2(tangent.y / length, -tangent.x / length);
    };
    // The grid's fractional tile coordinates, as PointToTileFraction gives them.
    const Vector2 corner = grid.LowCorner();
    const float ts = grid.mTileSize;
    auto fraction = [&](const Vector2& p) { return Vector2((p.x - corner.x) / ts, (p.y - corner.y) / ts); };
    // The recorded line is the one before clipping, so it can reach outside the grid.
    auto trace = [&](const Vector2& p0, const Vector2& p1) {
        const Vector2 f0 = fraction(p0);
        const Vector2 f1 = fraction(p1);
        if (tracedLines)
            tracedLines->push_back({f0, f1});
        TraceLine(grid, f0, f1);
    };
    const float minStep = 1.0f / static_cast<float>(kMaxRasterSamples);
    for (int32_t i = 0; i < spline.NumSegments(); ++i)
    {
        Vector2 prevP = spline.Position(i, 0.0f);
        Vector2 prevN = normalAt(i, 0.0f);
        float prevW = width(SimplexNoise1D(static_cast<float>(i)));
        const float chord = Length(spline.Position(i, 1.0f) - prevP);
        // About 4 units a step, but no more samples than the ceiling (and a
        // step that float can still add to t).
        float step = 1.0f / (chord * 0.25f);
        // Written as a negation so that a NaN step also falls back to minStep.
        if (!(step >= minStep))
            step = minStep;
        // A chord under 4 units gives a step above 1, so the segment starts as a single piece; a
        // chord of 40 gives 0.1.
        float t = std::min(step, 1.0f);
        bool first = true;
        for (;;)
        {
            const Vector2 p = spline.Position(i, t);
            const Vector2 n = normalAt(i, t);
            // The noise runs from i to i + 5 along the segment, while the next one starts at i +
            // 1. Widths can therefore differ at the joint, and each segment needs its own first
            // cross line.
            const float w = width(SimplexNoise1D(5.0f * t + static_cast<float>(i)));
            const Vector2 l0 = prevP + prevN * prevW, r0 = prevP - prevN * prevW;
            const Vector2 l1 = p + n * w, r1 = p - n * w;
            // Each cross line but the segment's first is the previous
            // piece's far one, already traced.
            if (first)
                trace(l0, r0);
            first = false;
            trace(l1, r1);
            trace(l0, l1);
            trace(r0, r1);
            if (t >= 1.0f)
                break;
            float next = std::min(t + step, 1.0f);
            // The chord can be much shorter than the curve, so the step is halved until the
            // samples are at most 4 units apart (16 squared). The other two tests end the halving
            // at the smallest step or when float has no value left between t and next.
            for (;;)
            {
                const Vector2 gap = spline.Position(i, t) - spline.Position(i, next);
                const float half = (t + next) * 0.5f;
                if (gap.x * gap.x + gap.y * gap.y <= 16.0f || next - t <= minStep || !(half > t))
                    break;
                next = half;
            }
            t = next;
            prevP = p;
            prevN = n;
            prevW = w;
        }
    }
    // The next road starts from an empty list.
    mControlPoints.clear();
}
