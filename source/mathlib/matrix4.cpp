/*
 * Builds and inverts 4x4 transforms stored row by row, with element (r, c) at m[4 * r + c] and
 * points taken as column vectors, so translation sits in m[3], m[7] and m[11]. The builders
 * overwrite the whole output and return the same pointer, which lets calls be nested. LookAt and
 * the two projections agree that the view looks along negative z, and the projections map the near
 * and far planes to depths -1 and 1.
 */
#include "mathlib/matrix4.h"

#include <cmath>

namespace
{
// The builders' degrees-to-radians factor is taken in single precision, in
// this order (degrees * pi / 180), so matrices match bit for bit wherever
// they are rebuilt.
constexpr float kPi = 3.1415927f;

float ToRadians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// This also clears m[15], so an affine builder must set it to 1 afterwards; Perspective leaves it
// 0 on purpose.
Matrix4* Zero(Matrix4* out)
{
    for (float& e : out->m)
        e = 0.0f;
    return out;
}
} // namespace

Matrix4* Matrix4::Identity(Matrix4* out)
{
    *out = sIdentity;
    return out;
}

Matrix4* Matrix4::Translation(Matrix4* out, float x, float y, float z)
{
    *out = sIdentity;
    out->m[3] = x;
    out->m[7] = y;
    out->m[11] = z;
    return out;
}

Matrix4* Matrix4::TranslationFromVector(Matrix4* out, const Vector3& t)
{
    return Translation(out, t.x, t.y, t.z);
}

Matrix4* Matrix4::Scale(Matrix4* out, float x, float y, float z)
{
    Zero(out);
    out->m[0] = x;
    out->m[5] = y;
    out->m[10] = z;
    out->m[15] = 1.0f;
    return out;
}

Matrix4* Matrix4::ScaleFromVector(Matrix4* out, const Vector3& s)
{
    return Scale(out, s.x, s.y, s.z);
}

// The scale acts first and the translation is not scaled: with s.x = 2 and t.x = 1, x = 3 becomes
// 7, not 8.
Matrix4* Matrix4::ScaleTranslation(Matrix4* out, const Vector3& s, const Vector3& t)
{
    Scale(out, s.x, s.y, s.z);
    out->m[3] = t.x;
    out->m[7] = t.y;
    out->m[11] = t.z;
    return out;
}

// Adds k times y to x and leaves y and z alone.
Matrix4* Matrix4::ShearXY(Matrix4* out, float k)
{
    *out = sIdentity;
    out->m[1] = k;
    return out;
}

// A positive angle turns +z towards +y: at 90 degrees (0, 1, 0) goes to (0, 0, -1). This is the
// opposite sense to RotationAxis about (1, 0, 0).
Matrix4* Matrix4::RotationX(Matrix4* out, float degrees)
{
    const float theta = ToRadians(degrees);
    const float c = std::cos(theta), s = std::sin(theta);
    *out = sIdentity;
    out->m[5] = c;
    out->m[6] = s;
    out->m[9] = -s;
    out->m[10] = c;
    return out;
}

// Here the sense does match RotationAxis about (0, 1, 0); the sign of s differs from the X and Z
// builders in effect, so the three cannot be swapped for one another by renaming axes.
Matrix4* Matrix4::RotationY(Matrix4* out, float degrees)
{
    const float theta = ToRadians(degrees);
    const float c = std::cos(theta), s = std::sin(theta);
    *out = sIdentity;
    out->m[0] = c;
    out->m[2] = s;
    out->m[8] = -s;
    out->m[10] = c;
    return out;
}

// At 90 degrees (1, 0, 0) goes to (0, -1, 0), the reverse of RotationAxis about (0, 0, 1).
Matrix4* Matrix4::RotationZ(Matrix4* out, float degrees)
{
    const float theta = ToRadians(degrees);
    const float c = std::cos(theta), s = std::sin(theta);
    *out = sIdentity;
    out->m[0] = c;
    out->m[1] = s;
    out->m[4] = -s;
    out->m[5] = c;
    return out;
}

// Fills a 3x3 matrix, also row by row. The axis must have unit length, since x, y and z enter
// squared without being normalised; a longer axis would add scaling.
float* Matrix4::RotationAxis(float out[9], const Vector3& axis, float degrees)
{
    const float theta = ToRadians(degrees);
    const float c = std::cos(theta), s = std::sin(theta), t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    out[0] = x * x * t + c;
    out[1] = x * y * t - z * s;
    out[2] = x * z * t + y * s;
    out[3] = x * y * t + z * s;
    out[4] = y * y * t + c;
    out[5] = y * z * t - x * s;
    out[6] = x * z * t - y * s;
    out[7] = y * z * t + x * s;
    out[8] = z * z * t + c;
    return out;
}

// Transposes the upper 3x3 of source, so its first three rows become the columns: (1, 0, 0) maps
// to the first row plus t. The translation held in source is dropped. For a pure rotation the
// transpose is also the inverse.
Matrix4* Matrix4::FromBasis(Matrix4* out, const Matrix4& source, const Vector3& t)
{
    const Matrix4 src = source; // out may be the source
    const float* a = &src.m[0];
    const float* b = &src.m[4];
    const float* c = &src.m[8];
    *out = {{a[0], b[0], c[0], t.x, a[1], b[1], c[1], t.y, a[2], b[2], c[2], t.z, 0.0f, 0.0f, 0.0f, 1.0f}};
    return out;
}

