/*
 * Turns tile types into maps of floats, blurs them, and either writes water types back into the
 * grid or returns the blurred values. Every map is w * h values stored row by row, so tile i and
 * value i describe the same place. Blurring needs a kernel built beforehand and a scratch map as
 * large as the map itself. Noise maps are filled separately from the shared Perlin generator, and
 * a map can be dumped as a grey image for debugging.
 */
#include "worldgenlib/blurmaps.h"

#include "maplib/tilegrid.h"
#include "mathlib/noise.h"
#include "systemlib/logger.h"
#include "systemlib/userfolders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace
{
// Null stands for a grid without tiles, so callers test the pointer before they index it.
Tile* Cells(TileGrid& grid)
{
    return grid.Width() && grid.Height() ? grid.At(0u) : nullptr;
}

// Stores the low byte first whatever the machine's byte order. It overwrites bytes in place, so
// the string must already be long enough.
void PutU16(std::string& out, size_t at, uint32_t v)
{
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void PutU32(std::string& out, size_t at, uint32_t v)
{
    PutU16(out, at, v & 0xFFFF);
    PutU16(out, at + 2, v >> 16);
}

// Scales 0..1 to 0..255 and drops the fraction, so 0.5 gives 127. Values outside that range wrap
// instead of clamping: 1.01 becomes 257 and is stored as 1, and -0.5 becomes -127 and is stored as
// 129.
uint8_t PixelByte(float value)
{
    const double scaled = std::trunc(static_cast<double>(value) * 255.0);
    // Out of the integer range, or not a number: no defined byte, so black.
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0))
        return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)));
}
} // namespace

// The result is odd, so the kernel has a centre sample, and lies in 1..255: 4 gives 5, 300 gives
// 255, and zero or a negative gives 1, which blurs nothing but still scales by the single weight.
int32_t KernelSize(int64_t requested)
{
    int64_t k = requested | 1;
    if (k >= 255)
        k = 255;
    if (k < 2)
        k = 1;
    return static_cast<int32_t>(k);
}

// Weights come from the continuous Gaussian and are not rescaled to sum to 1. With sigma 1 and k 3
// they are about 0.242, 0.399 and 0.242, together 0.883, so a short kernel also darkens the map,
// and thresholds have to allow for that.
bool GaussianKernel(std::vector<float>& out, int32_t k, float sigma)
{
    const float s2 = 2.0f * sigma * sigma;
    const float norm = 1.0f / std::sqrt(static_cast<float>(M_PI) * s2);
    // A zero sigma, or one whose square overflows or is not a number, is refused before out is
    // touched. A negative sigma works like its positive value.
    if (!(s2 > 0.0f) || !std::isfinite(s2) || !std::isfinite(norm))
        return false;
    out.resize(static_cast<size_t>(k));
    for (int32_t i = 0; i < k; ++i)
    {
        const float x = static_cast<float>(i - (k >> 1));
        out[static_cast<size_t>(i)] = std::exp(-(x * x) / s2) * norm;
    }
    return true;
}

// Samples beyond the map count as zero and the remaining weights are not scaled up, so results
// fade towards the edges. The output must not overlap the input, because later samples still read
// the original values.
void Convolve(float* out, const float* in, int32_t w, int32_t h, const float* kernel, int32_t kw, int32_t kh)
{
    const int32_t hx = kw / 2;
    const int32_t hy = kh / 2;
    if (kh == 1)
    {
        // A row kernel: the samples each output takes are a window of its
        // row, cut at the edges, so the inner loop needs no test.
        for (int32_t y = 0; y < h; ++y)
        {
            const float* src = in + static_cast<size_t>(y) * w;
            float* dst = out + static_cast<size_t>(y) * w;
            for (int32_t x = 0; x < w; ++x)
            {
                // The window of kernel indices that land inside the row. With kw 5 and w 10, x 0
                // uses weights 2 to 4 on samples 0 to 2, and x 9 uses weights 0 to 2 on samples 7
                // to 9.
                const int32_t k0 = std::max(0, hx - x);
                const int32_t k1 = std::min(kw, w - x + hx);
                const float* s = src + (x - hx + k0);
                const float* c = kernel + k0;
                float sum = 0.0f;
                for (int32_t i = 0; i < k1 - k0; ++i)
                    sum += s[i] * c[i];
                dst[x] = sum;
            }
        }
        return;
    }
    if (kw == 1)
    {
        // A column kernel: whole rows are added in the kernel's order, which
        // gives every output the same sum, term for term, as a per-sample loop.
        for (int32_t y = 0; y < h; ++y)
        {
            float* dst = out + static_cast<size_t>(y) * w;
            std::fill(dst, dst + w, 0.0f);
            const int32_t k0 = std::max(0, hy - y);
            const int32_t k1 = std::min(kh, h - y + hy);
            for (int32_t ky = k0; ky < k1; ++ky)
            {
                const float* src = in + static_cast<size_t>(y + ky - hy) * w;
                const float c = kernel[ky];
                for (int32_t x = 0; x < w; ++x)
                    dst[x] += src[x] * c;
            }
        }
        return;
    }
    // The general case, for kernels with both sides longer than 1, tests each sample against the
    // map's bounds.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            float sum = 0.0f;
            for (int32_t ky = 0; ky < kh; ++ky)
            {
                const int32_t sy = y + ky - hy;
                if (sy < 0 || sy >= h)
                    continue;
                for (int32_t kx = 0; kx < kw; ++kx)
                {
                    const int32_t sx = x + kx - hx;
                    if (sx >= 0 && sx < w)
                        sum += in[static_cast<size_t>(sy) * w + sx] * kernel[ky * kw + kx];
                }
            }
            out[static_cast<size_t>(y) * w + x] = sum;
        }
}

