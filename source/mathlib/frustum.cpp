/*
 * Derives the six view planes from a combined projection and view matrix by adding and subtracting
 * its rows, then gives them unit normals so that the sphere test can compare distances with a
 * radius.
 */
#include "mathlib/frustum.h"

#include "systemlib/assert.h"

namespace
{
// Row r of M as the plane coefficients (n.x, n.y, n.z, d).
Plane Row(const Matrix4& M, int r)
{
    return {{M[4 * r], M[4 * r + 1], M[4 * r + 2]}, M[4 * r + 3]};
}

Plane Sum(const Plane& a, const Plane& b)
{
    return {a.n + b.n, a.d + b.d};
}

Plane Negate(const Plane& a)
{
    return {-a.n, -a.d};
}
} // namespace

Frustum& Frustum::Build(const Matrix4& M)
{
    const Plane r0 = Row(M, 0), r1 = Row(M, 1), r2 = Row(M, 2), r3 = Row(M, 3);
    const Plane minusR3 = Negate(r3);
    // Inside means x >= -w, so -(x + w) is positive outside; the other five follow likewise.
    mPlanes[Left] = Negate(Sum(r0, r3));
    mPlanes[Right] = Sum(r0, minusR3);
    mPlanes[Near] = Negate(Sum(r2, r3));
    mPlanes[Far] = Sum(r2, minusR3);
    mPlanes[Top] = Sum(r1, minusR3);
    mPlanes[Bottom] = Negate(Sum(r1, r3));
    for (Plane& p : mPlanes)
        p.Normalize();

    VASSERT(mPlanes[Left].n != mPlanes[Right].n);
    VASSERT(mPlanes[Near].n != mPlanes[Far].n);
    VASSERT(mPlanes[Top].n != mPlanes[Bottom].n);
    return *this;
}
