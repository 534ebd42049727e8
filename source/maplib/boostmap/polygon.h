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