Matrix4* Matrix4::Perspective(Matrix4* out, float fovDegrees, float aspect, float zNear, float zFar)
{
    // f is the cotangent of half the vertical angle; 90 degrees gives 1, and an aspect of 2 then
    // halves the x scale.
    const float f = 1.0f / std::tan(fovDegrees / 2.0f * kPi / 180.0f);
    Zero(out);
    out->m[0] = f / aspect;
    out->m[5] = f;
    // With zNear = 1 and zFar = 3 these are -2 and -3: z = -1 gives -1 / 1 = -1 and z = -3 gives 3
    // / 3 = 1. Equal near and far values would divide by zero.
    out->m[10] = -(zFar + zNear) / (zFar - zNear);
    out->m[11] = -2.0f * zFar * zNear / (zFar - zNear);
    // Makes w equal to -z, so the later division by w shrinks distant points.
    out->m[14] = -1.0f;
    return out;
}

// top comes before bottom in the parameters. With left 0, right 800, top 0 and bottom 600, the
// point (0, 0) maps to (-1, 1) and (800, 600) to (1, -1), so y runs downwards.
Matrix4* Matrix4::Orthographic(Matrix4* out, float left, float right, float top, float bottom, float zNear, float zFar)
{
    Zero(out);
    out->m[0] = 2.0f / (right - left);
    out->m[3] = -(right + left) / (right - left);
    out->m[5] = 2.0f / (top - bottom);
    out->m[7] = -(top + bottom) / (top - bottom);
    out->m[10] = -2.0f / (zFar - zNear);
    out->m[11] = -(zFar + zNear) / (zFar - zNear);
    out->m[15] = 1.0f;
    return out;
}

Matrix4* Matrix4::LookAt(Matrix4* out, const Vector3& eye, const Vector3& direction, const Vector3& up)
{
    // The side vector is up x direction rather than direction x up, so these
    // views have determinant -1; the game's cameras and shaders are built on it.
    const Vector3 s = Vector3::Normalised(Vector3::Cross(up, direction));
    // u comes straight from up and is not rebuilt from s and f, so the rows are mutually
    // perpendicular only when up is perpendicular to direction.
    const Vector3 u = Vector3::Normalised(up);
    const Vector3 f = Vector3::Normalised(direction);
    const Matrix4 rotation = {
        {s.x, s.y, s.z, 0.0f, u.x, u.y, u.z, 0.0f, -f.x, -f.y, -f.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
    Matrix4 move;
    // Moves the eye to the origin, the point the rotation turns about.
    Translation(&move, -eye.x, -eye.y, -eye.z);
    return Multiply(out, rotation, move);
}

// Inverts through the adjugate divided by the determinant. A determinant of exactly zero yields
// the zero matrix, and since the returned pointer is out either way, a caller has to look at the
// contents to notice.
Matrix4* InvertMatrix(Matrix4* out, const Matrix4& matrix)
{
    const float* a = matrix.m;
    // 2x2 minors of the top two rows (s) and of the bottom two rows (c).
    const float s0 = a[0] * a[5] - a[4] * a[1];
    const float s1 = a[0] * a[6] - a[4] * a[2];
    const float s2 = a[0] * a[7] - a[4] * a[3];
    const float s3 = a[1] * a[6] - a[5] * a[2];
    const float s4 = a[1] * a[7] - a[5] * a[3];
    const float s5 = a[2] * a[7] - a[6] * a[3];
    const float c5 = a[10] * a[15] - a[14] * a[11];
    const float c4 = a[9] * a[15] - a[13] * a[11];
    const float c3 = a[9] * a[14] - a[13] * a[10];
    const float c2 = a[8] * a[15] - a[12] * a[11];
    const float c1 = a[8] * a[14] - a[12] * a[10];
    const float c0 = a[8] * a[13] - a[12] * a[9];

    // Minors are numbered by column pair: 0 is columns 0 and 1, then 0-2, 0-3, 1-2, 1-3 and 2-3.
    // Each product joins pairs that share no column, so its indices add up to 5.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (std::fabs(det) == 0.0f)
        return Zero(out);
    const float k = 1.0f / det;

    // Collected in a local because out may be the input matrix, whose elements are read until the
    // last line. For a scale of (2, 4, 5), det is 8 * 5 = 40 and m[0] becomes 4 * 5 / 40 = 0.5.
    Matrix4 r;
    r.m[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * k;
    r.m[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k;
    r.m[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * k;
    r.m[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k;
    r.m[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k;
    r.m[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * k;
    r.m[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k;
    r.m[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * k;
    r.m[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * k;
    r.m[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k;
    r.m[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * k;
    r.m[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k;
    r.m[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k;
    r.m[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * k;
    r.m[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k;
    r.m[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * k;
    *out = r;
    return out;
}
