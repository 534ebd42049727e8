#include "mathlib/noise.h"

#include <cmath>

PerlinNoise* sPerlinNoise = nullptr;

namespace
{
// The reference permutation of 0..255 of improved noise, twice over.
constexpr uint8_t kPermutation[512] = {
#define WL_PERMUTATION                                                                                                 \
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37, 240,  \
        21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33,   \
        88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158,  \
        231, 83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63,   \
        161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100,     \
        109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, \
        59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153,   \
        101, 155, 167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218,     \
        246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107,   \
        49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205,    \
        93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180
    WL_PERMUTATION, WL_PERMUTATION
#undef WL_PERMUTATION
};

double Fade(double t)
{
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

double Lerp(double t, double a, double b)
{
    return a + t * (b - a);
}

double Grad(uint32_t hash, double x, double y, double z)
{
    const uint32_t h = hash & 15;
    const double first = h < 8 ? x : y;
    const double second = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -first : first) + ((h & 2) ? -second : second);
}

// The low eight bits of a whole-number double. Converting a double outside
// the int range is undefined, and scripts can pass any number, so large
// values take the exact modulo instead; the fraction there is 0 anyway.
int LowByte(double whole)
{
    if (whole > -2147483648.0 && whole < 2147483648.0)
        return static_cast<int>(whole) & 255;
    if (!std::isfinite(whole))
        return 0;
    double r = std::fmod(whole, 256.0);
    if (r < 0.0)
        r += 256.0;
    return static_cast<int>(r);
}
} // namespace

PerlinNoise::PerlinNoise()
{
    for (int i = 0; i < 512; ++i)
        mPermutation[i] = kPermutation[i];
    sPerlinNoise = nullptr;
}

double PerlinNoise::Noise(double x, double y, double z) const
{
    const uint32_t* p = mPermutation;
    const double floorX = std::floor(x), floorY = std::floor(y), floorZ = std::floor(z);
    const int X = LowByte(floorX), Y = LowByte(floorY), Z = LowByte(floorZ);
    x -= floorX;
    y -= floorY;
    z -= floorZ;
    const double u = Fade(x), v = Fade(y), w = Fade(z);

    const uint32_t A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
    const uint32_t B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;

    const double n = Lerp(w,
                          Lerp(v, Lerp(u, Grad(p[AA], x, y, z), Grad(p[BA], x - 1, y, z)),
                               Lerp(u, Grad(p[AB], x, y - 1, z), Grad(p[BB], x - 1, y - 1, z))),
                          Lerp(v, Lerp(u, Grad(p[AA + 1], x, y, z - 1), Grad(p[BA + 1], x - 1, y, z - 1)),
                               Lerp(u, Grad(p[AB + 1], x, y - 1, z - 1), Grad(p[BB + 1], x - 1, y - 1, z - 1))));
    return (n + 1.0) * 0.5;
}

namespace
{
float SimplexGradient(int64_t corner)
{
    const int h = kPermutation[corner & 255] & 15;
    const float g = 1.0f + static_cast<float>(h & 7);
    return (h & 8) ? -g : g;
}
} // namespace

float SimplexNoise1D(float x, float* derivative)
{
    // The left corner is the truncation of x for positive x and one below it
    // otherwise (so a negative whole number takes the corner below, with a
    // fraction of 1; the noise is 0 there either way). Corners are 64-bit so
    // the conversion is defined for any float road or script data can hold;
    // beyond 2^62 every float is a multiple of 256, whose corner has the low
    // byte of 0 (or of -1 below zero) and a fraction of 0.
    constexpr float kCornerLimit = 4.611686e18f; // 2^62
    int64_t i0;
    float x0;
    if (std::fabs(x) < kCornerLimit)
    {
        i0 = x > 0.0f ? static_cast<int64_t>(x) : static_cast<int64_t>(x) - 1;
        x0 = x - static_cast<float>(i0);
    }
    else
    {
        i0 = x > 0.0f ? 0 : -1;
        x0 = std::isfinite(x) ? 0.0f : x - x;
    }
    const int64_t i1 = i0 + 1;
    const float x1 = x0 - 1.0f;

    const float g0 = SimplexGradient(i0), g1 = SimplexGradient(i1);
    const float x20 = x0 * x0, x21 = x1 * x1;
    const float t0 = 1.0f - x20, t1 = 1.0f - x21;
    const float t20 = t0 * t0, t21 = t1 * t1;
    const float t40 = t20 * t20, t41 = t21 * t21;
    const float n0 = t40 * g0 * x0;
    const float n1 = t41 * g1 * x1;

    if (derivative)
    {
        float d = t20 * t0 * g0 * x20 + t21 * t1 * g1 * x21;
        d *= -8.0f;
        d += t40 * g0 + t41 * g1;
        *derivative = d * 0.25f;
    }
    return 0.25f * (n0 + n1);
}
