#pragma once

#include "mathlib/aabb.h"
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

// The points p with n . p + d = 0. n . p + d > 0 is the outside, the side the
// normal points to.
struct Plane
{
    Vector3 n;
    float d = 0.0f;

    Plane() = default;
    constexpr Plane(const Vector3& normal, float distance) : n(normal), d(distance) {}

    // Signed distance of p for a normalised plane; positive outside.
    float Distance(const Vector3& p) const { return Vector3::Dot(n, p) + d; }
    // Scales n and d by 1 / |n|.
    void Normalize()
    {
        const float k = 1.0f / Vector3::Length(n);
        n = n * k;
        d *= k;
    }
};

struct Sphere
{
    Vector3 centre;
    float radius = 0.0f;
};

// Six planes whose normals point out of the view volume.
class Frustum
{
public:
    enum PlaneIndex
    {
        Left,
        Right,
        Near,
        Far,
        Top,
        Bottom,
        PlaneCount
    };

    // Six zero planes.
    Frustum() = default;

    // The planes of M = projection * view, each the negation of the classic
    // clip-space plane and normalised. Asserts that opposite planes differ.
    Frustum& Build(const Matrix4& M);

    const Plane& GetPlane(int index) const { return mPlanes[index]; }

    // False as soon as the centre lies more than radius outside one plane; a
    // sphere touching a plane from inside counts as inside.
    bool IntersectsSphere(const Sphere& sphere) const
    {
        for (const Plane& p : mPlanes)
            if (p.Distance(sphere.centre) > sphere.radius)
                return false;
        return true;
    }

    // False as soon as the box lies wholly outside one plane. Conservative: a
    // box outside near a corner of the frustum may still be reported.
    bool IntersectsBox(const AABB& box) const
    {
        const Vector3 c = (box.min + box.max) * 0.5f;
        const Vector3 e = (box.max - box.min) * 0.5f;
        for (const Plane& p : mPlanes)
        {
            const float reach = std::fabs(p.n.x * e.x) + std::fabs(p.n.y * e.y) + std::fabs(p.n.z * e.z);
            if (p.Distance(c) > reach)
                return false;
        }
        return true;
    }

private:
    Plane mPlanes[PlaneCount];
};
