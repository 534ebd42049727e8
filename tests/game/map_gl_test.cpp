// The world map drawn by Mesa through the game's whole frame, on a 16 x 16
// map in flat colours: what reaches the window read back where the camera
// puts each place. Land, water, land edges and a road each show in their
// own colour over the one below, the cliffs and the waterfall show where no
// edge is laid over the rim, and the frame's draws (cliffs, clouds and falls
// among them) come in the map's order; with an interior current only
// the room is drawn, though it lies far past the scene tree's extent; the
// light pass's draw of the map covers the ground alone; and the canopy's
// shade darkens the ground of its tiles alone, whatever the ambient.

#include "support/glgametest.h"

#include "game/world/mapcomponent.h"
#include "game/world/maplightworld.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/glrecorder.h"
#include "simlib/camera.h"
#include "simlib/sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Colours: land fill R and its edges r, the second land type's fill G and
// edges g, water fill B and edges b, cliffs C, the waterfall W, the road Y
// and the room's floor F.
constexpr uint32_t R = 0xFF0000FFu, G = 0x00FF00FFu, g = 0x008000FFu, B = 0x0000FFFFu, b = 0x000080FFu;
constexpr uint32_t C = 0xFF8000FFu, W = 0xFF00FFFFu, Y = 0xFFFF00FFu, F = 0x00FFFFFFu;

// Tiles (i, j), j up the screen: rows 0 to 3 the impassable rim, whose
// near edge shows the cliffs; land of type 2; water of type 48 at i 2..5, j
// 4..8, falling over the rim; land of type 3 at i 10..13, j 10..13, whose
// edges spill onto its neighbours; a road along row 11 from tile 4 to 9.
const char* const kScene = R"(
function Update(dt) end
function Start()
    TheSim:RegisterPrefab('ground', {
        {type = 'FILE', file = 'g/masks.xml'},
        {type = 'FILE', file = 'levels/models/waterfalls.bin'},
        {type = 'IMAGE', file = 'g/land.tex'}, {type = 'IMAGE', file = 'g/land2.tex'},
        {type = 'IMAGE', file = 'g/water.tex'}, {type = 'IMAGE', file = 'g/cliff.tex'},
        {type = 'IMAGE', file = 'g/white.tex'}, {type = 'IMAGE', file = 'g/road.tex'},
        {type = 'IMAGE', file = 'g/clear.tex'}, {type = 'IMAGE', file = 'g/floor.tex'},
        {type = 'IMAGE', file = 'levels/textures/water_fall_mangrove_opaque.tex'},
        {type = 'SHADER', file = 'shaders/road.vsh'}, {type = 'SHADER', file = 'shaders/cloud.vsh'},
    }, {})
    TheSim:LoadPrefabs({'ground'})
end
function View(x, z)
    TheSim:SetCameraPos(x, 60, z - 45)
    TheSim:SetCameraDir(0, -0.8, 0.6)
    TheSim:SetCameraUp(0, 0.6, 0.8)
end
-- The room is seen from the side its back wall faces away from.
function RoomView(x, z, dx, dz)
    dx, dz = dx or -1, dz or 0
    TheSim:SetCameraPos(x - dx * 45, 60, z - dz * 45)
    TheSim:SetCameraDir(0.6 * dx, -0.8, 0.6 * dz)
    TheSim:SetCameraUp(0.8 * dx, 0.6, 0.8 * dz)
end
function World()
    world = TheSim:CreateEntity()
    world:AddTransform()
    local layers = world:AddMapLayerManager()
    local interiors = world:AddInteriorManager()
    interiors:SetInteriorTile(40)
    interiors:SetCurrentCenterPos2d(3000, 3000)
    room = interiors:CreateInterior(20, 10, 20, 'g/white.tex', 'g/white.tex')
    map = world:AddMap()
    local roads = world:AddRoadManager()
    local clouds = world:AddCloudComponent()
    clouds:SetRegionSize(10, 1)
    clouds:SetCloudSize(1, 1)
    clouds:SetCloudTexture('g/clear.tex')
    clouds:SetCloudEffect('shaders/cloud.vsh')
    map:SetSize(16, 16)
    for j = 0, 15 do
        for i = 0, 15 do
            local t = 2
            if j < 4 then t = 1
            elseif i >= 2 and i <= 5 and j <= 8 then t = 48
            elseif i >= 10 and i <= 13 and j >= 10 and j <= 13 then t = 3 end
            map:SetTile(i, j, t)
        end
    end
    local function Layer(type, mask)
        return layers:CreateRenderLayer(type, 'g/masks.xml', 'g/' .. mask .. '.tex', 'g/white.tex')
    end
    map:AddRenderLayer(Layer(2, 'land'))
    map:AddRenderLayer(Layer(3, 'land2'))
    map:AddRenderLayer(Layer(48, 'water'))
    map:SetUndergroundRenderLayer(Layer(1, 'cliff'))
    map:SetImpassableType(1)
    map:AddInterior(room)
    roads:BeginRoad()
    roads:AddControlPoint(-16, 12)
    roads:AddControlPoint(4, 12)
    for strip = 0, 3 do
        roads:SetStripEffect(strip, 'shaders/road.vsh')
        roads:SetStripTextures(strip, 'g/white.tex', 'g/road.tex', 'g/road.tex')
    end
    roads:GenerateVB(1, 2, 2, 0.5, 0.5, 0, false)
    map:Finalize(0, 0)
    map:SetInteriorFloorTexture(room, 'g/floor.tex')
    View(0, 0)
