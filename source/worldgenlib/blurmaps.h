#pragma once

// Float maps of the tile map's size (row-major, index y * w + x) and the one
// separable Gaussian blur with zero padding they share: water blending, the
// blurred value map of the tile types and the blurred fractal noise map.

#include <cstdint>
#include <string>
#include <vector>

class TileGrid;

// A script's kernel size made odd and kept within 1 to 255.
int32_t KernelSize(int64_t requested);
// k samples of exp(-x^2 / 2 sigma^2) / sqrt(2 pi sigma^2), x centred, not
// renormalised. False (out untouched) when sigma gives no finite kernel
// (0, too small, not finite).
bool GaussianKernel(std::vector<float>& out, int32_t k, float sigma);
// out(x, y) = sum of in(x + kx - kw/2, y + ky - kh/2) * kernel[ky * kw + kx]
// over the samples inside the map (zero padding), in 32-bit floats.
void Convolve(float* out, const float* in, int32_t w, int32_t h, const float* kernel, int32_t kw, int32_t kh);
// Horizontal then vertical pass of a k-sample kernel; temp holds w * h.
void BlurMap(float* map, float* temp, int32_t w, int32_t h, const float* kernel, int32_t k);

// Water blending: one water class softened by its blurred mask against the
// threshold, and the whole pass (59 and 52 classes, then depth by the blurred
// depth map).
struct BlendWaterParameters
{
    int64_t kernelSize = 0;
    float sigma = 0.0f;
    float valueOther = 0.0f, value55 = 0.0f, value56 = 0.0f, value57 = 0.0f;
    float limit55 = 0.0f, limit56 = 0.0f, limit59 = 0.0f, limit52 = 0.0f;
};
// The tile types the blending treats as water.
bool IsBlendWaterType(uint8_t type);
void BlendWaterClass(TileGrid& map, float* mask, float* temp, const float* kernel, int32_t k, uint8_t waterClass,
                     float threshold);
// False (map untouched) when sigma gives no kernel.
bool BlendWater(TileGrid& map, const BlendWaterParameters& p);

// The value map of the tile types: types 0 to 127 take their value from
// `values` (128 entries), other types the default; then blurred.
void BlendedValueMap(const TileGrid& map, const float (&values)[128], float defaultValue, const float* kernel,
                     int32_t k, std::vector<float>& out);

// Fractal Perlin noise: octaves from frequency 2, amplitude times persistence.
// Fewer than one octave gives 0.
float FractalNoise(double x, double y, int32_t octaves, double persistence);
void NoiseMap(float* out, int32_t w, int32_t h, int32_t octaves, double persistence, double scale, double xOffset,
              double yOffset);

// The debug bitmap of a map: a 32-bit bottom-up Windows bitmap whose pixels
// carry the low byte of trunc(value * 255) three times and 255.
std::string DebugMapImageBytes(const float* map, int32_t w, int32_t h);
// Whether a script's debug image name is a bare file name (letters, digits,
// '_', '-', '.', not starting with '.', at most 64 characters).
bool IsBareDebugImageName(const std::string& name);
// Writes the bitmap as `name` into the user folder's "debug" folder; false
// (nothing written) for a name that is not bare or a file that cannot be
// written.
bool WriteDebugMapImage(const std::string& name, const float* map, int32_t w, int32_t h);
