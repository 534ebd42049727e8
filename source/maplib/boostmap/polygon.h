#pragma once

// The polygon tests the world generator and the scripts share: whether a
// point lies in a closed polygon (winding number) and its area centroid.

#include <utility>
#include <vector>

using PolyPoint = std::pair<float, float>;
using Polygon = std::vector<PolyPoint>;

// The winding-number test over the closed polygon (the last point joins the
// first); an empty polygon contains nothing. Either orientation works.
bool PointInPolygon(float px, float py, const Polygon& polygon);

// The area centroid of the closed polygon in float arithmetic; repeated
// corners add nothing. A polygon of zero area gives a centroid that is not
// finite, which callers test for.
PolyPoint PolygonCentroid(const Polygon& polygon);

// The signed area of the closed polygon (positive counter-clockwise), in
// double precision.
double PolygonArea(const Polygon& polygon);

// Whether the polygon can bound a region of tiles: three corners or more,
// all finite, and an area other than zero.
bool IsRegionPolygon(const Polygon& polygon);
