/*
 * Recomputes matrix products, inverses and vector transforms in double, as a yardstick for the
 * library's own results. ToMat carries a Matrix4 over by flat index, and from there on the element
 * at (row, col) sits at 4 * row + col. RandomMatrix supplies inputs, and MaxAbs reduces a matrix
 * to its largest magnitude.
 */
#pragma once

// Straightforward double-precision reference computations and random inputs
// for checking the math library against something written independently.

#include "mathlib/matrix4.h"

#include <array>
#include <cmath>
#include <random>
#include <utility>

using Mat = std::array<double, 16>;

inline Mat ToMat(const Matrix4& m)
{
    Mat r;
    for (int i = 0; i < 16; ++i)
        r[i] = m[i];
    return r;
}

inline Mat RefMultiply(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            for (int k = 0; k < 4; ++k)
                r[4 * row + col] += a[4 * row + k] * b[4 * k + col];
    return r;
}

// Gauss-Jordan elimination with partial pivoting; false when singular.
inline bool RefInverse(Mat a, Mat* out)
{
    // The row operations that turn a into the identity turn this identity into the inverse; 5 * i
    // hits the diagonal, 0, 5, 10 and 15.
    Mat inv{};
    for (int i = 0; i < 4; ++i)
        inv[5 * i] = 1.0;
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[4 * r + col]) > std::fabs(a[4 * pivot + col]))
                pivot = r;
        // Even the largest candidate is nearly zero, so the matrix counts as singular and *out
        // keeps its old value.
        if (std::fabs(a[4 * pivot + col]) < 1e-12)
            return false;
        for (int c = 0; c < 4; ++c)
        {
            std::swap(a[4 * col + c], a[4 * pivot + c]);
            std::swap(inv[4 * col + c], inv[4 * pivot + c]);
        }
        const double k = 1.0 / a[4 * col + col];
        for (int c = 0; c < 4; ++c)
        {
            a[4 * col + c] *= k;
            inv[4 * col + c] *= k;
        }
        for (int r = 0; r < 4; ++r)
        {
            if (r == col)
                continue;
            // Read before the loop, because the step at c == col clears this very element while
            // later columns still need the factor.
            const double f = a[4 * r + col];
            for (int c = 0; c < 4; ++c)
            {
                a[4 * r + c] -= f * a[4 * col + c];
                inv[4 * r + c] -= f * inv[4 * col + c];
            }
        }
    }
    *out = inv;
    return true;
}

inline std::array<double, 4> RefTransform(const Mat& m, const std::array<double, 4>& v)
{
    std::array<double, 4> r{};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k)
            r[row] += m[4 * row + k] * v[k];
    return r;
}

inline double MaxAbs(const Mat& m)
{
    double r = 0.0;
    for (double e : m)
        r = std::max(r, std::fabs(e));
    return r;
}

// A random matrix with entries in [-2, 2], diagonally weighted so that it is
// comfortably invertible.
inline Matrix4 RandomMatrix(std::mt19937& rng, float diagonal = 3.0f)
{
    std::uniform_real_distribution<float> e(-2.0f, 2.0f);
    Matrix4 m;
    // Indices 0, 5, 10 and 15 get the extra weight, so by default the diagonal lies between 1 and
    // 5.
    for (int i = 0; i < 16; ++i)
        m[i] = e(rng) + (i % 5 == 0 ? diagonal : 0.0f);
    return m;
}