end
)";

std::string Solid(const char* name, uint32_t rgba)
{
    char line[200];
    snprintf(line, sizeof(line), "open('g/%s.tex', 'wb').write(vtex.solid('rgba', 4, 4, (%u, %u, %u, %u)))\n", name,
             rgba >> 24, (rgba >> 16) & 255, (rgba >> 8) & 255, rgba & 255);
    return line;
}

// A 16 x 1 mask: the fill colour on the left half, the edge colour on the
// right, so filtering inside either half keeps its colour.
std::string Mask(const char* name, uint32_t fill, uint32_t edge)
{
    char line[300];
    snprintf(line, sizeof(line),
             "open('g/%s.tex', 'wb').write(vtex.texture('rgba', vtex.levels_from('rgba', [(16, 1)], lambda m, x, y: "
             "[(%u, %u, %u, 255), (%u, %u, %u, 255)][x // 8])))\n",
             name, fill >> 24, (fill >> 16) & 255, (fill >> 8) & 255, edge >> 24, (edge >> 16) & 255,
             (edge >> 8) & 255);
    return line;
}

class MapFrameTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        mData.Write("scripts/main.lua", kScene);
        std::filesystem::create_directories(mData.Folder() / "g");
        std::filesystem::create_directories(mData.Folder() / "levels/models");
        std::filesystem::create_directories(mData.Folder() / "levels/textures");
        // The fill shape reads the left texel, every edge shape the right one.
        // The waterfall hangs 0.6 of a tile from its tile's centre, just in
        // front of the cliff under the tile's edge.
        ASSERT_EQ(RunTools("vtex, atlasgen, struct",
                           "regions = [(str(n), 0.05 if n == 1 else 0.55, 0.1, 0.45 if n == 1 else 0.95, 0.9) for n "
                           "in range(1, 50) if n != 17]\n"
                           "open('g/masks.xml', 'wb').write(atlasgen.atlas_xml('masks.tex', regions))\n" +
                               Mask("land", R, 0x800000FFu) + Mask("land2", G, g) + Mask("water", B, b) +
                               Mask("cliff", C, C) + Solid("white", 0xFFFFFFFFu) + Solid("road", Y) +
                               Solid("clear", 0) + Solid("floor", F) +
                               "open('levels/textures/water_fall_mangrove_opaque.tex', 'wb').write(vtex.solid('rgba', "
                               "4, 4, (255, 0, 255, 255)))\n"
                               "quad = [(-0.5, 0, 0.6, 0, 0), (-0.5, -2, 0.6, 0, 1), (0.5, -2, 0.6, 1, 1), "
                               "(-0.5, 0, 0.6, 0, 0), (0.5, -2, 0.6, 1, 1), (0.5, 0, 0.6, 1, 0)]\n"
                               "body = b''.join(struct.pack('<5f', *v) for v in quad)\n"
                               "open('levels/models/waterfalls.bin', 'wb').write(struct.pack('<qQ', 1, 16) + "
                               "struct.pack('<qQ', len(quad), 32) + body)\n"),
                  0);
        ASSERT_NO_FATAL_FAILURE(StartOnGL());
        ASSERT_EQ(Run("World()"), "");
        mMap = EntityOfGlobal("world")->GetComponent<MapComponent>();
        ASSERT_NE(mMap, nullptr);
        Tick();
    }
    void Tick() { ASSERT_TRUE(mGame->Update(1.0f / 30.0f)); }

    // The centre of tile (i, j), at height y and moved by dz.
    Vector3 Tile(int i, int j, float y = 0.0f, float dz = 0.0f) const
    {
        const Vector3 c = mMap->GetTileGrid()->TileToPoint(i, j);
        return Vector3(c.x, y, c.z + dz);
    }
    // The window's pixels at the world points, read as the frame ends.
    std::vector<uint32_t> Read(const std::vector<Vector3>& points)
    {
        std::vector<uint32_t> seen(points.size(), 0);
        const CameraView& view = mGame->GetSimulation()->GetActiveCameraView();
        RenderReading([&] {
            for (size_t k = 0; k < points.size(); ++k)
            {
                float x = 0, y = 0;
                view.WorldToNDC(x, y, points[k]);
                EXPECT_TRUE(x > -1 && x < 1 && y > -1 && y < 1) << "point " << k << " is off the screen";
                seen[k] = HeadlessGL::ReadPixel(int((x + 1) * 0.5f * 1280), int((y + 1) * 0.5f * 720));
            }
        });
        return seen;
    }

    MapComponent* mMap = nullptr;
};

