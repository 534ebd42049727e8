#pragma once

#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

#include <cfloat>

// An axis-aligned box. The empty box (min +FLT_MAX, max -FLT_MAX on every
// axis) is the start value of every box that is grown by union; it contains
// nothing, and the union of it with any box is that box.
struct AABB
{
    Vector3 min;
    Vector3 max;

    AABB() = default;
    constexpr AABB(const Vector3& lo, const Vector3& hi) : min(lo), max(hi) {}

    static constexpr AABB Empty() { return {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}}; }
    // True when min exceeds max on some axis, as for the empty box.
    bool IsEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

    // The smallest box holding both: component-wise minimum of the minima and
    // maximum of the maxima.
    static AABB Union(const AABB& a, const AABB& b) { return {Vector3::Min(a.min, b.min), Vector3::Max(a.max, b.max)}; }
    // Grows the box to hold the point.
    void Extend(const Vector3& p)
    {
        min = Vector3::Min(min, p);
        max = Vector3::Max(max, p);
    }

    // The eight corners, writing - for min and + for max of (x, y, z):
    // (---), (--+), (-+-), (+--), (-++), (+-+), (++-), (+++).
    void GetCorners(Vector3 out[8]) const;

    // The smallest box holding the eight corners of box, each transformed as
    // (x, y, z, 1) by M and divided by its w; an empty box stays empty. out
    // may be box.
    static AABB* Transform(AABB* out, const Matrix4& M, const AABB& box);
};
