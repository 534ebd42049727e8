/*
 * Checks plane extraction and culling by comparing Build with planes and clip-space tests
 * recomputed in doubles. RefPlanes derives the reference planes, RefDistance measures points
 * against them, and CameraViewProjection supplies realistic matrices. Normals point outwards, so a
 * positive distance means outside. The random tests use fixed seeds, skip cases too close to a
 * face for float and double to agree, and finish by requiring enough of both outcomes, so that
 * they can't pass by skipping everything.
 */
#include "mathlib/frustum.h"

#include "reference.h"

#include <gtest/gtest.h>

namespace
{
using Plane4 = std::array<double, 4>;

// The six planes straight from the definition, in doubles: the negated
// clip-space planes of M, normalised.
std::array<Plane4, 6> RefPlanes(const Matrix4& matrix)
{
    const Mat m = ToMat(matrix);
    const auto row = [&m](int r, double sign) {
        return Plane4{sign * m[4 * r], sign * m[4 * r + 1], sign * m[4 * r + 2], sign * m[4 * r + 3]};
    };
    const auto add = [](Plane4 a, const Plane4& b) {
        for (int i = 0; i < 4; ++i)
            a[i] += b[i];
        return a;
    };
    const auto neg = [](Plane4 a) {
        for (double& e : a)
            e = -e;
        return a;
    };
    // Inside means -w <= x <= w, so beyond the left face is -(x + w) > 0 and beyond the right face
    // is x - w > 0. The order left, right, near, far, top, bottom must match the indices of
    // GetPlane, because entry i is compared with plane i.
    std::array<Plane4, 6> p = {neg(add(row(0, 1), row(3, 1))), add(row(0, 1), row(3, -1)),
                               neg(add(row(2, 1), row(3, 1))), add(row(2, 1), row(3, -1)),
                               add(row(1, 1), row(3, -1)),     neg(add(row(1, 1), row(3, 1)))};
    for (Plane4& q : p)
    {
        // The offset is scaled along with the normal, which turns the plane value into a distance
        // in world units.
        const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        for (double& e : q)
            e /= l;
    }
    return p;
}

double RefDistance(const Plane4& p, const Vector3& v)
{
    return p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3];
}

// The view is applied first, so planes built from the product lie in world space and can be tested
// with world coordinates. The second argument is a direction, not a target, and must not be
// parallel to the up vector (0, 1, 0), or no side axis exists.
Matrix4 CameraViewProjection(const Vector3& eye, const Vector3& dir)
{
    Matrix4 projection, view;
    Matrix4::Perspective(&projection, 70, 16.0f / 9.0f, 1, 200);
    Matrix4::LookAt(&view, eye, dir, {0, 1, 0});
    return projection * view;
}
} // namespace

TEST(FrustumTest, DefaultPlanesAreZero)
{
    const Frustum f;
    for (int i = 0; i < Frustum::PlaneCount; ++i)
    {
        EXPECT_EQ(f.GetPlane(i).n, Vector3(0, 0, 0));
        EXPECT_EQ(f.GetPlane(i).d, 0.0f);
    }
}

TEST(FrustumTest, IdentityGivesTheClipCube)
{
    Frustum f;
    f.Build(Matrix4::sIdentity);
    // Normalising divides by the normal's length only: Left = (-1, 0, 0, -1).
    const float h = 1.0f;
    const struct
    {
        Frustum::PlaneIndex index;
        Vector3 n;
        float d;
    } expected[] = {{Frustum::Left, {-h, 0, 0}, -h}, {Frustum::Right, {h, 0, 0}, -h},
                    {Frustum::Near, {0, 0, -h}, -h}, {Frustum::Far, {0, 0, h}, -h},
                    {Frustum::Top, {0, h, 0}, -h},   {Frustum::Bottom, {0, -h, 0}, -h}};
    for (const auto& e : expected)
    {
        const Plane& p = f.GetPlane(e.index);
        EXPECT_NEAR(p.n.x, e.n.x, 1e-6f) << e.index;
        EXPECT_NEAR(p.n.y, e.n.y, 1e-6f) << e.index;
        EXPECT_NEAR(p.n.z, e.n.z, 1e-6f) << e.index;
        EXPECT_NEAR(p.d, e.d, 1e-6f) << e.index;
    }
    // A sphere of radius 0 acts as a point. The origin lies at -1 from each plane; (2, 0, 0) lies
    // at 2 - 1 = 1 in front of Right.
    EXPECT_TRUE(f.IntersectsSphere({{0, 0, 0}, 0}));
    EXPECT_FALSE(f.IntersectsSphere({{2, 0, 0}, 0}));
    EXPECT_GT(f.GetPlane(Frustum::Right).Distance({2, 0, 0}), 0.0f);
}