// A Gaussian separates into a row pass and a column pass, so each tile costs 2 * k products
// instead of k * k. The result ends up in map; temp only carries the rows between the passes and
// must be a different buffer.
void BlurMap(float* map, float* temp, int32_t w, int32_t h, const float* kernel, int32_t k)
{
    Convolve(temp, map, w, h, kernel, k, 1);
    Convolve(map, temp, w, h, kernel, 1, k);
}

// Tiles that blending may rewrite: types 0, 1, 48, 50, 52 and 55 to 64. All others keep their
// type.
bool IsBlendWaterType(uint8_t type)
{
    switch (type)
    {
    case 48:
    case 50:
    case 52:
    case 55:
    case 56:
    case 57:
    case 59:
    case 62:
    case 64:
    case 58:
    case 60:
    case 61:
    case 63:
        return true;
    default:
        return type < 2;
    }
}

// Smooths the outline of one class: tiles mostly surrounded by it join it, and thinly surrounded
// ones drop to 55. The mask is complete before any tile changes, so scan order has no influence.
// With sigma 1 and k 3 a lone tile blurs to about 0.16, so a threshold of 0.5 removes it.
void BlendWaterClass(TileGrid& map, float* mask, float* temp, const float* kernel, int32_t k, uint8_t waterClass,
                     float threshold)
{
    Tile* cells = Cells(map);
    if (!cells)
        return;
    const int32_t w = static_cast<int32_t>(map.Width());
    const int32_t h = static_cast<int32_t>(map.Height());
    const size_t count = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < count; ++i)
        mask[i] = cells[i].mType == waterClass ? 1.0f : 0.0f;
    BlurMap(mask, temp, w, h, kernel, k);
    for (size_t i = 0; i < count; ++i)
    {
        Tile& tile = cells[i];
        if (!IsBlendWaterType(tile.mType))
            continue;
        if (mask[i] > threshold)
            tile.mType = waterClass;
        else if (tile.mType == waterClass)
            tile.mType = 55;
    }
}

// Returns false only when sigma gives no usable kernel, and the map is then unchanged. An empty
// map counts as success.
bool BlendWater(TileGrid& map, const BlendWaterParameters& p)
{
    Tile* cells = Cells(map);
    if (!cells)
        return true;
    const int32_t k = KernelSize(p.kernelSize);
    std::vector<float> kernel;
    if (!GaussianKernel(kernel, k, p.sigma))
        return false;
    const int32_t w = static_cast<int32_t>(map.Width());
    const int32_t h = static_cast<int32_t>(map.Height());
    const size_t count = static_cast<size_t>(w) * h;
    std::vector<float> values(count), temp(count);
    // Order matters: the second call sees the types the first one left, and may turn a 59 tile
    // into 52.
    BlendWaterClass(map, values.data(), temp.data(), kernel.data(), k, 59, p.limit59);
    BlendWaterClass(map, values.data(), temp.data(), kernel.data(), k, 52, p.limit52);
    for (size_t i = 0; i < count; ++i)
    {
        switch (cells[i].mType)
        {
        case 1:
        case 57:
            values[i] = p.value57;
            break;
        case 56:
            values[i] = p.value56;
            break;
        case 55:
            values[i] = p.value55;
            break;
        // Land and the two classes just settled also get a value, since they bleed into
        // neighbouring water through the blur.
        default:
            values[i] = p.valueOther;
            break;
        }
    }
    BlurMap(values.data(), temp.data(), w, h, kernel.data(), k);
    for (size_t i = 0; i < count; ++i)
    {
        Tile& tile = cells[i];
        // Types 59 and 52 stay as the two class passes left them; only the remaining water is
        // split again.
        if (!IsBlendWaterType(tile.mType) || tile.mType == 59 || tile.mType == 52)
            continue;
        // The 55 limit is tested first, so 56 needs a limit56 below limit55. With limits 0.6 and
        // 0.3, a value of 0.7 gives 55, 0.4 gives 56 and 0.1 gives 57.
        tile.mType = values[i] > p.limit55 ? 55 : (values[i] > p.limit56 ? 56 : 57);
    }
    return true;
}

