/*
 * Tests points against closed polygons and measures their area and centroid. Pairing corner k with
 * corner (k + 1) % n closes the outline without a repeated last corner. IsRegionPolygon rests on
 * PolygonArea, and nothing is kept between calls.
 */
#include "maplib/boostmap/polygon.h"

#include <cmath>
#include <cstddef>

bool PointInPolygon(float px, float py, const Polygon& polygon)
{
    int winding = 0;
    const size_t n = polygon.size();
    for (size_t k = 0; k < n; ++k)
    {
        const auto [ax, ay] = polygon[k];
        const auto [bx, by] = polygon[(k + 1) % n];
        const double cross = (double(bx) - ax) * (double(py) - ay) - (double(px) - ax) * (double(by) - ay);
        // Taking an edge's lower end and leaving out its upper one counts a corner shared by two
        // rising edges once, and skips horizontal edges.
        if (ay <= py && by > py && cross > 0)
            ++winding;
        else if (ay > py && by <= py && cross < 0)
            --winding;
    }
    return winding != 0;
}

PolyPoint PolygonCentroid(const Polygon& polygon)
{
    float area = 0.0f, cx = 0.0f, cy = 0.0f;
    const size_t n = polygon.size();
    for (size_t k = 0; k < n; ++k)
    {
        const auto [x0, y0] = polygon[k];
        const auto [x1, y1] = polygon[(k + 1) % n];
        const float c = x0 * y1 - x1 * y0;
        area += c;
        cx += (x0 + x1) * c;
        cy += (y0 + y1) * c;
    }
    area *= 0.5f;
    // The sum of c was twice the area, hence the half above and the 6 here: a unit square at the
    // origin sums cx to 3 and gives 3 / 6 = 0.5.
    return {cx / (6.0f * area), cy / (6.0f * area)};
}

double PolygonArea(const Polygon& polygon)
{
    double a = 0.0;
    const size_t n = polygon.size();
    for (size_t k = 0; k < n; ++k)
    {
        const PolyPoint& p = polygon[k];
        const PolyPoint& q = polygon[(k + 1) % n];
        a += double(p.first) * q.second - double(q.first) * p.second;
    }
    return a * 0.5;
}

bool IsRegionPolygon(const Polygon& polygon)
{
    if (polygon.size() < 3)
        return false;
    for (const PolyPoint& p : polygon)
        if (!std::isfinite(p.first) || !std::isfinite(p.second))
            return false;
    return std::fabs(PolygonArea(polygon)) > 0.0;
}
