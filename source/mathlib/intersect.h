#pragma once

#include "mathlib/aabb.h"
#include "mathlib/vector.h"

// Ray, box and triangle tests. Outputs are written only when a test answers true.

// The ray origin + t * direction against the plane n . p = d. False when the
// ray is parallel to the plane (|direction . n| within the float epsilon);
// else true with t, which may be negative.
bool IntersectRayPlane(const Vector3& origin, const Vector3& direction, const Vector3& n, float d, float* t);

// The ray against the box (the fast ray-box test of Woo). An origin inside
// the box hits at the origin; a hit behind the origin does not count.
bool IntersectRayBox(const Vector3& origin, const Vector3& direction, const AABB& box, Vector3* hit);

// The ray against the triangle (a, b, c), front faces only: the ray must come
// from the side (b - a) x (c - a) points to; back faces, rays parallel to the
// triangle and degenerate triangles are missed. On a hit: the distance t along the ray and the barycentric u, v
// (the point is a + u (b - a) + v (c - a)).
bool IntersectRayTriangle(const Vector3& origin, const Vector3& direction, const Vector3& a, const Vector3& b,
                          const Vector3& c, float* t, float* u, float* v);

// Barycentric containment of p in (a, b, c) using x and y only: u >= 0,
// v >= 0 and u + v < 1, so the edge b-c itself is outside.
bool PointInTriangle2D(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);
