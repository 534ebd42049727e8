// Waterfalls and interior rooms drawn on Mesa: which mesh each record
// draws, the scroll, the missing texture; a room's walls and floor where its
// matrix puts them, and an unknown room drawing nothing.
#include "terraintest.h"

#include "glrecorder.h"

#include "renderlib/terrain/interiorrenderdata.h"
#include "renderlib/terrain/interiorrenderer.h"
#include "renderlib/terrain/waterfallmeshes.h"
#include "renderlib/terrain/waterfallrenderer.h"

#include <map>

namespace
{
using rendertest::Hex;
using rendertest::Rgba;

class WaterfallRendererTest : public TerrainRenderTest
{
protected:
    // A waterfall file of meshes of the given vertex counts, made by Python.
    void LoadWaterfalls(const std::vector<int>& counts)
    {
        std::string python = "(lambda counts: (lambda table, body: struct.pack('<qQ', len(counts), 16) + table + "
                             "body)(b''.join(struct.pack('<qQ', n, 16 + 16 * len(counts) + 20 * sum(counts[:i])) for "
                             "i, n in enumerate(counts)), b''.join(struct.pack('<5f', (k % 3) * 0.5, -(k // 3) * "
                             "0.5, 0, 0, 0) for n in counts for k in range(n))))([";
        for (int n : counts)
            python += std::to_string(n) + ",";
        python += "])";
        ASSERT_EQ(
            rendertest::Python("import struct\nopen('" + DataPath("falls.bin") + "', 'wb').write(" + python + ")\n"),
            0);
        mFile = TempFolder::Read(DataPath("falls.bin"));
        WaterfallMeshes meshes;
        ASSERT_TRUE(meshes.Read(reinterpret_cast<const uint8_t*>(mFile.data()), mFile.size()));
        for (const WaterfallMesh& mesh : meshes.mMeshes)
            mLayers.mWaterfalls.push_back(
                mDevice->CreateVertexBuffer(mesh.mNumVertices, WaterfallMeshes::kVertexBytes, mesh.mVertices));
    }
    std::string mFile;
};

TEST_F(WaterfallRendererTest, EachRecordDrawsTheMeshOfItsKindOnlyWithTheTexture)
{
    MakeMask("w", Rgba(0, 0, 255, 255), Rgba(0, 0, 128, 255));
    ASSERT_NE(Solid("white", 0xFFFFFFFFu), INVALID_RESOURCE_HANDLE);
    const ResourceHandle water = AddLayer(48, "w");
    const ResourceHandle land = AddLayer(2, "w");
    // Water below a ledge of type 1: straight falls along it, corner falls at its ends.
    TileGrid grid;
    grid.Resize(6, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            *grid.At(x, y) = Tile(y == 0 || (y == 1 && (x == 0 || x == 5)) ? 1 : (x == 0 || x == 5 ? 2 : 48), 0);
    mLayers.GetLayer(water)->Build(grid, nullptr);
    mLayers.GetLayer(land)->Build(grid, nullptr);
    std::map<int32_t, size_t> kinds;
    for (const auto& [key, cell] : mLayers.GetLayer(water)->GetCells())
        for (const WaterfallRecord& r : cell.mWaterfalls)
            ++kinds[r.kind];
    ASSERT_GT(kinds[0], 0u);
    ASSERT_GT(kinds[1], 0u);

    WaterfallRenderer falls(*mRenderer, "shaders/waterfall.vsh");
    falls.SetLayerSource(&mLayers);
    const RenderView view = TopDown(-20, 20);
    auto drawCounts = [&](std::map<std::string, size_t>& out) {
        BeginView(view);
        GLRecorder recorder;
        falls.Render(view, {land, water, 99});
        for (const std::string& call : recorder.CallsOf("glDrawArrays"))
            ++out[call];
        EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors().front();
        EndView();
    };
    // No texture loaded: nothing drawn.
    LoadWaterfalls({6, 12});
    std::map<std::string, size_t> none;
    drawCounts(none);
    EXPECT_TRUE(none.empty());
    ASSERT_NE(mRenderer->GetTextureManager()->Load("images/white.tex"), INVALID_RESOURCE_HANDLE);
    MakeFile("levels/textures/water_fall_mangrove_opaque.tex", "vtex.solid('rgba', 2, 2, (90, 160, 220, 255))");
    ASSERT_NE(mRenderer->GetTextureManager()->Load(WaterfallRenderer::kTexture), INVALID_RESOURCE_HANDLE);
    std::map<std::string, size_t> both;
    drawCounts(both);
    EXPECT_EQ(both["glDrawArrays(0x4, 0, 6)"], kinds[0]);
    EXPECT_EQ(both["glDrawArrays(0x4, 0, 12)"], kinds[1]);
    EXPECT_EQ(both.size(), 2u);
    // A file with one mesh: the corner records have none and draw nothing.
    for (ResourceHandle h : mLayers.mWaterfalls)
        mDevice->ReleaseVertexBuffer(h);
    mLayers.mWaterfalls.clear();
    LoadWaterfalls({6});
    std::map<std::string, size_t> straight;
    drawCounts(straight);
    EXPECT_EQ(straight["glDrawArrays(0x4, 0, 6)"], kinds[0]);
    EXPECT_EQ(straight.size(), 1u);
    for (ResourceHandle h : mLayers.mWaterfalls)
        mDevice->ReleaseVertexBuffer(h);
}

TEST_F(WaterfallRendererTest, ScrollsAdvanceAndWrapAbove10000)
{
    const struct
    {
        std::vector<float> mSteps;
        float mScroll1, mScroll2;
    } cases[] = {
        {{1.0f}, 0.8f, 1.2f},
        {{5000.0f}, 4000.0f, 6000.0f},
        // The second scroll passes 10000 first and starts again.
        {{5000.0f, 5000.0f}, 8000.0f, 0.0f},
        {{5000.0f, 5000.0f, 1.0f}, 8000.8f, 1.2f},
        {{12600.0f}, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        WaterfallRenderer falls(*mRenderer, "shaders/waterfall.vsh");
        for (float dt : c.mSteps)
            falls.Update(dt);
        EXPECT_NEAR(falls.GetScroll1(), c.mScroll1, 1e-2f);
        EXPECT_NEAR(falls.GetScroll2(), c.mScroll2, 1e-2f);
    }
}

// Rooms by handle over the shared meshes.
class TestInteriors : public InteriorSource
{
public:
    const InteriorRenderData* GetInterior(ResourceHandle handle) const override
    {
        const auto found = mRooms.find(handle);
        return found == mRooms.end() ? nullptr : found->second.get();
    }
    Vector3 GetCurrentCenter() const override { return mCenter; }
    ResourceHandle GetBackWallsVB() const override { return mMeshes.mBackWalls; }
    ResourceHandle GetSideWallsVB() const override { return mMeshes.mSideWalls; }
    ResourceHandle GetFloorVB() const override { return mMeshes.mFloor; }
    std::map<ResourceHandle, std::unique_ptr<InteriorRenderData>> mRooms;
    InteriorRoomMeshes mMeshes;
    Vector3 mCenter{0, 0, 0};
};

class InteriorRendererTest : public TerrainRenderTest
{
};

TEST_F(InteriorRendererTest, ARoomShowsItsWallsAndFloorWhereItsMatrixPutsThem)
{
    ASSERT_NE(Solid("walls", Rgba(200, 60, 20, 255)), INVALID_RESOURCE_HANDLE);
    ASSERT_NE(Solid("floor", Rgba(30, 90, 200, 255)), INVALID_RESOURCE_HANDLE);
    TestInteriors interiors;
    interiors.mMeshes.Build(*mDevice);
    // 40 wide, 20 high, 30 deep: turned a quarter, the back wall stands at
    // x -15 and leans back over x -15 to -24.5; the floor covers x -15 to 15,
    // z -20 to 20.
    interiors.mRooms[4] =
        std::make_unique<InteriorRenderData>(*mDevice, Vector3(40, 20, 30), "images/walls.tex", "images/floor.tex");
    interiors.mRooms[5] =
        std::make_unique<InteriorRenderData>(*mDevice, Vector3(10, 10, 10), "images/walls.tex", "images/nofloor.tex");
    EXPECT_TRUE(Logged("ERROR: Floor Texture images/nofloor.tex not found"));
    InteriorRenderer renderer(*mRenderer, "shaders/interior_walls.vsh");
    renderer.SetInteriorSource(&interiors);
    // Looking down on the room, x to the right and z up the screen.
    Matrix4 p = Matrix4::sIdentity;
    p.m[0] = 1.0f / 32.0f;
    p.m[5] = 0.0f, p.m[6] = 1.0f / 32.0f;
    p.m[9] = 0.01f, p.m[10] = 0.0f;
    const RenderView view(p, Matrix4::sIdentity);
    auto pixelAt = [this](float x, float z) { return Pixel(int(32 + x), int(32 + z)); };
    for (int pass = 0; pass < 2; ++pass)
    {
        BeginView(view);
        renderer.Render(view, 4);
        KeepFrame("interior" + std::to_string(pass));
        EXPECT_EQ(Hex(pixelAt(0, 0)), Hex(Rgba(30, 90, 200, 255))) << pass;
        EXPECT_EQ(Hex(pixelAt(10, -15)), Hex(Rgba(30, 90, 200, 255))) << pass;
        EXPECT_EQ(Hex(pixelAt(-20, 0)), Hex(Rgba(200, 60, 20, 255))) << pass;
        EXPECT_EQ(Hex(pixelAt(20, 0)), Hex(0)) << pass;
        EXPECT_EQ(Hex(pixelAt(0, 25)), Hex(0)) << pass;
        EndView();
        // The other room goes; this one draws as before.
        interiors.mRooms.erase(5);
    }
    // An unknown room draws nothing and is reported once.
    BeginView(view);
    GLRecorder recorder;
    renderer.Render(view, 5);
    renderer.Render(view, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(recorder.Count("glDrawArrays"), 0u);
    EndView();
    const std::string log = Log();
    size_t reports = 0;
    for (size_t at = log.find("interiorHandle != INVALID_RESOURCE_HANDLE"); at != std::string::npos;
         at = log.find("interiorHandle != INVALID_RESOURCE_HANDLE", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u);
    interiors.mMeshes.Release(*mDevice);
}
} // namespace