TEST_F(MapFrameTest, EachPartOfTheGroundShowsInItsColourInTheMapsOrder)
{
    ASSERT_EQ(mMap->GetNumWaterfalls(), 6u) << "one a water tile on the rim, and the two corners";
    ASSERT_FALSE(mMap->GetUndergroundCells().empty());
    const struct
    {
        Vector3 at;
        uint32_t colour;
        const char* what;
    } cases[] = {
        {Tile(8, 6), R, "land fill"},
        {Tile(3, 6), B, "water fill"},
        {Tile(6, 6), b, "water edges over the land beside it"},
        {Tile(9, 13), g, "the later land type's edges over the earlier one"},
        {Tile(9, 11), Y, "the road over those land edges"},
        {Tile(6, 11), Y, "the road over land fill"},
        {Tile(8, 4, -4.0f, -2.0f), C, "the cliff under the land's edge, no land edges over it"},
        {Tile(8, 4, -7.5f, -2.0f), C, "the cliff's foot"},
        {Tile(3, 4, -4.0f, -2.4f), W, "the waterfall in front of the cliff, no water edges over it"},
    };
    std::vector<Vector3> points;
    for (const auto& c : cases)
        points.push_back(c.at);
    const std::vector<uint32_t> seen = Read(points);
    for (size_t k = 0; k < seen.size(); ++k)
        EXPECT_EQ(seen[k], cases[k].colour) << cases[k].what << ": " << std::hex << seen[k];
    // The draws of one frame in the map's order, by their vertex counts:
    // land fills (types 2 and 3), the cliffs' 16 faces, the cloud band, the
    // four straight falls (the file has no corner mesh), the land edges of
    // type 3 (type 2's would lie only over the rim), the road's four strips,
    // water fill and the water edges off the rim.
    {
        GLRecorder recorder;
        mGame->Render(0, true);
        std::vector<std::string> draws = recorder.CallsOf("glDrawArrays");
        ASSERT_GE(draws.size(), 15u);
        draws.resize(15);
        const std::vector<std::string> expected = {
            "glDrawArrays(0x4, 0, 936)", "glDrawArrays(0x4, 0, 96)",  "glDrawArrays(0x4, 0, 96)",
            "glDrawArrays(0x4, 0, 120)", "glDrawArrays(0x4, 0, 6)",   "glDrawArrays(0x4, 0, 6)",
            "glDrawArrays(0x4, 0, 6)",   "glDrawArrays(0x4, 0, 6)",   "glDrawArrays(0x4, 0, 120)",
            "glDrawArrays(0x4, 0, 24)",  "glDrawArrays(0x4, 0, 12)",  "glDrawArrays(0x5, 0, 10)",
            "glDrawArrays(0x5, 0, 4)",   "glDrawArrays(0x4, 0, 120)", "glDrawArrays(0x4, 0, 96)"};
        EXPECT_EQ(draws, expected);
    }
    // Deep in the rim, away from its edge, nothing of the ground is drawn.
    const uint32_t rim = Read({Tile(8, 0)})[0];
    for (uint32_t colour : {R, G, g, B, b, C, W, Y})
        EXPECT_NE(rim, colour) << std::hex << rim;
}

TEST_F(MapFrameTest, AnInteriorShowsOnlyItsRoomAndTheWorldComesBackAfter)
{
    ASSERT_EQ(Run("map:SetInterior(room)"), "");
    Tick();
    const uint32_t ground = Read({Tile(8, 6)})[0];
    EXPECT_NE(ground, R) << "no ground while an interior is current";
    ASSERT_EQ(Run("RoomView(3000, 3000)"), "");
    Tick();
    EXPECT_EQ(Read({Vector3(3000.0f, 0.0f, 3000.0f)})[0], F) << "the room's floor";

    ASSERT_EQ(Run("map:SetInterior(-1) View(0, 0)"), "");
    Tick();
    // The land's red again (the post process may round its last bit or two).
    const uint32_t back = Read({Tile(8, 6)})[0];
    EXPECT_GE(back >> 24, 0xF0u) << std::hex << back;
    EXPECT_EQ(back & 0x00FFFF00u, 0u) << std::hex << back;
}

