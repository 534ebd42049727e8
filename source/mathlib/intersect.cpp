/*
 * Geometric queries for picking and containment, each a self-contained computation without shared
 * state. The ray tests work in multiples of the direction vector, so t is a true distance only
 * when the direction has unit length.
 */
#include "mathlib/intersect.h"

#include "mathlib/mathutil.h"

// The plane here is n . p = d, while Plane in frustum.h uses n . p + d = 0, so a Plane's d must be
// negated before it is passed in.
bool IntersectRayPlane(const Vector3& origin, const Vector3& direction, const Vector3& n, float d, float* t)
{
    const float den = Vector3::Dot(direction, n);
    if (IsZero(den))
        return false;
    *t = (d - Vector3::Dot(origin, n)) / den;
    return true;
}

bool IntersectRayBox(const Vector3& origin, const Vector3& direction, const AABB& box, Vector3* hit)
{
    enum Side
    {
        Below,
        Above,
        Middle
    };
    const float o[3] = {origin.x, origin.y, origin.z};
    const float dir[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};

    // Per axis, the face of the box the ray must enter through, if any.
    Side side[3];
    float candidate[3] = {0.0f, 0.0f, 0.0f};
    bool inside = true;
    for (int i = 0; i < 3; ++i)
    {
        if (o[i] < lo[i])
        {
            side[i] = Below;
            candidate[i] = lo[i];
            inside = false;
        }
        else if (o[i] > hi[i])
        {
            side[i] = Above;
            candidate[i] = hi[i];
            inside = false;
        }
        else
            side[i] = Middle;
    }
    if (inside)
    {
        *hit = origin;
        return true;
    }

    // The entry face is the one reached last.
    float t[3];
    // -1 marks an axis that offers no entry face: the origin is already between its faces, or the
    // ray runs parallel to them. A face behind the origin also gives a negative t.
    for (int i = 0; i < 3; ++i)
        t[i] = (side[i] != Middle && dir[i] != 0.0f) ? (candidate[i] - o[i]) / dir[i] : -1.0f;
    int plane = 0;
    for (int i = 1; i < 3; ++i)
        if (t[plane] < t[i])
            plane = i;
    // Example: box (0, 0, 0) to (1, 1, 1), origin (-2, -1, 0.5), direction (2, 1.5, 0). t is 1 for
    // x, 2/3 for y and -1 for z, so x is the entry axis and the hit is (0, 0.5, 0.5).
    if (t[plane] < 0.0f)
        return false;

    float p[3];
    for (int i = 0; i < 3; ++i)
    {
        if (i == plane)
        {
            // Taking the face value itself keeps rounding from moving the hit off the face.
            p[i] = candidate[i];
            continue;
        }
        p[i] = o[i] + t[plane] * dir[i];
        if (p[i] < lo[i] || p[i] > hi[i])
            return false;
    }
    *hit = Vector3(p[0], p[1], p[2]);
    return true;
}

bool IntersectRayTriangle(const Vector3& origin, const Vector3& direction, const Vector3& a, const Vector3& b,
                          const Vector3& c, float* t, float* u, float* v)
{
    const Vector3 e1 = b - a;
    const Vector3 e2 = c - a;
    const Vector3 p = Vector3::Cross(direction, e2);
    const float det = Vector3::Dot(e1, p);
    // det is -direction . (e1 x e2), positive only when the ray runs against the front normal. It
    // grows with the triangle's area and the direction's length, and the limit is absolute.
    if (det < 1e-6f)
        return false;
    const Vector3 q0 = origin - a;
    // uu and vv are still scaled by det, so they are compared with det and the division waits
    // until a hit is certain.
    const float uu = Vector3::Dot(q0, p);
    if (uu < 0.0f || uu > det)
        return false;
    const Vector3 q = Vector3::Cross(q0, e1);
    const float vv = Vector3::Dot(direction, q);
    if (vv < 0.0f || uu + vv > det)
        return false;
    // The sign of t is not tested: a triangle behind the origin can answer true with a negative t.
    const float tt = Vector3::Dot(e2, q);
    *t = tt / det;
    *u = uu / det;
    *v = vv / det;
    return true;
}

bool PointInTriangle2D(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const float e0x = b.x - a.x, e0y = b.y - a.y;
    const float e1x = c.x - a.x, e1y = c.y - a.y;
    const float e2x = p.x - a.x, e2y = p.y - a.y;
    const float d00 = e0x * e0x + e0y * e0y;
    const float d01 = e0x * e1x + e0y * e1y;
    const float d11 = e1x * e1x + e1y * e1y;
    const float d20 = e2x * e0x + e2y * e0y;
    const float d21 = e2x * e1x + e2y * e1y;
    // Solves p - a = u (b - a) + v (c - a) from dot products. For a (0, 0), b (4, 0), c (0, 4) and
    // p (1, 2), u is 64/256 = 0.25 and v is 128/256 = 0.5, so p is inside.
    const float k = 1.0f / (d00 * d11 - d01 * d01);
    const float u = (d11 * d20 - d01 * d21) * k;
    const float v = (d00 * d21 - d01 * d20) * k;
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}
