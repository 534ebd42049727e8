// The ground drawn on Mesa: each pass mode's layers read back at tile
// centres, the overlay's effect and weights, and whole cells culled by the view.
#include "terraintest.h"

#include "glrecorder.h"

#include "renderlib/terrain/maprenderer.h"

namespace
{
using rendertest::Hex;
using rendertest::Rgba;

// kB is higher than kA, so where the two meet B's edge is drawn on the A tile and not the other
// way round. In the rows below this is the 'g' in column 1.
constexpr uint8_t kA = 2, kB = 3, kWater = 48;

class MapRendererTest : public TerrainRenderTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before mRenderer is dereferenced.
        TerrainRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(Solid("white", 0xFFFFFFFFu), INVALID_RESOURCE_HANDLE);
        mMap = std::make_unique<MapRenderer>(*mRenderer, "shaders/ground.vsh", "shaders/ground_overlay.vsh");
        mMap->SetLayerSource(&mLayers);
    }
    void TearDown() override
    {
        // Built on *mRenderer and pointing at mLayers, so it is destroyed before the base class
        // tears down.
        mMap.reset();
        TerrainRenderTest::TearDown();
    }
    // Rows from the bottom of the screen up.
    void Fill(TileGrid& grid, const std::vector<std::vector<uint8_t>>& rows)
    {
        // The first row sets the width, so there must be at least one row and none may be longer
        // than it, or At would be asked for a tile off the grid.
        grid.Resize(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()));
        for (uint32_t y = 0; y < rows.size(); ++y)
            for (uint32_t x = 0; x < rows[y].size(); ++x)
                *grid.At(x, y) = Tile(rows[y][x], 0);
    }
    void Draw(const RenderView& view, uint32_t mode, const std::vector<ResourceHandle>& layers)
    {
        // The view is left open for the caller to read pixels from. Each call needs its own
        // EndView afterwards.
        BeginView(view);
        mMap->Begin();
        mMap->DrawMap(Matrix4::sIdentity, view, layers, INVALID_RESOURCE_HANDLE, false, mode);
        mMap->End();
    }
    std::unique_ptr<MapRenderer> mMap;
};

TEST_F(MapRendererTest, EachModeDrawsItsLayersAndBuffers)
{
    // A capital is a layer's fill, the small letter the darker colour of its edges, and '.' a
    // pixel nothing was drawn on.
    const std::map<char, uint32_t> colours = {
        {'.', Rgba(0, 0, 0, 0)},     {'R', Rgba(255, 0, 0, 255)}, {'r', Rgba(128, 0, 0, 255)},
        {'G', Rgba(0, 255, 0, 255)}, {'g', Rgba(0, 128, 0, 255)}, {'B', Rgba(0, 0, 255, 255)},
        {'b', Rgba(0, 0, 128, 255)},
    };
    MakeMask("a", colours.at('R'), colours.at('r'));
    MakeMask("b", colours.at('G'), colours.at('g'));
    MakeMask("w", colours.at('B'), colours.at('b'));
    const std::vector<ResourceHandle> layers = {AddLayer(kA, "a"), AddLayer(kB, "b"), AddLayer(kWater, "w")};
    TileGrid grid;
    Fill(grid, {{kA, kA, kB, kB}, {kA, kA, kB, kB}, {kWater, kWater, kWater, kWater}, {kA, kA, kB, kB}});
    for (ResourceHandle h : layers)
        mLayers.GetLayer(h)->Build(grid, nullptr);

    // By mode, the colour at each tile centre, rows from the bottom up. Land
    // layers spill their edges over lower types only, and water over land.
    const struct
    {
        // Mode 0 gives land fills, 1 land edges, 3 water fill, 4 water edges and 2 all of them
        // together. In mode 2 the bottom row is "RgGG": tile 1 is type A, but B's edge covers its
        // red. The rows on both sides of the water turn to 'b', as water edges go over land of
        // either type.
        uint32_t mMode;
        const char* mRows[4];
    } cases[] = {
        {0, {"RRGG", "RRGG", "....", "RRGG"}}, {1, {".g..", ".g..", "....", ".g.."}},
        {2, {"RgGG", "bbbb", "BBBB", "bbbb"}}, {3, {"....", "....", "BBBB", "...."}},
        {4, {"....", "bbbb", "....", "bbbb"}},
    };
    // One recorder spans all the modes, so the checks after the loop cover each of them. The
    // front() in their messages runs only on failure, when the list has an entry.
    GLRecorder recorder;
    for (const auto& c : cases)
    {
        Draw(TopDown(), c.mMode, layers);
        KeepFrame("ground_mode" + std::to_string(c.mMode));
        // A tile is 16 pixels wide, so tile 3 is read at pixel 16 * 3 + 8 = 56.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(Hex(Pixel(16 * i + 8, 16 * j + 8)), Hex(colours.at(c.mRows[j][i])))
                    << "mode " << c.mMode << " tile " << i << "," << j;
        EndView();
    }
    EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors().front();
    EXPECT_TRUE(recorder.Refused().empty()) << recorder.Refused().front();
}