void BlendedValueMap(const TileGrid& map, const float (&values)[128], float defaultValue, const float* kernel,
                     int32_t k, std::vector<float>& out)
{
    const int32_t w = static_cast<int32_t>(map.Width());
    const int32_t h = static_cast<int32_t>(map.Height());
    const size_t count = static_cast<size_t>(w) * h;
    out.assign(count, 0.0f);
    if (count == 0)
        return;
    const Tile* cells = map.At(0u);
    // The table covers types 0 to 127; higher ones take the default instead of reading past its
    // end.
    for (size_t i = 0; i < count; ++i)
        out[i] = cells[i].mType < 128 ? values[cells[i].mType] : defaultValue;
    std::vector<float> temp(count);
    BlurMap(out.data(), temp.data(), w, h, kernel, k);
}

// Each octave doubles the frequency, starting at 2, and multiplies the weight by persistence.
// Dividing by the total weight keeps the scale independent of the octave count: three octaves at
// 0.5 weigh 1, 0.5 and 0.25, divided by 1.75. Without a generator or octaves the result is 0.
float FractalNoise(double x, double y, int32_t octaves, double persistence)
{
    if (octaves < 1 || !sPerlinNoise)
        return 0.0f;
    double sum = 0.0, total = 0.0, amplitude = 1.0, frequency = 2.0;
    for (int32_t i = 0; i < octaves; ++i)
    {
        sum += sPerlinNoise->Noise(frequency * x, frequency * y, 0.0) * amplitude;
        total += amplitude;
        amplitude *= persistence;
        frequency *= 2.0;
    }
    return static_cast<float>(sum / total);
}

void NoiseMap(float* out, int32_t w, int32_t h, int32_t octaves, double persistence, double scale, double xOffset,
              double yOffset)
{
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i)
        {
            // Coordinates are fractions of the map centred on zero, so another resolution samples
            // the same area of noise. The offset is in map widths, because it is added before
            // scaling.
            const double x = ((static_cast<double>(i) / w) - 0.5 + xOffset) * scale;
            const double y = ((static_cast<double>(j) / h) - 0.5 + yOffset) * scale;
            out[static_cast<size_t>(j) * w + i] = FractalNoise(x, y, octaves, persistence);
        }
}

// Builds an uncompressed 32-bit BMP: 54 bytes of headers, then four bytes per pixel, so rows need
// no padding. Header fields not set here stay zero from the fill. The positive height means rows
// run bottom-up, so the map's first row shows at the bottom.
std::string DebugMapImageBytes(const float* map, int32_t w, int32_t h)
{
    const uint32_t pixels = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4u;
    std::string out(54 + static_cast<size_t>(pixels), '\0');
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out, 2, 54 + pixels);
    PutU32(out, 10, 54);
    PutU32(out, 14, 40);
    PutU32(out, 18, static_cast<uint32_t>(w));
    PutU32(out, 22, static_cast<uint32_t>(h));
    PutU16(out, 26, 1);
    PutU16(out, 28, 32);
    PutU32(out, 34, pixels);
    const size_t count = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < count; ++i)
    {
        const char b = static_cast<char>(PixelByte(map[i]));
        char* p = &out[54 + i * 4];
        p[0] = b;
        p[1] = b;
        p[2] = b;
        p[3] = static_cast<char>(255);
    }
    return out;
}

// With no slash allowed and no leading dot, neither a path nor ".." gets through, while "map.bmp"
// does.
bool IsBareDebugImageName(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (char c : name)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

bool WriteDebugMapImage(const std::string& name, const float* map, int32_t w, int32_t h)
{
    // A script names the file, never the folder: anything but a bare name
    // could reach outside the user folder.
    if (!IsBareDebugImageName(name))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "GenerateBlendedMap: debug image name refused (a bare file name only)");
        return false;
    }
    const std::string folder = ExpandPath(GetUserDataPath()) + "debug";
    std::error_code error;
    // The error is not examined: if the folder could not be made, opening the file fails and
    // reports it.
    std::filesystem::create_directories(folder, error);
    const std::string bytes = DebugMapImageBytes(map, w, h);
    FILE* file = fopen((folder + "/" + name).c_str(), "wb");
    if (!file)
        return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the test so that it also happens after a short write, and a failed
    // final flush counts as failure.
    return fclose(file) == 0 && written;
}
