// The cliff faces under the world's edge against a plain Python reference,
// the cells they make, and the cliffs drawn on Mesa.
#include "terraintest.h"

#include "support/pythonreference.h"

#include "renderlib/terrain/maprenderer.h"
#include "renderlib/terrain/undergroundcells.h"

#include <sstream>

#ifndef WL_TESTS_DIR
#error "WL_TESTS_DIR must name the tests folder"
#endif

namespace
{
// Keeps what the build hands over instead of making buffers.
class RecordingDevice : public TerrainDevice
{
public:
    // No lookup finds a texture here, so the cells test rests on geometry alone.
    ResourceHandle FindTexture(const char*) override { return INVALID_RESOURCE_HANDLE; }
    // The handle returned is the index into mBuffers, counting from 0, which lets a test turn a
    // cell's handle straight back into its vertices. The data is read as GroundVertex whatever
    // stride is passed, so the stride is kept for a check of its own.
    ResourceHandle CreateVertexBuffer(uint32_t count, uint32_t stride, const void* data) override
    {
        const auto* v = static_cast<const GroundVertex*>(data);
        // The vertices are copied because the pointer belongs to the caller, who may reuse the
        // memory after the call.
        mBuffers.emplace_back(v, v + count);
        mStrides.push_back(stride);
        return static_cast<ResourceHandle>(mBuffers.size() - 1);
    }
    // A release is only noted. The vertices stay in mBuffers, so handles given out earlier keep
    // their index.
    void ReleaseVertexBuffer(ResourceHandle handle) override { mReleased.push_back(handle); }
    std::vector<std::vector<GroundVertex>> mBuffers;
    std::vector<uint32_t> mStrides;
    std::vector<ResourceHandle> mReleased;
};

struct Fixture
{
    // Labels failures and also picks the expectation: the test compares it with "borderless" to
    // know which map must give no faces.
    const char* mName;
    uint32_t mWidth, mHeight;
    // (x, y) to type and second byte.
    std::pair<uint8_t, uint8_t> (*mTile)(uint32_t x, uint32_t y);
    // The tile type that gets faces, handed alike to the engine and to the reference.
    uint8_t mFace;
    uint32_t mShapes;
};

const Fixture kFixtures[] = {
    // A ragged impassable border around land, varied variants.
    {"bordered", 20, 18,
     [](uint32_t x, uint32_t y) {
         // Besides the outer ring, the diagonals where x + y divides by 7 are impassable, so
         // borders also run through the inside. Tile (3, 4) is one, with second byte (15 + 12) %
         // 16 = 11.
         const bool edge = x == 0 || y == 0 || x == 19 || y == 17 || (x + y) % 7 == 0;
         return std::make_pair(uint8_t(edge ? 1 : 2), uint8_t((x * 5 + y * 3) % 16));
     },
     1, 3},
    // Impassable 255 faces the layer's own type; type 34 tiles get none.
    {"own type and 34", 9, 6,
     [](uint32_t x, uint32_t y) {
         // Columns 0, 3 and 6 are type 5, which is also this fixture's face type. Row 2 is 34
         // between them, and the rest is 2.
         const uint8_t t = (x % 3 == 0) ? 5 : (y == 2 ? 34 : 2);
         return std::make_pair(t, uint8_t(x + y));
     },
     5, 2},
    // Faces only at the map's edges are never built against the outside.
    {"edges", 33, 17,
     [](uint32_t x, uint32_t y) { return std::make_pair(uint8_t(x == 16 || y == 16 ? 1 : 2), uint8_t(7)); }, 1, 1},
    // A map without borders has no faces.
    {"borderless", 16, 16, [](uint32_t, uint32_t) { return std::make_pair(uint8_t(2), uint8_t(0)); }, 1, 4},
};

// Gives each shape two regions. The first differs by shape, k = 2 giving {0.2, 0.2, 0.25, 0.7}, so
// a wrong choice of shape shows in the texture coordinates. The second is the same for each shape
// and is never sent to the reference, so an engine that used it would not match.
std::vector<std::vector<MaskAtlasRegion>> Shapes(uint32_t count)
{
    std::vector<std::vector<MaskAtlasRegion>> shapes;
    for (uint32_t k = 0; k < count; ++k)
        shapes.push_back({{0.1f * k, 0.2f, 0.1f * k + 0.05f, 0.7f}, {0.9f, 0.9f, 1.0f, 1.0f}});
    return shapes;
}

// Resize has to come first, since the loop writes through the pointers At returns.
void MakeGrid(const Fixture& f, TileGrid& grid)
{
    grid.Resize(f.mWidth, f.mHeight);
    for (uint32_t y = 0; y < f.mHeight; ++y)
        for (uint32_t x = 0; x < f.mWidth; ++x)
        {
            const auto [type, second] = f.mTile(x, y);
            *grid.At(x, y) = Tile(type, second);
        }
}

// Writes the fixture as text for the script: the grid's size, a line of type:second pairs for each
// row, the face type, the shape count, then four numbers for each shape.
std::string ReferenceInput(const Fixture& f)
{
    std::ostringstream in;
    in << "grid " << f.mWidth << " " << f.mHeight << "\n";
    for (uint32_t y = 0; y < f.mHeight; ++y)
    {
        for (uint32_t x = 0; x < f.mWidth; ++x)
        {
            // Both values are uint8_t, which a stream would print as characters, hence the int
            // casts where they are written.
            const auto [type, second] = f.mTile(x, y);
            in << int(type) << ":" << int(second) << " ";
        }
        in << "\n";
    }
    in << "face " << int(f.mFace) << "\nshapes " << f.mShapes << "\n";
    for (const auto& regions : Shapes(f.mShapes))
        in << regions[0].u1 << " " << regions[0].v1 << " " << regions[0].u2 << " " << regions[0].v2 << "\n";
    return in.str();
}

class UndergroundTest : public ::testing::Test
{
protected:
    TempFolder mFolder;
};

TEST_F(UndergroundTest, ChunkFacesMatchThePythonReference)
{
    for (const Fixture& f : kFixtures)
    {
        TileGrid grid;
        MakeGrid(f, grid);
        const auto shapes = Shapes(f.mShapes);
        std::vector<std::vector<double>> engine;
        // One buffer serves each chunk in turn, sized for the largest chunk. After a call only the
        // first n entries belong to the current chunk.
        std::vector<GroundVertex> out(underground::kMaxChunkVertices);
        // The chunk count rounds up so that a partial chunk is built too: 33 x 17 tiles give 48 /
        // 16 = 3 by 32 / 16 = 2 chunks.
        for (uint32_t cy = 0; cy < (f.mHeight + 15) / 16; ++cy)
            for (uint32_t cx = 0; cx < (f.mWidth + 15) / 16; ++cx)
            {
                const uint32_t n = underground::BuildChunkFaces(grid, cx, cy, f.mFace, shapes, out.data());
                if (n == 0)
                    continue;
                // A chunk with faces becomes a header row of three numbers, then n rows of five.
                // Empty chunks leave no row, so the reference has to skip them as well and visit
                // chunks in the same order, x fastest.
                engine.push_back({double(cx), double(cy), double(n)});
                for (uint32_t i = 0; i < n; ++i)
                {
                    const GroundVertex& v = out[i];
                    // The second texture coordinates are not part of the compared rows, so their
                    // zeros are checked here.
                    EXPECT_TRUE(v.u1 == 0.0f && v.v1 == 0.0f);
                    engine.push_back({v.x, v.y, v.z, v.u0, v.v0});
                }
            }
        const auto reference =
            RunPythonReference(mFolder, WL_TESTS_DIR "/renderlib/underground_reference.py", ReferenceInput(f));
        // A fatal check, because the loops below index both tables by the engine's sizes.
        ASSERT_EQ(engine.size(), reference.size()) << f.mName;
        for (size_t r = 0; r < engine.size(); ++r)
        {
            ASSERT_EQ(engine[r].size(), reference[r].size()) << f.mName << " row " << r;
            for (size_t k = 0; k < engine[r].size(); ++k)
                EXPECT_NEAR(engine[r][k], reference[r][k], 1e-4) << f.mName << " row " << r;
        }
        // Two empty tables would compare equal, so this makes sure that the maps with borders
        // really produced faces.
        if (std::string(f.mName) == "borderless")
            EXPECT_TRUE(reference.empty());
        else
            EXPECT_FALSE(reference.empty()) << f.mName;
    }
}

TEST_F(UndergroundTest, CellsHoldEachLayersFacesWithBoundsAroundThem)
{
    TileGrid grid;
    MakeGrid(kFixtures[0], grid);
    // Two layers: one with shapes, one whose atlas has none (no faces, logged).
    RecordingDevice device;
    TestLayers layers;
    layers.mLayers.push_back(
        std::make_unique<MapLayerRenderData>(device, nullptr, uint8_t(2), nullptr, nullptr, nullptr, false));
    layers.mLayers[0]->ReadMaskAtlas("<Atlas><Elements><Element name=\"1\" u1=\"0\" v1=\"0\" u2=\"1\" v2=\"1\"/>"
                                     "</Elements></Atlas>");
    layers.mLayers.push_back(
        std::make_unique<MapLayerRenderData>(device, nullptr, uint8_t(3), nullptr, nullptr, nullptr, false));
    std::vector<UndergroundCell> cells;
    // Faces are built against type 1. Handle 9 names neither of the two layers and layer 1 has no
    // shapes, so only layer 0 may leave a buffer in a cell.
    underground::BuildCells(grid, 1, {0, 1, 9}, layers, device, cells);
    // 20 x 18 tiles: 2 x 2 chunks, each with a border face.
    ASSERT_EQ(cells.size(), 4u);
    // A Vector2 on the ground plane: its y is the world's z.
    const Vector2 c = grid.LowCorner();
    for (size_t i = 0; i < cells.size(); ++i)
    {
        // Cells are expected row by row, so i = 3 is chunk (1, 1).
        const float cx = float(i % 2), cy = float(i / 2);
        const AABB& b = cells[i].mBounds;
        // A chunk of 16 tiles is 64 units wide, and the box reaches 2 units further on each side.
        // Cell 1 therefore spans c.x + 62 to c.x + 130.
        EXPECT_FLOAT_EQ(b.min.x, c.x + 64 * cx - 2);
        EXPECT_FLOAT_EQ(b.max.x, c.x + 64 * (cx + 1) + 2);
        EXPECT_FLOAT_EQ(b.min.z, c.y + 64 * cy - 2);
        EXPECT_FLOAT_EQ(b.max.z, c.y + 64 * (cy + 1) + 2);
        // The box holds the faces, which drop from the ground to -8.
        EXPECT_FLOAT_EQ(b.min.y, -8.0f);
        EXPECT_FLOAT_EQ(b.max.y, 0.0f);
        ASSERT_EQ(cells[i].mVertexBuffers.size(), 1u);
        EXPECT_TRUE(cells[i].mSecondVertexBuffers.empty());
        const auto& faces = device.mBuffers[cells[i].mVertexBuffers.at(0)];
        for (const GroundVertex& v : faces)
        {
            EXPECT_TRUE(v.x >= b.min.x && v.x <= b.max.x && v.z >= b.min.z && v.z <= b.max.z);
            EXPECT_TRUE(v.y == 0.0f || v.y == -8.0f);
        }
    }
    // x, y, z, u0, v0, u1 and v1 at 4 bytes each make 28.
    for (uint32_t stride : device.mStrides)
        EXPECT_EQ(stride, 28u);
    // Four cells with one buffer each give four releases, and the list is emptied so that no cell
    // keeps a dead handle.
    underground::ReleaseCells(device, cells);
    EXPECT_TRUE(cells.empty());
    EXPECT_EQ(device.mReleased.size(), 4u);
}

class UndergroundDrawTest : public TerrainRenderTest
{
};

TEST_F(UndergroundDrawTest, CliffsDrawInTheirCellsAndNothingWithoutCells)
{
    // The textures are made before the layer that names their files.
    ASSERT_NE(Solid("white", 0xFFFFFFFFu), INVALID_RESOURCE_HANDLE);
    ASSERT_NE(Solid("cliff", rendertest::Rgba(200, 100, 50, 255)), INVALID_RESOURCE_HANDLE);
    mLayers.mLayers.push_back(std::make_unique<MapLayerRenderData>(*mDevice, nullptr, uint8_t(2), nullptr,
                                                                   "images/cliff.tex", "images/white.tex", false));
    mLayers.mLayers[0]->ReadMaskAtlas("<Atlas><Elements><Element name=\"1\" u1=\"0\" v1=\"0\" u2=\"1\" v2=\"1\"/>"
                                      "</Elements></Atlas>");
    TileGrid grid;
    grid.Resize(4, 4);
    // Only the last of each four tiles is impassable, which leaves one straight border and so one
    // flat cliff to look at.
    for (uint32_t i = 0; i < 16; ++i)
        *grid.At(i) = Tile(i % 4 == 3 ? 1 : 2, 0);
    std::vector<UndergroundCell> cells;
    MapRenderer map(*mRenderer, "shaders/ground.vsh", "shaders/ground_overlay.vsh");
    map.SetLayerSource(&mLayers);
    // Seen from the side (+x looking towards -x), the faces at x = 2 stand up.
    Matrix4 p = Matrix4::sIdentity;
    // Clip x is z / 8 + 0.25 and clip y is y / 8 + 0.5. On the 64 pixel view y -8 gives -0.5 and
    // row 0.5 * 32 = 16, y 0 gives row 48, and z 0 gives column 1.25 * 32 = 40.
    p.m[0] = 0.0f, p.m[2] = 1.0f / 8.0f, p.m[3] = 2.0f / 8.0f;
    p.m[4] = 0.0f, p.m[5] = 1.0f / 8.0f, p.m[7] = 0.5f;
    // Depth is -0.05 * x, so a larger x is nearer to the eye. The faces at x = 2 get -0.1, well
    // inside the clip range.
    p.m[8] = -0.05f, p.m[10] = 0.0f;
    const RenderView side(p, Matrix4::sIdentity);
    BeginView(side);
    // With no cells built yet the call has to report that it drew nothing.
    EXPECT_FALSE(map.RenderUnderground(Matrix4::sIdentity, side, {0}, cells, INVALID_RESOURCE_HANDLE, false));
    underground::BuildCells(grid, 1, {0}, mLayers, *mDevice, cells);
    // 4 x 4 tiles fit in a single chunk.
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_TRUE(map.RenderUnderground(Matrix4::sIdentity, side, {0}, cells, INVALID_RESOURCE_HANDLE, false));
    KeepFrame("underground");
    // The cliff spans screen rows 16 (y -8) to 48 (y 0); z 0 is at screen x 40.
    EXPECT_EQ(rendertest::Hex(Pixel(40, 24)), rendertest::Hex(rendertest::Rgba(200, 100, 50, 255)));
    // Above the ground nothing stands.
    EXPECT_EQ(rendertest::Hex(Pixel(40, 56)), rendertest::Hex(0));
    // The second maps are empty for these cells.
    EXPECT_FALSE(map.RenderUnderground(Matrix4::sIdentity, side, {0}, cells, INVALID_RESOURCE_HANDLE, true));
    EndView();
    underground::ReleaseCells(*mDevice, cells);
}
} // namespace
