// The Gaussian blur against the Python model, the kernel sizes, water
// blending's classes, the debug bitmap as `file` and a struct read see it,
// and the debug image's name rule.

#include "support/pythonreference.h"
#include "support/tempfolder.h"

#include "maplib/tilegrid.h"
#include "mathlib/noise.h"
#include "systemlib/userfolders.h"
#include "worldgenlib/blurmaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace
{
// Runs a command and returns its standard output. The result is empty if the pipe cannot be
// opened, and the exit status is dropped, so callers must judge by the text.
std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}
} // namespace

TEST(BlurMaps, KernelSizesAreOddWithinOneTo255)
{
    // Pairs of requested and resulting size: an even 4 goes up to 5, 300 is held at 255, and zero
    // or less becomes 1.
    const int64_t cases[][2] = {{4, 5}, {5, 5}, {300, 255}, {254, 255}, {0, 1}, {1, 1}, {-7, 1}, {31, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(KernelSize(c[0]), c[1]) << c[0];
    std::vector<float> kernel;
    EXPECT_FALSE(GaussianKernel(kernel, 5, 0.0f)) << "sigma 0 gives no kernel";
    // The square of this sigma, 1e-60, is too small for a float, so it is refused just as zero is.
    EXPECT_FALSE(GaussianKernel(kernel, 5, 1e-30f));
    EXPECT_FALSE(GaussianKernel(kernel, 5, std::nanf("")));
    ASSERT_TRUE(GaussianKernel(kernel, 1, 1.5f));
    // A kernel of one sample scales every value by the square of its entry.
    std::vector<float> map = {2.0f, 3.0f}, temp(2);
    // The map is blurred in place, with `temp` as scratch space of the same size.
    BlurMap(map.data(), temp.data(), 2, 1, kernel.data(), 1);
    EXPECT_FLOAT_EQ(map[1], 3.0f * kernel[0] * kernel[0]);
}

TEST(BlurMaps, BlurAgreesWithThePythonModel)
{
    TempFolder folder(false);
    // Width and height differ so that swapped axes would show.
    const int32_t w = 16, h = 12;
    std::vector<float> map(w * h);
    // Repeatable values from 0 up to below 1: i = 1 gives 7919 % 97 = 62, so 62/97. As 97 is
    // prime, the first 97 cells all differ.
    for (int32_t i = 0; i < w * h; ++i)
        map[i] = static_cast<float>((i * 7919) % 97) / 97.0f;
    // The kernel of 31 is wider than both sides of the map, so its reach passes the edges from any
    // cell.
    for (const auto& [k, sigma] : {std::pair{5, 1.0f}, std::pair{31, 4.0f}, std::pair{3, 0.5f}})
    {
        std::ostringstream job;
        // Nine significant digits are enough to carry a float through text without changing it.
        job.precision(9);
        job << "{\"mode\": \"blur\", \"w\": " << w << ", \"h\": " << h << ", \"k\": " << k << ", \"sigma\": " << sigma
            << ", \"values\": [";
        for (size_t i = 0; i < map.size(); ++i)
            job << (i ? "," : "") << map[i];
        job << "]}";
        const auto rows = RunPythonReference(folder, WL_PASSES_REFERENCE, job.str());
        std::vector<float> kernel, out = map, temp(map.size());
        ASSERT_TRUE(GaussianKernel(kernel, k, sigma));
        BlurMap(out.data(), temp.data(), w, h, kernel.data(), k);
        // The row count is asserted first because the lines below index rows[0].
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), out.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], rows[0][i], 1e-5) << "k " << k << " at " << i;
    }
}

TEST(BlurMaps, AnEvenFieldBlursToTheKernelSumSquaredInTheMiddle)
{
    TileGrid grid;
    grid.Resize(21, 21);
    for (uint32_t i = 0; i < 21 * 21; ++i)
        *grid.At(i) = Tile(3, 0);
    // The table is indexed by tile type, so the grid of type 3 becomes an even field of 1.
    float values[128] = {};
    values[3] = 1.0f;
    std::vector<float> kernel, out;
    ASSERT_TRUE(GaussianKernel(kernel, 5, 1.0f));
    // The kernel's sum is measured, not taken to be 1. It enters once per direction, which gives
    // the square.
    float sum = 0.0f;
    for (float v : kernel)
        sum += v;
    BlendedValueMap(grid, values, 0.0f, kernel.data(), 5, out);
    // Tile (10, 10) is ten tiles from the border and the kernel reaches two, so nothing is lost
    // there. At the corner, part of the kernel falls outside.
    EXPECT_NEAR(out[10 * 21 + 10], sum * sum, 1e-6);
    EXPECT_LT(out[0], out[10 * 21 + 10]) << "zero padding at the corner";
}

