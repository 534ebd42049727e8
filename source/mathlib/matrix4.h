#pragma once

#include "mathlib/vector.h"

// A 4x4 matrix of 32-bit floats in row-major order: element [4 * r + c] is
// row r, column c. It acts on column vectors (v' = M * v), so a translation
// sits in elements 3, 7 and 11. The renderer's shader constants rely on this
// layout. Builders take their output by pointer, write all sixteen elements
// and return the output; angles are in degrees.
struct Matrix4
{
    float m[16];

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    bool operator==(const Matrix4& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }

    // The process-wide identity.
    static const Matrix4 sIdentity;

    // out = a * b. out may be a or b.
    static Matrix4* Multiply(Matrix4* out, const Matrix4& a, const Matrix4& b);
    // M * v.
    static Vector4* TransformVector4(Vector4* out, const Matrix4& M, const Vector4& v);
    // M * (p, 1) divided by its w, with no guard for w = 0.
    static Vector3* TransformPoint(Vector3* out, const Matrix4& M, const Vector3& p);

    static Matrix4* Identity(Matrix4* out);
    // Identity with the translation (x, y, z).
    static Matrix4* Translation(Matrix4* out, float x, float y, float z);
    static Matrix4* TranslationFromVector(Matrix4* out, const Vector3& t);
    // Diagonal (x, y, z, 1).
    static Matrix4* Scale(Matrix4* out, float x, float y, float z);
    static Matrix4* ScaleFromVector(Matrix4* out, const Vector3& s);
    // Diagonal (s, 1) with the translation t: a scale followed by a move.
    static Matrix4* ScaleTranslation(Matrix4* out, const Vector3& s, const Vector3& t);
    // Identity with element [1] = k: x gains k times y.
    static Matrix4* ShearXY(Matrix4* out, float k);

    // Rotations about the axes. X and Z turn the opposite way to Y:
    // RotationZ(90) takes (1, 0, 0) to (0, -1, 0), RotationY(90) to (0, 0, -1).
    static Matrix4* RotationX(Matrix4* out, float degrees);
    static Matrix4* RotationY(Matrix4* out, float degrees);
    static Matrix4* RotationZ(Matrix4* out, float degrees);
    // A 3x3 rotation about a unit axis, nine floats in row-major order (not a
    // 4x4: rows are three floats apart).
    static float* RotationAxis(float out[9], const Vector3& axis, float degrees);
    // The transposed 3x3 of the source's first three rows, plus the translation t.
    static Matrix4* FromBasis(Matrix4* out, const Matrix4& source, const Vector3& t);

    // OpenGL-style perspective projection; fov is the vertical field of view.
    static Matrix4* Perspective(Matrix4* out, float fovDegrees, float aspect, float zNear, float zFar);
    // OpenGL-style orthographic projection (note the order top, bottom).
    static Matrix4* Orthographic(Matrix4* out, float left, float right, float top, float bottom, float zNear,
                                 float zFar);
    // The view matrix R * Translation(-eye), R having the rows
    // normalise(up x direction), normalise(up), -normalise(direction). The up
    // vector is not made perpendicular to the direction.
    static Matrix4* LookAt(Matrix4* out, const Vector3& eye, const Vector3& direction, const Vector3& up);
};

inline constexpr Matrix4 Matrix4::sIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

inline Matrix4* Matrix4::Multiply(Matrix4* out, const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    for (int row = 0; row < 4; ++row)
    {
        const float* ar = &a.m[4 * row];
        for (int c = 0; c < 4; ++c)
            r.m[4 * row + c] = ar[0] * b.m[c] + ar[1] * b.m[4 + c] + ar[2] * b.m[8 + c] + ar[3] * b.m[12 + c];
    }
    *out = r;
    return out;
}

inline Matrix4 operator*(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    Matrix4::Multiply(&r, a, b);
    return r;
}

inline Vector4* Matrix4::TransformVector4(Vector4* out, const Matrix4& M, const Vector4& v)
{
    const float* e = M.m;
    const Vector4 r(
        e[0] * v.x + e[1] * v.y + e[2] * v.z + e[3] * v.w, e[4] * v.x + e[5] * v.y + e[6] * v.z + e[7] * v.w,
        e[8] * v.x + e[9] * v.y + e[10] * v.z + e[11] * v.w, e[12] * v.x + e[13] * v.y + e[14] * v.z + e[15] * v.w);
    *out = r;
    return out;
}

inline Vector3* Matrix4::TransformPoint(Vector3* out, const Matrix4& M, const Vector3& p)
{
    Vector4 r;
    TransformVector4(&r, M, Vector4(p, 1.0f));
    *out = Vector3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

// The general inverse by cofactors. A matrix whose determinant is exactly 0
// gives the all-zero matrix. out may be m.
Matrix4* InvertMatrix(Matrix4* out, const Matrix4& m);