TEST_F(MapRendererTest, TheOverlayLerpPicksTheEffectAndItsWeights)
{
    const struct
    {
        // At 1.5 the blue is halfway between 255 and 128, about 191. At 2.25 the third weight
        // takes a quarter off the half strength, 128 * 0.75 = 96. A negative lerp gives the
        // weights of 0.
        float mLerp;
        float mWeights[3];
        uint32_t mPixel;
    } cases[] = {
        // Effect A ignores the overlay; B fades to it, then to its half strength.
        {0.0f, {0, 0, 0}, Rgba(255, 0, 0, 255)},    {0.5f, {0.5f, 0, 0}, Rgba(128, 0, 128, 255)},
        {1.5f, {1, 0.5f, 0}, Rgba(0, 0, 191, 255)}, {2.25f, {1, 1, 0.25f}, Rgba(0, 0, 96, 255)},
        {-3.0f, {0, 0, 0}, Rgba(255, 0, 0, 255)},
    };
    // Fill and edge share one colour, so the pixel depends on the overlay alone.
    MakeMask("a", Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 255));
    ASSERT_NE(Solid("overlay", Rgba(0, 0, 255, 255)), INVALID_RESOURCE_HANDLE);
    ASSERT_TRUE(mMap->SetOverlayTexture("images/overlay.tex"));
    const std::vector<ResourceHandle> layers = {AddLayer(kA, "a")};
    TileGrid grid;
    Fill(grid, {{kA, kA, kA, kA}, {kA, kA, kA, kA}, {kA, kA, kA, kA}, {kA, kA, kA, kA}});
    mLayers.GetLayer(layers[0])->Build(grid, nullptr);
    for (const auto& c : cases)
    {
        float weights[3];
        MapRenderer::OverlayWeights(c.mLerp, weights);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(weights[k], c.mWeights[k]) << c.mLerp;
        mMap->SetOverlayLerp(c.mLerp);
        Draw(TopDown(), MapRenderer::MODE_LAND_FILL, layers);
        EXPECT_TRUE(rendertest::Near(Pixel(24, 24), c.mPixel, 2)) << c.mLerp << ": " << Hex(Pixel(24, 24));
        EndView();
    }
    EXPECT_FALSE(mMap->SetOverlayTexture("images/none.tex"));
    EXPECT_TRUE(Logged("mOverlayTexture != INVALID_RESOURCE_HANDLE"));
}

TEST_F(MapRendererTest, AViewOverOneCornerDrawsOnlyThatCornersCells)
{
    MakeMask("a", Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 255));
    // No layer was added under handle 77; DrawMap has to pass over it without a draw.
    const std::vector<ResourceHandle> layers = {AddLayer(kA, "a"), 77};
    TileGrid grid;
    grid.Resize(64, 64);
    for (uint32_t i = 0; i < 64 * 64; ++i)
        *grid.At(i) = Tile(kA, 0);
    mLayers.GetLayer(layers[0])->Build(grid, nullptr);
    ASSERT_EQ(mLayers.GetLayer(layers[0])->GetCells().size(), 16u);
    // The grid spans -130 to 126; a cell is 64 units wide.
    const struct
    {
        // The first cell runs from -130 to -66, so a view from -130 to -72 stays inside it. One
        // from -100 to -30 crosses -66 on both axes and meets 2 * 2 = 4 cells.
        float mLo, mHi;
        size_t mDraws;
    } cases[] = {{-130, 126, 16}, {-130, -72, 1}, {70, 126, 1}, {-100, -30, 4}};
    for (const auto& c : cases)
    {
        // Made anew for each case so that the count starts from zero.
        GLRecorder recorder;
        Draw(TopDown(c.mLo, c.mHi), MapRenderer::MODE_EVERYTHING, layers);
        EXPECT_EQ(recorder.Count("glDrawArrays"), c.mDraws) << c.mLo << ".." << c.mHi;
        EXPECT_EQ(Hex(Pixel(32, 32)), Hex(Rgba(255, 0, 0, 255)));
        EndView();
    }
    // A view beside the map binds nothing and draws nothing.
    const RenderView beside = TopDown(300, 400);
    // The recorder starts after BeginView, and DrawMap runs without Begin and End, so the zero
    // counts speak of DrawMap alone.
    BeginView(beside);
    GLRecorder recorder;
    mMap->DrawMap(Matrix4::sIdentity, beside, layers, INVALID_RESOURCE_HANDLE, false, MapRenderer::MODE_EVERYTHING);
    EXPECT_EQ(recorder.Count("glDrawArrays"), 0u);
    EXPECT_EQ(recorder.Count("glBindTexture"), 0u);
    EndView();
}
} // namespace