TEST(BlurMaps, WaterBlendingKeepsOnlyWaterTilesAndDemotesLoneClasses)
{
    TileGrid grid;
    grid.Resize(9, 9);
    for (uint32_t i = 0; i < 81; ++i)
        *grid.At(i) = Tile(57, 0);
    *grid.At(4u, 4u) = Tile(59, 0); // a lone class 59 tile: its mask blurs below the limit
    *grid.At(0u, 0u) = Tile(7, 0);  // land is never touched
    // Only the settings named here are changed; the others keep their defaults. A default object
    // has sigma 0, which the last check uses to get a refusal.
    BlendWaterParameters p;
    p.kernelSize = 5;
    p.sigma = 1.0f;
    p.value57 = 1.0f;
    p.limit59 = 0.5f;
    p.limit52 = 0.5f;
    p.limit55 = 0.5f;
    p.limit56 = 0.25f;
    ASSERT_TRUE(BlendWater(grid, p));
    EXPECT_EQ(grid.At(0u, 0u)->mType, 7);
    EXPECT_EQ(grid.At(4u, 4u)->mType, 55) << "the lone 59 became 55 and is then reclassified as deep as its ring";
    EXPECT_FALSE(BlendWater(grid, BlendWaterParameters{})) << "sigma 0";
}

TEST(BlurMaps, FractalNoiseBelowOneOctaveIsZero)
{
    PerlinNoise noise;
    // The global points at a local object, so it must be null again before this test returns. The
    // checks between are EXPECTs, which do not leave early.
    sPerlinNoise = &noise;
    EXPECT_EQ(FractalNoise(0.3, 0.7, 0, 0.5), 0.0f);
    EXPECT_EQ(FractalNoise(0.3, 0.7, -3, 0.5), 0.0f);
    // One octave samples at doubled coordinates, 0.3 to 0.6 and 0.7 to 1.4, and the last argument
    // does not scale it.
    EXPECT_FLOAT_EQ(FractalNoise(0.3, 0.7, 1, 0.5), static_cast<float>(noise.Noise(0.6, 1.4, 0.0)));
    sPerlinNoise = nullptr;
}

TEST(BlurMaps, DebugImageIsA32BitBitmapOfTheMapsSize)
{
    TempFolder folder(false);
    const int32_t w = 7, h = 5;
    std::vector<float> map(w * h, 0.25f);
    map[0] = 1.5f; // wraps: trunc(382.5) = 382, low byte 126
    map[1] = std::nanf("");
    const std::string path = folder / "map.bmp";
    TempFolder::Write(path, DebugMapImageBytes(map.data(), w, h));
    const std::string kind = Shell("file -b " + path);
    EXPECT_NE(kind.find("PC bitmap"), std::string::npos) << kind;
    EXPECT_NE(kind.find("7 x 5 x 32"), std::string::npos) << kind;
    const std::string fields =
        Shell("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
              "print(*struct.unpack('<2sIIIIiiHHII16x', d[:54])[1:], d[54], d[57], d[58], d[62], len(d))\" " +
              path);
    // The file is 54 header bytes plus 7 * 5 * 4 = 140 pixel bytes, 194 in all. Of the pixel
    // bytes, 126 is the wrapped 1.5, 255 is the first pixel's fourth byte, 0 is the NaN, and 63 is
    // 0.25 * 255 cut down from 63.75.
    EXPECT_EQ(fields, "194 0 54 40 7 5 1 32 0 140 126 255 0 63 194\n");
}

TEST(BlurMaps, DebugImagesTakeBareNamesIntoTheDebugFolder)
{
    TempFolder documents; // the user folder goes here
    // These names hold a separator, a drive colon or a leading dot, or are empty; joined to the
    // debug folder they could lead elsewhere or name no plain file.
    const char* refused[] = {"", "../x.bmp", "/tmp/x.bmp", "a/b.bmp", "..", ".hidden", "c:x.bmp", "a\\b.bmp"};
    for (const char* name : refused)
        EXPECT_FALSE(IsBareDebugImageName(name)) << name;
    EXPECT_TRUE(IsBareDebugImageName("island_01.bmp"));
    std::vector<float> map(4, 0.5f);
    EXPECT_FALSE(WriteDebugMapImage("../escape.bmp", map.data(), 2, 2));
    ASSERT_TRUE(WriteDebugMapImage("island.bmp", map.data(), 2, 2));
    const std::string written = TempFolder::Read(ExpandPath(GetUserDataPath()) + "debug/island.bmp");
    // A 54 byte header and 2 * 2 pixels of four bytes.
    EXPECT_EQ(written.size(), 54u + 16u);
}
