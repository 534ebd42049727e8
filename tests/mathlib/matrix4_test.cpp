/*
 * Checks the matrix builders, products, inverse and view and projection matrices against
 * hand-written elements and references in doubles. Storage is row by row and points are column
 * vectors: translation sits in elements 3, 7 and 11, and in A * B the right-hand matrix acts
 * first. Apply sends a point through TransformPoint, which divides by w, and the two Expect
 * helpers compare within an absolute tolerance. Multiply, InvertMatrix and FromBasis are also run
 * with the output aliasing an input, which must give the identical result.
 */
#include "mathlib/matrix4.h"

#include "reference.h"

#include <gtest/gtest.h>

namespace
{
void ExpectMatrixNear(const Matrix4& m, const Mat& expected, double tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], tolerance) << "element " << i;
}

// TransformPoint returns a pointer to its output; dereferencing it here copies the local before it
// goes out of scope.
Vector3 Apply(const Matrix4& m, const Vector3& v)
{
    Vector3 out;
    return *Matrix4::TransformPoint(&out, m, v);
}

void ExpectVectorNear(const Vector3& v, const Vector3& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}
} // namespace

TEST(Matrix4Test, BuildersWriteEveryElement)
{
    // Start each output from garbage so a builder that leaves an element unwritten shows.
    Matrix4 m;
    // Returns the refilled matrix so that each builder call can take it directly as its output
    // argument.
    const auto fresh = [&m]() -> Matrix4* {
        for (float& e : m.m)
            e = 99.0f;
        return &m;
    };
    const Mat identity = ToMat(Matrix4::sIdentity);

    Matrix4::Identity(fresh());
    EXPECT_EQ(ToMat(m), identity);
    Matrix4::Translation(fresh(), 1, 2, 3);
    EXPECT_EQ(ToMat(m), (Mat{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}));
    Matrix4::TranslationFromVector(fresh(), {4, 5, 6});
    EXPECT_EQ(ToMat(m), (Mat{1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1}));
    Matrix4::Scale(fresh(), 2, 3, 4);
    EXPECT_EQ(ToMat(m), (Mat{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
    Matrix4::ScaleFromVector(fresh(), {5, 6, 7});
    EXPECT_EQ(ToMat(m), (Mat{5, 0, 0, 0, 0, 6, 0, 0, 0, 0, 7, 0, 0, 0, 0, 1}));
    Matrix4::ScaleTranslation(fresh(), {2, 3, 4}, {7, 8, 9});
    EXPECT_EQ(ToMat(m), (Mat{2, 0, 0, 7, 0, 3, 0, 8, 0, 0, 4, 9, 0, 0, 0, 1}));
    Matrix4::ShearXY(fresh(), 0.5f);
    EXPECT_EQ(ToMat(m), (Mat{1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // x maps to 2 * x / 1280 - 1, so 0 and 1280 land on -1 and 1. Near 1000 and far -1000 give a z
    // scale of -2 / (-1000 - 1000) = 0.001, and since they sum to 0 there is no z offset.
    Matrix4::Orthographic(fresh(), 0, 1280, 720, 0, 1000, -1000);
    ExpectMatrixNear(m, Mat{2.0 / 1280, 0, 0, -1, 0, 2.0 / 720, 0, -1, 0, 0, -2.0 / -2000, 0, 0, 0, 0, 1}, 1e-7);
    // Half of 90 degrees has a tangent of 1, so x and y keep their scale. The depth terms are
    // -(100 + 1) / 99 and -2 * 100 * 1 / 99, and the last row sets w = -z.
    Matrix4::Perspective(fresh(), 90, 1, 1, 100);
    ExpectMatrixNear(m, Mat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0 / 99, -200.0 / 99, 0, 0, -1, 0}, 1e-6);
}

TEST(Matrix4Test, ProductOrderAndTranslationPlacement)
{
    Matrix4 t, s, ts, st;
    Matrix4::Translation(&t, 1, 2, 3);
    Matrix4::Scale(&s, 2, 2, 2);
    Matrix4::Multiply(&ts, t, s);
    Matrix4::Multiply(&st, s, t);
    // With the scale on the right the translation stays 1; with the scale on the left it is scaled
    // too, to 2.
    EXPECT_EQ(ts[0], 2.0f);
    EXPECT_EQ(ts[3], 1.0f);
    EXPECT_EQ(st[3], 2.0f);
    // A point is scaled first, then moved: M * v with column vectors.
    ExpectVectorNear(Apply(ts, {1, 1, 1}), {3, 4, 5});
    EXPECT_EQ(t * s, ts);
}

TEST(Matrix4Test, RotationsTurnAsDocumented)
{
    struct
    {
        // The turning sense differs by axis. RotationY follows the right-hand rule, taking +x to
        // -z at 90 degrees, while RotationX and RotationZ turn the other way, so +x goes to -y
        // about z.
        Matrix4* (*build)(Matrix4*, float);
        float degrees;
        Vector3 in, out;
    } cases[] = {
        {Matrix4::RotationZ, 90, {1, 0, 0}, {0, -1, 0}},  {Matrix4::RotationY, 90, {1, 0, 0}, {0, 0, -1}},
        {Matrix4::RotationX, 90, {0, 1, 0}, {0, 0, -1}},  {Matrix4::RotationZ, -90, {1, 0, 0}, {0, 1, 0}},
        {Matrix4::RotationY, 180, {1, 0, 0}, {-1, 0, 0}}, {Matrix4::RotationX, 90, {0, 0, 1}, {0, 1, 0}},
        {Matrix4::RotationY, 0, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases)
    {
        Matrix4 r;
        c.build(&r, c.degrees);
        ExpectVectorNear(Apply(r, c.in), c.out);
        EXPECT_EQ(r[15], 1.0f);
        EXPECT_EQ(r[3], 0.0f);
    }
}

TEST(Matrix4Test, RotationAxisIsANineFloatRotation)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> e(-1.0f, 1.0f), angle(-360.0f, 360.0f);
    for (int i = 0; i < 200; ++i)
    {
        const Vector3 axis = Vector3::Normalised({e(rng), e(rng), e(rng)});
        const float degrees = angle(rng);
        // The output is a bare 3 x 3 array with three floats per row, not the four of Matrix4.
        float r[9];
        Matrix4::RotationAxis(r, axis, degrees);
        // Rodrigues: R = cI + s[k]x + (1 - c) k k^T.
        const double th = degrees * 3.14159265358979 / 180.0, c = std::cos(th), s = std::sin(th);
        const double k[3] = {axis.x, axis.y, axis.z};
        // The row-major matrix whose product with v is the cross product k x v. The formula needs
        // a unit axis, hence the normalising above.
        const double cross[9] = {0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(r[3 * row + col],
                            (row == col ? c : 0.0) + s * cross[3 * row + col] + (1 - c) * k[row] * k[col], 2e-6);
    }
    float r[9];
    Matrix4::RotationAxis(r, {0, 0, 1}, 90);
    EXPECT_NEAR(r[3], 1.0f, 1e-6f); // (1, 0, 0) turns to (0, 1, 0), unlike RotationZ
}

TEST(Matrix4Test, ProductsAndTransformsMatchReference)
{
    std::mt19937 rng(1);
    for (int i = 0; i < 500; ++i)
    {
        const Matrix4 a = RandomMatrix(rng, 0.0f), b = RandomMatrix(rng, 0.0f);
        Matrix4 out;
        ExpectMatrixNear(*Matrix4::Multiply(&out, a, b), RefMultiply(ToMat(a), ToMat(b)), 1e-5);
        // The output overlaps first the left operand, then the right. Writing results before all
        // inputs are read would corrupt later elements; exact equality catches this.
        Matrix4 aliased = a;
        Matrix4::Multiply(&aliased, aliased, b);
        EXPECT_EQ(aliased, out);
        aliased = b;
        Matrix4::Multiply(&aliased, a, aliased);
        EXPECT_EQ(aliased, out);

        std::uniform_real_distribution<float> e(-10.0f, 10.0f);
        const Vector4 v(e(rng), e(rng), e(rng), e(rng));
        Vector4 r;
        Matrix4::TransformVector4(&r, a, v);
        const auto ref = RefTransform(ToMat(a), {v.x, v.y, v.z, v.w});
        EXPECT_NEAR(r.x, ref[0], 1e-4);
        EXPECT_NEAR(r.y, ref[1], 1e-4);
        EXPECT_NEAR(r.z, ref[2], 1e-4);
        EXPECT_NEAR(r.w, ref[3], 1e-4);

        const auto p = RefTransform(ToMat(a), {v.x, v.y, v.z, 1.0});
        // TransformPoint divides by w, so a w near zero would magnify float error past any fixed
        // tolerance.
        if (std::fabs(p[3]) > 0.5)
            ExpectVectorNear(Apply(a, v.XYZ()), Vector3(float(p[0] / p[3]), float(p[1] / p[3]), float(p[2] / p[3])),
                             1e-3f);
    }
}

TEST(Matrix4Test, InverseMatchesReference)
{
    std::mt19937 rng(2);
    for (int i = 0; i < 1000; ++i)
    {
        // Half diagonally dominant, half general; float error grows with the
        // condition number, which bounds the tolerance.
        const Matrix4 m = RandomMatrix(rng, i % 2 ? 10.0f : 0.0f);
        Mat expected;
        ASSERT_TRUE(RefInverse(ToMat(m), &expected));
        // An estimate from the largest elements of the matrix and its inverse. If it is 10 and no
        // inverse element exceeds 1, the allowed error is 1e-6 * 10 = 1e-5.
        const double condition = 4.0 * MaxAbs(ToMat(m)) * MaxAbs(expected);
        if (i % 2)
        {
            // Makes sure that the odd passes really are well conditioned, so at least half the
            // cases are held to a tight tolerance.
            ASSERT_LT(condition, 10.0);
        }
        Matrix4 inv;
        ExpectMatrixNear(*InvertMatrix(&inv, m), expected, 1e-6 * condition * std::max(1.0, MaxAbs(expected)));
        Matrix4 aliased = m;
        InvertMatrix(&aliased, aliased);
        EXPECT_EQ(aliased, inv);
    }
    // A world matrix: move * turn * scale.
    Matrix4 move, turn, scale;
    Matrix4::Translation(&move, 10, -4, 250);
    Matrix4::RotationY(&turn, 33);
    Matrix4::Scale(&scale, 2, 0.5f, 3);
    const Matrix4 world = move * turn * scale;
    Matrix4 inv;
    InvertMatrix(&inv, world);
    ExpectMatrixNear(inv * world, ToMat(Matrix4::sIdentity), 1e-5);
    // Floats near 250 are about 1.5e-5 apart, so moving there and back loses more than the default
    // tolerance of 1e-6 allows.
    ExpectVectorNear(Apply(inv, Apply(world, {1, 2, 3})), {1, 2, 3}, 1e-4f);
}

// A matrix without an inverse gives all zeros rather than infinities or NaN, and the caller gets
// no other signal here. The small whole-number elements keep products and sums exact in float.
TEST(Matrix4Test, SingularMatrixInvertsToZero)
{
    Matrix4 flat, inv;
    Matrix4::Scale(&flat, 0, 1, 1);
    InvertMatrix(&inv, flat);
    for (float e : inv.m)
        EXPECT_EQ(e, 0.0f);
    Matrix4 twoEqualRows = {{1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 0, 1}};
    InvertMatrix(&inv, twoEqualRows);
    for (float e : inv.m)
        EXPECT_EQ(e, 0.0f);
}

TEST(Matrix4Test, LookAtMatchesHandDerivedView)
{
    Matrix4 view;
    // The second vector is a viewing direction, not a target point. Looking along +z makes the
    // third row (0, 0, -1), and applying it to -eye = (0, 0, 10) gives the -10.
    Matrix4::LookAt(&view, {0, 0, -10}, {0, 0, 1}, {0, 1, 0});
    // Side = up x direction = (1, 0, 0); rows (s, u, -f) times Translation(-eye).
    ExpectMatrixNear(view, Mat{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -10, 0, 0, 0, 1}, 1e-7);
    ExpectVectorNear(Apply(view, {0, 0, 0}), {0, 0, -10}); // in front of the eye is -z

    // A general view against a reference built from the same definition in doubles.
    const Vector3 eye(3, 7, -2), dir(-1, -2, 0.5f), up(0.1f, 1, 0.2f);
    Matrix4::LookAt(&view, eye, dir, up);
    const auto norm = [](double x, double y, double z) {
        const double l = std::sqrt(x * x + y * y + z * z);
        return std::array<double, 3>{x / l, y / l, z / l};
    };
    const auto s = norm(up.y * dir.z - up.z * dir.y, up.z * dir.x - up.x * dir.z, up.x * dir.y - up.y * dir.x);
    // The up row is the given vector normalised, not rebuilt from s and f. Here up . dir = -2, so
    // the rows u and -f aren't perpendicular and the transpose of this block isn't its inverse.
    const auto u = norm(up.x, up.y, up.z);
    const auto f = norm(dir.x, dir.y, dir.z);
    const Mat rot = {s[0], s[1], s[2], 0, u[0], u[1], u[2], 0, -f[0], -f[1], -f[2], 0, 0, 0, 0, 1};
    const Mat move = {1, 0, 0, -eye.x, 0, 1, 0, -eye.y, 0, 0, 1, -eye.z, 0, 0, 0, 1};
    ExpectMatrixNear(view, RefMultiply(rot, move), 1e-5);
}

TEST(Matrix4Test, FromBasisTransposesTheSourceRows)
{
    Matrix4 view, world;
    Matrix4::LookAt(&view, {1, 2, 3}, {0.3f, -1, 0.2f}, {0, 1, 0});
    // The third argument becomes the last column, and the translation of the source matrix is
    // ignored.
    Matrix4::FromBasis(&world, view, {5, 6, 7});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(world[4 * r + c], view[4 * c + r]);
    EXPECT_EQ(world[3], 5.0f);
    EXPECT_EQ(world[7], 6.0f);
    EXPECT_EQ(world[11], 7.0f);
    EXPECT_EQ(world[12], 0.0f);
    EXPECT_EQ(world[13], 0.0f);
    EXPECT_EQ(world[14], 0.0f);
    EXPECT_EQ(world[15], 1.0f);
    // Transposing in place must save elements before overwriting them: element 1 receives the old
    // element 4, and element 4 the old element 1.
    Matrix4 aliased = view;
    Matrix4::FromBasis(&aliased, aliased, {5, 6, 7});
    EXPECT_EQ(aliased, world);
}

TEST(Matrix4Test, PerspectiveMapsNearAndFarToClipBounds)
{
    Matrix4 p;
    Matrix4::Perspective(&p, 60, 16.0f / 9.0f, 1, 200);
    // The field of view is the full vertical angle, so 60 degrees gives 1 / tan(30) = 1.732 for y;
    // x is further divided by the aspect ratio, giving 0.974.
    const double f = 1.0 / std::tan(30.0 * 3.14159265358979 / 180.0);
    EXPECT_NEAR(p[0], f * 9.0 / 16.0, 1e-6);
    EXPECT_NEAR(p[5], f, 1e-6);
    // The camera looks along -z, so near and far are at z = -1 and z = -200 and reach -1 and 1
    // after the divide by w.
    EXPECT_NEAR(Apply(p, {0, 0, -1}).z, -1.0f, 1e-5f);
    EXPECT_NEAR(Apply(p, {0, 0, -200}).z, 1.0f, 1e-5f);
}
