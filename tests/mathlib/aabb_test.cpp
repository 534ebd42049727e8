/*
 * Checks the axis-aligned box: the empty box, union and growth by points, the order of the
 * corners, and transformation by a matrix. The transform is compared with the bounds of the eight
 * corners worked out in doubles, so it relies on the corner list that the test before it checks.
 */
#include "mathlib/aabb.h"

#include "reference.h"

#include <gtest/gtest.h>

TEST(AABBTest, EmptyBoxAndUnion)
{
    const AABB empty = AABB::Empty();
    // Low at the largest float and high at the smallest, so taking the minimum and maximum with
    // another box or point yields that one unchanged, without a special case.
    EXPECT_EQ(empty.min, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(empty.max, Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_TRUE(empty.IsEmpty());

    const AABB a({-1, 2, -3}, {4, 5, 6}), b({0, -7, 1}, {9, 3, 2});
    EXPECT_FALSE(a.IsEmpty());
    EXPECT_FALSE(AABB({1, 1, 1}, {1, 1, 1}).IsEmpty()); // a point is a box
    // One reversed axis is enough: y runs from 2 down to 1.
    EXPECT_TRUE(AABB({0, 2, 0}, {1, 1, 1}).IsEmpty());

    const AABB u = AABB::Union(a, b);
    EXPECT_EQ(u.min, Vector3(-1, -7, -3));
    EXPECT_EQ(u.max, Vector3(9, 5, 6));
    for (const AABB& box : {a, b, u})
    {
        EXPECT_EQ(AABB::Union(empty, box).min, box.min);
        EXPECT_EQ(AABB::Union(box, empty).max, box.max);
    }
    EXPECT_TRUE(AABB::Union(empty, empty).IsEmpty());

    AABB grown = AABB::Empty();
    // The first point becomes both corners; later points only push them outwards.
    grown.Extend({1, 2, 3});
    EXPECT_EQ(grown.min, Vector3(1, 2, 3));
    EXPECT_EQ(grown.max, Vector3(1, 2, 3));
    grown.Extend({-1, 5, 0});
    EXPECT_EQ(grown.min, Vector3(-1, 2, 0));
    EXPECT_EQ(grown.max, Vector3(1, 5, 3));
}

TEST(AABBTest, CornersInDocumentedOrder)
{
    const AABB box({1, 2, 3}, {4, 5, 6});
    Vector3 c[8];
    box.GetCorners(c);
    // The low corner, then one axis high (z, y, x), then two (yz, xz, xy), then the high corner.
    // Six different numbers make a swapped axis visible.
    const Vector3 expected[8] = {{1, 2, 3}, {1, 2, 6}, {1, 5, 3}, {4, 2, 3},
                                 {1, 5, 6}, {4, 2, 6}, {4, 5, 3}, {4, 5, 6}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c[i], expected[i]) << i;
}

TEST(AABBTest, TransformHoldsTheTransformedCorners)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> e(-5.0f, 5.0f), angle(-180.0f, 180.0f);
    for (int i = 0; i < 300; ++i)
    {
        Matrix4 move, turn, scale, perspective;
        Matrix4::Translation(&move, e(rng), e(rng), e(rng));
        Matrix4::RotationY(&turn, angle(rng));
        Matrix4::Scale(&scale, 1 + std::fabs(e(rng)), 1, 0.5f);
        Matrix4 m = move * turn * scale;
        // Every third matrix gets a projection, which makes w differ from 1. It stands leftmost
        // because it must act last.
        if (i % 3 == 0)
        {
            Matrix4::Perspective(&perspective, 60, 1.5f, 1, 100);
            Matrix4 back;
            Matrix4::Translation(&back, 0, 0, -30);
            m = perspective * back * m;
        }
        const Vector3 lo(e(rng), e(rng), e(rng));
        const AABB box(lo, lo + Vector3(2, 3, 4));
        AABB out;
        AABB::Transform(&out, m, box);

        // Reference: the min and max of the eight corners, transformed in doubles.
        Vector3 corners[8];
        box.GetCorners(corners);
        // Starting bounds far outside the expected results, so the first corner replaces them.
        double lo3[3] = {1e30, 1e30, 1e30}, hi3[3] = {-1e30, -1e30, -1e30};
        for (const Vector3& c : corners)
        {
            const auto r = RefTransform(ToMat(m), {c.x, c.y, c.z, 1.0});
            for (int k = 0; k < 3; ++k)
            {
                // Divided by w for each corner, before the minimum is taken; without a projection
                // w is 1 and this changes nothing.
                lo3[k] = std::min(lo3[k], r[k] / r[3]);
                hi3[k] = std::max(hi3[k], r[k] / r[3]);
            }
        }
        const float got[6] = {out.min.x, out.min.y, out.min.z, out.max.x, out.max.y, out.max.z};
        const double want[6] = {lo3[0], lo3[1], lo3[2], hi3[0], hi3[1], hi3[2]};
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-4 * std::max(1.0, std::fabs(want[k])));
    }
}

TEST(AABBTest, TransformKeepsAnEmptyBoxEmptyAndMayWorkInPlace)
{
    Matrix4 m;
    Matrix4::RotationZ(&m, 30);
    AABB box = AABB::Empty();
    // Input and output are the same box. Rotating the reversed corners one by one would give a
    // huge box instead of an empty one, so emptiness has to be kept separately.
    AABB::Transform(&box, m, box);
    EXPECT_TRUE(box.IsEmpty());
    EXPECT_EQ(box.min, AABB::Empty().min);

    Matrix4::Translation(&m, 1, 2, 3);
    box = AABB({0, 0, 0}, {1, 1, 1});
    // In place again, with a real box: a corner overwritten before it was read would spoil the
    // result.
    AABB::Transform(&box, m, box);
    EXPECT_EQ(box.min, Vector3(1, 2, 3));
    EXPECT_EQ(box.max, Vector3(2, 3, 4));
}
