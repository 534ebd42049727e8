#pragma once

// The math types the simulation uses and the few operations on them that its
// entities and queries need.

#include "mathlib/aabb.h"
#include "mathlib/frustum.h"
#include "mathlib/intersect.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

inline const Matrix4& IdentityMatrix()
{
    return Matrix4::sIdentity;
}

// min = +FLT_MAX, max = -FLT_MAX on every axis.
inline AABB EmptyBox()
{
    return AABB::Empty();
}

inline void BoxCorners(const AABB& box, Vector3 out[8])
{
    box.GetCorners(out);
}

// Where the ray meets the ground plane y = 0; false when it runs parallel.
inline bool RayHitsGround(const Vector3& origin, const Vector3& direction, float& t)
{
    return IntersectRayPlane(origin, direction, Vector3(0.0f, 1.0f, 0.0f), 0.0f, &t);
}

inline bool SphereInFrustum(const Frustum& frustum, const Vector3& centre, float radius)
{
    return frustum.IntersectsSphere(Sphere{centre, radius});
}
