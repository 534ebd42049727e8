/*
 * Pins down the ray and point intersection functions with hand-computed tables and with random
 * cases checked by separate arithmetic. Directions need not have unit length, and t counts in
 * multiples of the direction. Outputs are filled with marker values before the table calls, which
 * shows whether a miss leaves them alone. The random tests skip borderline geometry, where
 * rounding could decide either way, and require a minimum number of counted outcomes.
 */
#include "mathlib/intersect.h"

#include <gtest/gtest.h>
#include <random>

TEST(IntersectTest, RayPlane)
{
    struct
    {
        // The plane is the set of points with n . p = d, the opposite sign of d from a frustum
        // plane. Thus t = (d - n . origin) / (n . direction); the last case gives (3 - 12) / -3 =
        // 3.
        Vector3 origin, direction, n;
        float d;
        bool hit;
        float t;
    } cases[] = {
        {{0, 10, 0}, {0, -1, 0}, {0, 1, 0}, 0, true, 10},   // straight down to the ground
        {{0, 10, 0}, {0, 1, 0}, {0, 1, 0}, 0, true, -10},   // behind the origin still answers
        {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, 0, false, 0},     // parallel
        {{1, 2, 3}, {1, 1e-8f, 0}, {0, 1, 0}, 0, false, 0}, // within the float epsilon
        {{0, 0, 0}, {0, 0, 2}, {0, 0, 1}, 5, true, 2.5f},   // plane z = 5
        {{3, 4, 5}, {-1, -1, -1}, {1, 1, 1}, 3, true, 3},   // x + y + z = 3
    };
    for (const auto& c : cases)
    {
        float t = -99.0f;
        EXPECT_EQ(IntersectRayPlane(c.origin, c.direction, c.n, c.d, &t), c.hit);
        // A parallel ray must leave t at its marker, so callers can't take t as valid without
        // checking the result.
        EXPECT_FLOAT_EQ(t, c.hit ? c.t : -99.0f);
    }
}

TEST(IntersectTest, RayBoxTable)
{
    const AABB box({-1, -1, -1}, {1, 1, 1});
    struct
    {
        Vector3 origin, direction;
        bool hit;
        Vector3 point;
    } cases[] = {
        {{0.5f, 0.2f, -0.3f}, {1, 0, 0}, true, {0.5f, 0.2f, -0.3f}}, // inside: the origin
        {{0.5f, 0.2f, -0.3f}, {0, 0, 0}, true, {0.5f, 0.2f, -0.3f}},
        {{-5, 0, 0}, {0, 0, 0}, false, {}}, // no direction from outside
        {{-5, 0.5f, 0}, {1, 0, 0}, true, {-1, 0.5f, 0}},
        {{5, 0, 0.25f}, {-2, 0, 0}, true, {1, 0, 0.25f}},
        {{0, 7, 0}, {0, -1, 0}, true, {0, 1, 0}},
        {{0, 0, -3}, {0, 0, 1}, true, {0, 0, -1}},
        {{-5, 0, 0}, {-1, 0, 0}, false, {}},         // pointing away
        {{-5, 3, 0}, {1, 0, 0}, false, {}},          // passes above
        {{-3, -3, 0}, {1, 1, 0}, true, {-1, -1, 0}}, // through an edge
        {{-3, -2.5f, 0}, {1, 1, 0}, true, {-1, -0.5f, 0}},
        {{-3, 0, 0}, {1, 2, 0}, false, {}}, // misses the top face
    };
    for (const auto& c : cases)
    {
        Vector3 hit(99, 99, 99);
        EXPECT_EQ(IntersectRayBox(c.origin, c.direction, box, &hit), c.hit)
            << c.origin.x << " " << c.origin.y << " " << c.origin.z;
        // On a miss the hit point must be untouched; the marker lies outside the box and can't
        // pass for an answer.
        const Vector3 want = c.hit ? c.point : Vector3(99, 99, 99);
        EXPECT_NEAR(hit.x, want.x, 1e-6f);
        EXPECT_NEAR(hit.y, want.y, 1e-6f);
        EXPECT_NEAR(hit.z, want.z, 1e-6f);
    }
}