TEST_F(MapFrameTest, TheLightPassFindsTheMapAndItsDrawCoversTheGroundAlone)
{
    MapLightWorld lights(*mGame);
    uint32_t entity = 0;
    ASSERT_EQ(lights.FindMaps(entity), 1u);
    EXPECT_EQ(lights.FindMap(entity), static_cast<LightBufferMap*>(mMap));
    EXPECT_EQ(lights.FindMap(entity + 1), nullptr);

    // The map's light draw alone into the cleared back buffer: the ground's
    // coverage in the tint (white), nothing over the rim.
    const CameraView& view = mGame->GetSimulation()->GetActiveCameraView();
    Matrix4 v, p;
    view.GetViewMatrix(v);
    view.GetProjectionMatrix(p);
    GameRenderer* renderer = mRender->GetGameRenderer();
    std::vector<uint32_t> seen;
    RenderReading([&] {
        renderer->SetClearColour(PackedColour(0, 0, 0, 255));
        renderer->Clear();
        renderer->SetBlendMode(0);
        renderer->PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, p);
        renderer->PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, v);
        mMap->RenderToLightBuffer(*renderer, Matrix4::sIdentity, RenderView(p, v));
        renderer->PopShaderConstant(AUTO_MATRIX_V);
        renderer->PopShaderConstant(AUTO_MATRIX_P);
        for (const Vector3& at : {Tile(8, 6), Tile(3, 6), Tile(8, 0)})
        {
            float x = 0, y = 0;
            view.WorldToNDC(x, y, at);
            seen.push_back(HeadlessGL::ReadPixel(int((x + 1) * 0.5f * 1280), int((y + 1) * 0.5f * 720)));
        }
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0x000000FFu}));
}

TEST_F(MapFrameTest, TheCanopysShadeDarkensTheGroundOfItsTilesAlone)
{
    // A crown of black leaves at half strength over the tiles of type 3 (the
    // second land's, in G, 16 units a side from x, z = 8), standing still:
    // one grid point of 16 units falls on them, at (16, 16), and its crown
    // reaches past the tiles' middles whatever its turn.
    ASSERT_EQ(RunTools("vtex", "open('g/leaves.tex', 'wb').write(vtex.solid('rgba', 4, 4, (0, 0, 0, 255)))\n"), 0);
    ASSERT_EQ(Run("TheSim:RegisterPrefab('leaves', {{type = 'IMAGE', file = 'g/leaves.tex'}}, {})\n"
                  "TheSim:LoadPrefabs({'leaves'})\n"
                  "TheSim:SetAmbientColour(0.8, 0.8, 0.8)"),
              "");
    // Under the canopy's tiles and beside them, on the two lands.
    const std::vector<Vector3> points = {Tile(11, 11), Tile(12, 12), Tile(3, 12), Tile(8, 6)};
    const std::vector<uint32_t> bare = Read(points);
    // The ambient alone leaves the ground's colours as they are.
    EXPECT_EQ(bare, (std::vector<uint32_t>{G, G, R, R}));

    ASSERT_EQ(Run("TheSim:SetCanopyTileTypes({3})\n"
                  "TheSim:SetCanopyTexture('g/leaves.tex')\n"
                  "TheSim:SetCanopyMaxRotation(0)\n"
                  "TheSim:SetCanopyMaxTranslation(0)\n"
                  "TheSim:SetCanopyTileDistance(16)\n"
                  "TheSim:SetCanopyScale(8)\n"
                  "TheSim:SetCanopyStrength(0.5)\n"
                  "TheSim:SetCanopyEnabled(true)\n"
                  "TheSim:UpdateCanopyRenderer(0.1)"),
              "");
    const std::vector<uint32_t> shaded = Read(points);
    for (size_t k = 0; k < 2; ++k)
    {
        // Half the light taken away: the same ground at half its green.
        const uint32_t green = (shaded[k] >> 16) & 0xFF;
        EXPECT_EQ(shaded[k] & 0xFF00FF00u, 0u) << k;
        EXPECT_GT(green, 110u) << k;
        EXPECT_LT(green, 146u) << k;
    }
    EXPECT_EQ(shaded[2], R);
    EXPECT_EQ(shaded[3], R);

    // Disabled, the shade is gone.
    ASSERT_EQ(Run("TheSim:SetCanopyEnabled(false)"), "");
    EXPECT_EQ(Read(points), bare);
}
} // namespace
