// The creep and flood layers drawn on Mesa with their own effects: creep
// cells and the wet cells of a flood grid (sources included, as the layer
// counts every cell with water its own) read back at their centres, and dry
// or blocked cells left bare.
#include "terraintest.h"

#include "glrecorder.h"

#include "maplib/creepfield.h"
#include "maplib/floodfield.h"
#include "renderlib/terrain/maprenderer.h"

namespace
{
using rendertest::Hex;
using rendertest::Rgba;

class CreepFloodLayerTest : public TerrainRenderTest
{
protected:
    void SetUp() override
    {
        TerrainRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(Solid("white", 0xFFFFFFFFu), INVALID_RESOURCE_HANDLE);
        MakeMask("m", kFill, kEdge);
    }
    // The grid drawn in mode 2 through a renderer of the effect; the colour
    // at the centre of each of the 4 x 4 cells, rows from the bottom up.
    std::vector<std::string> DrawCells(const char* effect, ResourceHandle layer, const RenderView& view)
    {
        MapRenderer renderer(*mRenderer, effect, effect);
        renderer.SetLayerSource(&mLayers);
        BeginView(view);
        renderer.Begin();
        renderer.DrawMap(Matrix4::sIdentity, view, {layer}, INVALID_RESOURCE_HANDLE, false,
                         MapRenderer::MODE_EVERYTHING);
        renderer.End();
        std::vector<std::string> rows(4);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
            {
                const uint32_t p = Pixel(16 * i + 8, 16 * j + 8);
                rows[j] += p == kFill ? 'F' : p == kEdge ? 'e' : p == Rgba(0, 0, 0, 0) ? '.' : '?';
            }
        EndView();
        return rows;
    }

    const uint32_t kFill = Rgba(255, 0, 0, 255);
    const uint32_t kEdge = Rgba(0, 0, 255, 255);
};
} // namespace

TEST_F(CreepFloodLayerTest, CreepTilesDrawTheFillAndCastEdgesOnTheirNeighboursOnly)
{
    CreepField field;
    ASSERT_TRUE(field.Init(4, 4));
    *field.Grid().At(1, 1) = Tile(1, 0);
    *field.Grid().At(2, 1) = Tile(1, 0);
    const ResourceHandle layer = AddLayer(1, "m");
    GLRecorder recorder;
    mLayers.GetLayer(layer)->RebuildCell(0, 0, field.Grid(), nullptr);
    const std::vector<std::string> rows = DrawCells("shaders/creep.vsh", layer, TopDown());
    EXPECT_EQ(rows[1].substr(1, 2), "FF");
    EXPECT_EQ(rows[0][1], 'e');
    EXPECT_EQ(rows[3], "....") << "no creep near the top row";
    EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors().front();
}

TEST_F(CreepFloodLayerTest, CellsWithWaterAreTheFloodLayersOwnWhateverTheirKind)
{
    FloodField field;
    ASSERT_TRUE(field.Init(2, 2)); // 4 x 4 cells of 2 units from (-6, -6)
    auto cell = [](uint8_t kind, int dist, int depth) { return Tile(kind, uint8_t(dist | (depth << 4))); };
    *field.Cells().At(1, 1) = cell(FloodField::kWet, 1, 3);
    *field.Cells().At(2, 1) = cell(FloodField::kSource, 0, 3);
    *field.Cells().At(0, 3) = cell(FloodField::kDry, 15, 0);
    *field.Cells().At(3, 3) = cell(FloodField::kBlocked, 0, 0);
    *field.Cells().At(3, 0) = cell(FloodField::kWet, 2, 0); // wet at depth 0: its own kind
    const ResourceHandle layer = AddLayer(FloodField::kWet, "m");
    mLayers.GetLayer(layer)->SetVisitedAsOwn(true);
    GLRecorder recorder;
    field.TakeNearDirtyBlocks(Vector3(0, 0, 0), [&](int32_t x, int32_t y) {
        mLayers.GetLayer(layer)->RebuildCell(x, y, field.Cells(), nullptr);
    });
    const std::vector<std::string> rows = DrawCells("shaders/flood.vsh", layer, TopDown(-6.0f, 2.0f));
    EXPECT_EQ(rows[1].substr(1, 2), "FF") << "the wet cell and the source with water";
    EXPECT_EQ(rows[0][3], 'F');
    EXPECT_EQ(rows[3][0], '.');
    EXPECT_EQ(rows[3][3], '.');
    EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors().front();
}