TEST(IntersectTest, RayBoxAgreesWithSlabReference)
{
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> e(-10.0f, 10.0f);
    int hits = 0, misses = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const Vector3 lo(e(rng), e(rng), e(rng));
        const AABB box(lo, lo + Vector3(std::fabs(e(rng)) + 0.1f, std::fabs(e(rng)) + 0.1f, std::fabs(e(rng)) + 0.1f));
        const Vector3 o(e(rng) * 2, e(rng) * 2, e(rng) * 2);
        // Half the rays aim at a point of the box, half anywhere.
        const float f = (e(rng) + 10.0f) / 20.0f;
        // One fraction for all three axes puts the aim point on the diagonal from min to max, so
        // the ray towards it meets the box.
        const Vector3 aim = box.min + (box.max - box.min) * f;
        const Vector3 d = i % 2 ? aim - o : Vector3(e(rng), e(rng), e(rng));

        // Slab method in doubles: the entry distance of the ray, if it meets the box at t >= 0.
        double tNear = -1e300, tFar = 1e300;
        const double od[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
        const double lo3[3] = {box.min.x, box.min.y, box.min.z}, hi3[3] = {box.max.x, box.max.y, box.max.z};
        for (int k = 0; k < 3; ++k)
        {
            // Distances at which the ray crosses the two faces of one axis. With faces at -1 and
            // 1, origin -5 and direction 2 they are 2 and 3; a negative direction yields them in
            // reverse, hence the swap.
            double t0 = (lo3[k] - od[k]) / dd[k], t1 = (hi3[k] - od[k]) / dd[k];
            if (t0 > t1)
                std::swap(t0, t1);
            tNear = std::max(tNear, t0);
            tFar = std::min(tFar, t1);
        }
        // The ray is inside all three slabs between the latest entry and the earliest exit. An
        // empty interval is a miss, and a negative tFar puts the whole box behind the origin.
        const bool expected = tNear <= tFar && tFar >= 0.0;
        if (std::fabs(tNear - tFar) < 1e-3 || std::fabs(tFar) < 1e-3)
            continue; // grazing an edge or ending at the origin
        Vector3 hit;
        // Stops at the first disagreement, since the hit point is only worth checking when both
        // methods report a hit; the index identifies the failing case.
        ASSERT_EQ(IntersectRayBox(o, d, box, &hit), expected) << i;
        if (!expected)
        {
            ++misses;
            continue;
        }
        ++hits;
        // From inside the box tNear is negative, and the expected point is then the origin itself,
        // as in the table.
        const double t = std::max(tNear, 0.0);
        EXPECT_NEAR(hit.x, od[0] + t * dd[0], 1e-3);
        EXPECT_NEAR(hit.y, od[1] + t * dd[1], 1e-3);
        EXPECT_NEAR(hit.z, od[2] + t * dd[2], 1e-3);
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
}

TEST(IntersectTest, RayTriangle)
{
    // Counter-clockwise seen from +z: the front faces +z.
    const Vector3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    float t = -1, u = -1, v = -1;
    // u and v weigh b and c: the point is a + u * (b - a) + v * (c - a). Here (1, 2, 0) gives u =
    // 1 / 4 and v = 2 / 4.
    ASSERT_TRUE(IntersectRayTriangle({1, 2, 5}, {0, 0, -1}, a, b, c, &t, &u, &v));
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // The edge belongs to the triangle: u + v = 1 still hits. With a direction of length 2, a
    // height of 3 gives t = 1.5.
    ASSERT_TRUE(IntersectRayTriangle({2, 2, 3}, {0, 0, -2}, a, b, c, &t, &u, &v)); // on the edge b-c
    EXPECT_FLOAT_EQ(t, 1.5f);
    EXPECT_FLOAT_EQ(u + v, 1.0f);

    struct
    {
        Vector3 origin, direction;
    } misses[] = {
        {{1, 2, -5}, {0, 0, 1}},  // the back side
        {{3, 3, 5}, {0, 0, -1}},  // beyond the edge b-c
        {{-1, 1, 5}, {0, 0, -1}}, // left of the edge a-c
        {{1, 1, 5}, {1, 0, 0}},   // parallel
    };
    for (const auto& m : misses)
    {
        t = u = v = -7;
        EXPECT_FALSE(IntersectRayTriangle(m.origin, m.direction, a, b, c, &t, &u, &v));
        EXPECT_EQ(t, -7);
    }
    // All three corners lie on the x axis, so the normal is zero and there is no surface to hit.
    EXPECT_FALSE(IntersectRayTriangle({0, 0, 5}, {0, 0, -1}, a, b, {8, 0, 0}, &t, &u, &v)); // degenerate
}

TEST(IntersectTest, RayTriangleHitPointMatchesBarycentrics)
{
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> e(-5.0f, 5.0f);
    int hits = 0;
    for (int i = 0; i < 5000; ++i)
    {
        const Vector3 a(e(rng), e(rng), e(rng)), b(e(rng), e(rng), e(rng)), c(e(rng), e(rng), e(rng));
        const Vector3 o(e(rng) * 3, e(rng) * 3, e(rng) * 3);
        // Weights of 0.3 and 0.3 leave 0.4 for a, well inside the triangle, so only the side the
        // ray comes from decides between hit and miss.
        const Vector3 target = a + (b - a) * 0.3f + (c - a) * 0.3f;
        const Vector3 d = target - o;
        // A front hit runs against the normal (b - a) x (c - a), which makes the dot product
        // negative.
        const bool front = Vector3::Dot(Vector3::Cross(b - a, c - a), d) < 0.0f;
        float t, u, v;
        const bool hit = IntersectRayTriangle(o, d, a, b, c, &t, &u, &v);
        // With both vectors normalised this is a cosine; below 0.01 the ray is within about 0.6
        // degrees of the triangle's plane and the sign is unreliable.
        if (std::fabs(Vector3::Dot(Vector3::Normalised(Vector3::Cross(b - a, c - a)), Vector3::Normalised(d))) < 1e-2f)
            continue; // nearly edge-on
        ASSERT_EQ(hit, front);
        if (!hit)
            continue;
        ++hits;
        // The direction is the full offset from origin to target, so the target is reached at
        // exactly one multiple of it.
        EXPECT_NEAR(t, 1.0f, 1e-3f);
        EXPECT_NEAR(u, 0.3f, 1e-3f);
        EXPECT_NEAR(v, 0.3f, 1e-3f);
    }
    EXPECT_GT(hits, 1000);
}

TEST(IntersectTest, PointInTriangle2D)
{
    // The edges a-b and a-c count as inside but b-c doesn't, unlike in IntersectRayTriangle. In
    // weights, u >= 0 and v >= 0 but u + v < 1: (2, 2) sums to 1 and fails, (1.9, 1.9) sums to
    // 0.95 and passes.
    const Vector3 a(0, 0, 9), b(4, 0, -9), c(0, 4, 3); // z plays no part
    struct
    {
        Vector3 p;
        bool inside;
    } cases[] = {
        {a, true},          {{1, 1, 100}, true},     {{2, 2, 0}, false}, // the midpoint of b-c lies outside
        {{2, 0, 0}, true},  {{0, 2, 0}, true},       {{-0.1f, 1, 0}, false}, {{1, -0.1f, 0}, false},
        {{3, 3, 0}, false}, {{1.9f, 1.9f, 0}, true},
    };
    for (const auto& k : cases)
        EXPECT_EQ(PointInTriangle2D(k.p, a, b, c), k.inside) << k.p.x << " " << k.p.y;
}