TEST(FrustumTest, SphereTouchingFromOutsideCounts)
{
    Matrix4 ortho;
    Matrix4::Orthographic(&ortho, -8, 8, 8, -8, 1, 100); // x, y in [-8, 8], z in [-100, -1]
    Frustum f;
    f.Build(ortho);
    // The centre is 13 - 8 = 5 in front of the right plane, equal to the radius, so touching must
    // count as intersecting. At 13.5 the distance is 5.5 and the sphere is culled.
    EXPECT_TRUE(f.IntersectsSphere({{13, 0, -50}, 5})); // touches x = 8 from outside
    EXPECT_FALSE(f.IntersectsSphere({{13.5f, 0, -50}, 5}));
    EXPECT_TRUE(f.IntersectsSphere({{0, -12, -50}, 4}));
    // The near plane is z = -1, so the centre is 3 outside: radius 2.5 falls short, 3.5 reaches
    // in.
    EXPECT_FALSE(f.IntersectsSphere({{0, 0, 2}, 2.5f})); // behind the near plane
    EXPECT_TRUE(f.IntersectsSphere({{0, 0, 2}, 3.5f}));
}

TEST(FrustumTest, PointsAgreeWithClipSpaceTest)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> e(-1.0f, 1.0f), far(-250.0f, 250.0f);
    int inside = 0, outside = 0;
    for (int view = 0; view < 20; ++view)
    {
        const Vector3 eye(far(rng) * 0.1f, far(rng) * 0.1f, far(rng) * 0.1f);
        const Vector3 dir = Vector3::Normalised({e(rng), e(rng) * 0.5f, e(rng)});
        const Matrix4 pv = CameraViewProjection(eye, dir);
        Frustum f;
        f.Build(pv);
        for (int i = 0; i < 2000; ++i)
        {
            const Vector3 p = eye + Vector3(far(rng), far(rng), far(rng)) * 0.5f;
            const auto c = RefTransform(ToMat(pv), {p.x, p.y, p.z, 1.0});
            // Slack is the largest excess of |x|, |y| or |z| over w. Clip point (1, 2, 3) with w =
            // 5 gives -2: inside by 2. A negative slack also requires w > 0, so points behind the
            // eye are outside.
            const double slack = std::max({std::fabs(c[0]) - c[3], std::fabs(c[1]) - c[3], std::fabs(c[2]) - c[3]});
            if (std::fabs(slack) < 1e-2 * std::fabs(c[3]) + 1e-3)
                continue; // too close to a face to call
            const bool expected = slack < 0.0 && c[3] > 0.0;
            EXPECT_EQ(f.IntersectsSphere({p, 0.0f}), expected) << p.x << " " << p.y << " " << p.z;
            (expected ? inside : outside)++;
        }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 1000);
}

TEST(FrustumTest, PlanesMatchReferenceAndBoxesAreCulledOnlyWhenWhollyOutsideAPlane)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> e(-1.0f, 1.0f), spread(-150.0f, 150.0f), size(0.1f, 40.0f);
    int culled = 0, kept = 0;
    for (int view = 0; view < 20; ++view)
    {
        const Vector3 eye(spread(rng) * 0.1f, 5, spread(rng) * 0.1f);
        const Vector3 dir = Vector3::Normalised({e(rng), -0.3f, e(rng)});
        const Matrix4 pv = CameraViewProjection(eye, dir);
        Frustum f;
        f.Build(pv);
        const auto ref = RefPlanes(pv);
        for (int i = 0; i < Frustum::PlaneCount; ++i)
        {
            const Plane& p = f.GetPlane(i);
            EXPECT_NEAR(p.n.x, ref[i][0], 1e-5);
            EXPECT_NEAR(p.n.y, ref[i][1], 1e-5);
            EXPECT_NEAR(p.n.z, ref[i][2], 1e-5);
            // The offset grows with the camera's distance from the origin, so the tolerance
            // becomes relative once |d| exceeds 1.
            EXPECT_NEAR(p.d, ref[i][3], 1e-4 * std::max(1.0, std::fabs(ref[i][3])));
        }
        for (int i = 0; i < 1000; ++i)
        {
            const Vector3 lo = eye + Vector3(spread(rng), spread(rng), spread(rng));
            const AABB box(lo, lo + Vector3(size(rng), size(rng), size(rng)));
            Vector3 corners[8];
            box.GetCorners(corners);
            // A box starts as kept, and one plane with all eight corners in front is enough to
            // cull it. A box that no single plane rejects stays kept even if it lies wholly
            // outside the frustum near an edge.
            bool expected = true, close = false;
            for (const Plane4& p : ref)
            {
                // The corner with the smallest signed distance decides: if even that one is in
                // front, the whole box is.
                double nearest = 1e30;
                for (const Vector3& c : corners)
                    nearest = std::min(nearest, RefDistance(p, c));
                close |= std::fabs(nearest) < 1e-2;
                if (nearest > 0.0)
                    expected = false;
            }
            if (close)
                continue;
            EXPECT_EQ(f.IntersectsBox(box), expected);
            (expected ? kept : culled)++;
        }
    }
    EXPECT_GT(culled, 1000);
    EXPECT_GT(kept, 1000);
}

TEST(FrustumDeathTest, CoincidingOppositePlanesStop)
{
    // A projection whose x row is zero makes Left and Right the same plane.
    Matrix4 m;
    // An infinite aspect ratio makes the x scale zero, so -(row0 + row3) and row0 - row3 both
    // reduce to -row3.
    Matrix4::Perspective(&m, 90, INFINITY, 1, 100);
    // The pattern fixes the asserted expression and the source file name, so renaming either needs
    // a change here too.
    EXPECT_DEATH(Frustum().Build(m), R"(Assert failure 'mPlanes\[Left\].n != mPlanes\[Right\].n' at .*frustum\.cpp)");
}
