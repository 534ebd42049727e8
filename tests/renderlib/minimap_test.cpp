// The minimap's renderer on Mesa over a test owner: the map and fog textures
// read back through their targets, the frame's composite against the
// projection, zoom and pan, the icons' order and overlap, and the room plan.
#include "gamerendertest.h"

#include "maplib/tilegrid.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/maplayersource.h"
#include "renderlib/terrain/minimaprenderer.h"
#include "renderlib/terrain/terraindevice.h"
#include "renderlib/text/atlas.h"

#include <cmath>
#include <memory>
#include <sstream>

namespace
{
using rendertest::Hex;
using rendertest::Rgba;

// Differs from type 0, which SetUp gives to the whole grid, so a test chooses its land tiles one
// by one.
constexpr uint8_t kLand = 2;

class Layers : public MapLayerSource
{
public:
    // A handle is a plain index into mLayers. One past the end answers null, as an unknown handle
    // should.
    MapLayerRenderData* GetLayer(ResourceHandle handle) const override
    {
        return handle < mLayers.size() ? mLayers[handle].get() : nullptr;
    }
    const std::vector<ResourceHandle>& GetWaterfallVBHandles() const override { return mWaterfalls; }
    std::vector<std::unique_ptr<MapLayerRenderData>> mLayers;
    std::vector<ResourceHandle> mWaterfalls;
};

// The owner as the renderer reads it, every answer a field.
class Owner : public MiniMapSource
{
public:
    bool HasMap() const override { return mHasMap; }
    // Null whenever HasMap is false, so the two answers cannot disagree.
    const TileGrid* GetMapTileGrid() const override { return mHasMap ? &mGrid : nullptr; }
    bool GetMapTileXYAtPoint(const Vector3& p, int32_t& i, int32_t& j) const override
    {
        // The answer is true for points off the grid too, so i and j may lie outside it and the
        // caller has to clamp them.
        mGrid.PointToTile(p, i, j);
        return true;
    }
    bool HasCurrentInterior() const override { return mInterior; }
    const MapLayerSource* GetLayerSource() const override { return &mLayers; }
    const std::vector<ResourceHandle>& GetRenderLayers() const override { return mRenderLayers; }
    // Draws nothing and only counts, so a test can tell that the roads were asked for without
    // their colour reaching the map texture.
    void DrawRoads(GameRenderer&, const Matrix4&, const RenderView&, ResourceHandle) override { ++mRoadDraws; }
    float GetRevealRadiusMultiplier() const override { return mMultiplier; }
    float GetInteriorRoomScale() const override { return 1.0f; }
    // Follows mRooms, so resizing that list is enough to change the number of rooms the renderer
    // sees.
    uint32_t GetNumRooms() const override { return uint32_t(mRooms.size()); }
    bool IsInteriorMinimapForced() const override { return mForced; }
    Vector3 GetPlayerWorldPrevPos() const override { return mPrevious; }
    // Reads the flag and lowers it in one step: a raised flag is reported once, and later calls
    // answer false until a test raises it again.
    bool CheckAndClearDirty() override { return std::exchange(mDirty, false); }
    bool FindPlayer(Vector3& p) const override
    {
        // The position is written even when the answer is false, so p holds mPlayer, the origin by
        // default, for a caller that ignores the result.
        p = mPlayer;
        return mHasPlayer;
    }
    float GetCameraHeading() const override { return mHeading; }
    // The list is replaced, not added to, so icons of an earlier frame do not pile up in it.
    void CollectIcons(bool plan, std::vector<MiniMapIcon>& out) override { out = plan ? mPlanIcons : mIcons; }
    void CollectPlan(std::vector<MiniMapPlanRoom>& rooms, std::vector<MiniMapPassage>& passages) override
    {
        rooms = mRooms;
        passages = mPassages;
    }

    TileGrid mGrid;
    Layers mLayers;
    std::vector<ResourceHandle> mRenderLayers;
    // The defaults describe the outdoor case: a map, no interior, no player found, and a dirty
    // flag that the first check will see raised.
    bool mHasMap = true, mInterior = false, mForced = false, mDirty = true, mHasPlayer = false;
    float mMultiplier = 1.0f, mHeading = 0.0f;
    Vector3 mPlayer{0.0f, 0.0f, 0.0f}, mPrevious{0.0f, 0.0f, 0.0f};
    std::vector<MiniMapIcon> mIcons, mPlanIcons;
    std::vector<MiniMapPlanRoom> mRooms;
    std::vector<MiniMapPassage> mPassages;
    int mRoadDraws = 0;
};

// The name is the element looked up in the icon atlas. Icons of equal priority keep their place in
// the list as the tie-break.
MiniMapIcon Icon(const char* name, float x, float z, int32_t priority = 0)
{
    MiniMapIcon icon;
    icon.mWorld = Vector3(x, 0.0f, z);
    icon.mIcon = HashedString(name);
    icon.mPriority = priority;
    return icon;
}

class MiniMapRendererTest : public GameRenderTest
{
protected:
    void SetUp() override
    {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        // A 5 x 3 map of 16-unit tiles: 80 x 48 world units on 20 x 12 texels.
        mOwner.mGrid.mTileSize = 16.0f;
        // The odd width and height matter: the fog test looks at the last column, which halving
        // the size could lose.
        mOwner.mGrid.Resize(5, 3);
        for (uint32_t i = 0; i < 15; ++i)
            *mOwner.mGrid.At(i) = Tile(0, 0);
        // The icon texture is red on the left half and green on the right, and each passage
        // picture has a colour of its own, so one pixel tells which picture was drawn on top.
        MakeFiles(
            {{"images/visited.tex", "vtex.solid('rgba', 2, 2, (255, 255, 255, 255))"},
             {"images/white.tex", "vtex.solid('rgba', 2, 2, (255, 255, 255, 255))"},
             {"images/land.tex", "vtex.solid('rgba', 2, 1, (200, 40, 40, 255))"},
             {"images/icons.tex", "vtex.texture('rgba', vtex.levels_from('rgba', [(64, 64)], lambda m, x, y: "
                                  "(255, 0, 0, 255) if x < 32 else (0, 255, 0, 255)))"},
             {"images/room.tex", "vtex.solid('rgba', 16, 16, (0, 0, 255, 255))"},
             {"levels/textures/map_interior/frame.tex", "vtex.solid('rgba', 16, 16, (0, 0, 0, 0))"},
             {"levels/textures/map_interior/passage.tex", "vtex.solid('rgba', 32, 32, (255, 255, 0, 255))"},
             {"levels/textures/map_interior/passage_blocked.tex", "vtex.solid('rgba', 32, 32, (255, 0, 255, 255))"},
             {"levels/textures/map_interior/passage_unknown.tex", "vtex.solid('rgba', 32, 32, (0, 255, 255, 255))"}});
        // The elements stay clear of the border between the halves at texel 32: red ends at 0.4 *
        // 64 = 25.6 and green starts at 38.4, so filtering cannot mix the two.
        WriteData("images/icons.xml", "<Atlas><Texture filename=\"icons.tex\"/><Elements>"
                                      "<Element name=\"red\" u1=\"0.1\" v1=\"0.1\" u2=\"0.4\" v2=\"0.9\"/>"
                                      "<Element name=\"green\" u1=\"0.6\" v1=\"0.1\" u2=\"0.9\" v2=\"0.9\"/>"
                                      "</Elements></Atlas>");
        // A frame is opened here because some tests draw through BuildTextures before their first
        // call of Frame, which begins by ending this one.
        mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        mEffect = mGame->GetEffectManager()->Load("shaders/minimap.vsh");
        mDevice = std::make_unique<RendererTerrainDevice>(*mGame);
        mMap = std::make_unique<MiniMapRenderer>(*mGame, mOwner);
        mMap->SetEffect(mEffect);
    }
    void TearDown() override
    {
        // The order runs backwards through what was built: the renderer, then the layers, which
        // were made with *mDevice, and then the device itself.
        mMap.reset();
        mOwner.mLayers.mLayers.clear();
        mDevice.reset();
        // SetUp may have returned before there was a game, and TearDown still runs then.
        if (mGame)
        {
            mGame->EndFrame();
            mGame->GetEffectManager()->Unload(mEffect);
            if (mAtlas != INVALID_RESOURCE_HANDLE)
                mGame->GetAtlasManager()->Unload(mAtlas);
        }
        GameRenderTest::TearDown();
    }

    // A layer of land whose fill and edges are the land texture's colour.
    void AddLandLayer()
    {
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_NE(mGame->GetTextureManager()->Load("images/land.tex"), INVALID_RESOURCE_HANDLE);
        ASSERT_NE(mGame->GetTextureManager()->Load("images/white.tex"), INVALID_RESOURCE_HANDLE);
        mOwner.mLayers.mLayers.push_back(std::make_unique<MapLayerRenderData>(
            *mDevice, nullptr, kLand, nullptr, "images/land.tex", "images/white.tex", false));
        std::string xml = "<Atlas><Elements>";
        // The names share one rectangle, so whichever mask shape a tile picks, it samples the same
        // part of the white texture and the land keeps one flat colour.
        for (int name = 1; name <= 49; ++name)
            if (name != 17)
                xml += "<Element name=\"" + std::to_string(name) + "\" u1=\"0.1\" v1=\"0.1\" u2=\"0.9\" v2=\"0.9\"/>";
        xml += "</Elements></Atlas>";
        mOwner.mLayers.mLayers.back()->ReadMaskAtlas(xml.c_str());
        // The index of the layer just added is its handle, which is what Layers::GetLayer expects.
        mOwner.mRenderLayers.push_back(ResourceHandle(mOwner.mLayers.mLayers.size() - 1));
    }
    // Kept out of SetUp because the fog waits for the first atlas, and some tests look at the
    // state before it is there.
    void LoadAtlas()
    {
        mAtlas = mGame->GetAtlasManager()->Load("images/icons.xml");
        ASSERT_NE(mAtlas, INVALID_RESOURCE_HANDLE);
        mMap->AddAtlas(HashedString("images/icons.xml"));
    }
    // Sets the one flag and keeps the tile's other bits. The tile must lie inside the grid.
    void Visit(uint32_t x, uint32_t y) { mOwner.mGrid.At(x, y)->mData |= Tile::kVisited; }
    // One frame of the minimap as the game's frame runs it: the frame's
    // state, then the minimap inside the world's layer.
    void Frame()
    {
        // Ends the frame left open by SetUp or by the last call, then leaves the new one open so
        // that the test can read targets back. TearDown ends the last of them.
        mGame->EndFrame();
        ASSERT_TRUE(mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight));
        // These states are set each time, so a frame does not depend on what the one before it
        // left behind.
        mGame->SetColourWriteEnabled(true);
        mGame->SetStencilWriteEnabled(false);
        mGame->SetCullMode(2);
        mGame->PushRenderLayer(RENDER_LAYER_DEFAULT);
        mMap->DoRender();
        mGame->PopRenderLayer();
    }
    uint32_t Texel(ResourceHandle target, int x, int y)
    {
        // The target is bound just for the read and then reset, so a read between frames does not
        // redirect later drawing.
        mGame->SetRenderTarget(target, 0);
        const uint32_t p = HeadlessGL::ReadPixel(x, y);
        mGame->ResetRenderTarget();
        return p;
    }
    uint32_t MapTexel(int x, int y)
    {
        // A texture cannot be read directly, so a target without depth or stencil is put round it
        // for one read and then released. The texture itself stays with the minimap.
        const ResourceHandle target =
            mGame->CreateRenderTarget(mMap->GetMapTexture(), RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
        const uint32_t p = Texel(target, x, y);
        mGame->ReleaseRenderTarget(target);
        return p;
    }
    // Every texel of a target, rows from the bottom, as Rgba.
    std::vector<uint32_t> ReadTarget(ResourceHandle target, int w, int h)
    {
        // The cast comes first so that the product is worked out in size_t and not in int.
        std::vector<uint8_t> bytes(size_t(w) * h * 4);
        mGame->SetRenderTarget(target, 0);
        // Four bytes a texel keep each row a multiple of four, so the default pack alignment adds
        // no padding and the bytes can be indexed without gaps.
        gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        mGame->ResetRenderTarget();
        std::vector<uint32_t> out(size_t(w) * h);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = Rgba(bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3]);
        return out;
    }
    // Alpha is the lowest byte of a packed colour, which is also why other tests use | 255 to
    // leave it out of a comparison.
    uint8_t FogAlpha(int x, int y) { return Texel(mMap->GetFogTarget(), x, y) & 255; }
    // The map texel under a world point: x across from the low edge, rows
    // from world +z down.
    static void WorldToTexel(float x, float z, int& tx, int& ty)
    {
        // The point (0, 0) gives texel (10, 6). The far ends fall one past the texture: x = 40
        // gives column 20 and z = -24 gives row 12, so callers on an edge must clamp. Floor,
        // unlike a cast, keeps points below the low edge negative.
        tx = int(std::floor((x + 40.0f) / 4.0f));
        ty = int(std::floor((24.0f - z) / 4.0f));
    }

    Owner mOwner;
    std::unique_ptr<TerrainDevice> mDevice;
    std::unique_ptr<MiniMapRenderer> mMap;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAtlas = INVALID_RESOURCE_HANDLE;
};

TEST_F(MiniMapRendererTest, TheMapTextureHoldsFourTexelsPerTileWithTheLayersWhereTheTopDownCameraPutsThem)
{
    AddLandLayer();
    // Land in the two left columns; the rest is bare.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            mOwner.mGrid.At(x, y)->mType = kLand;
    // The layer's geometry comes from the tile types, so it is built after they are set and before
    // BuildTextures draws it into the map.
    mOwner.mLayers.mLayers[0]->Build(mOwner.mGrid, nullptr);
    ASSERT_TRUE(mMap->BuildTextures());
    EXPECT_EQ(mMap->GetMapTextureWidth(), 20u);
    EXPECT_EQ(mMap->GetMapTextureHeight(), 12u);
    // The roads are part of the map texture, so they are asked for once per build and not once per
    // tile or layer.
    EXPECT_EQ(mOwner.mRoadDraws, 1);
    const uint32_t land = Rgba(200, 40, 40, 255), bare = Rgba(21, 24, 31, 255);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
        {
            const Vector3 centre = mOwner.mGrid.TileToPoint(int32_t(x), int32_t(y));
            int tx, ty;
            WorldToTexel(centre.x, centre.z, tx, ty);
            // A centre that falls outside the 20 by 12 texels has nothing to read and is passed
            // over.
            if (tx < 0 || tx >= 20 || ty < 0 || ty >= 12)
                continue;
            const uint32_t want = x < 2 ? land : bare;
            if (x == 2)
                continue; // the land's edges spill over the bare tile beside it
            EXPECT_TRUE(rendertest::Near(MapTexel(tx, ty), want, 2))
                << "tile " << x << "," << y << " texel " << tx << "," << ty << " " << Hex(MapTexel(tx, ty));
        }
}

TEST_F(MiniMapRendererTest, AMapPastTheTextureCeilingGetsNoMinimapAndTheGameGoesOn)
{
    // At four texels a tile this asks for 4096 * 4 = 16384 texels a side.
    mOwner.mGrid.Resize(4096, 4096);
    EXPECT_FALSE(mMap->BuildTextures());
    EXPECT_EQ(mMap->GetTextureHandle(), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("no texture data"));
    // Showing the minimap without any textures must leave the frame harmless, so this runs one
    // with the failed build still in place.
    mMap->ToggleVisibility();
    Frame();
    mOwner.mHasMap = false;
    EXPECT_FALSE(mMap->BuildTextures());
}

TEST_F(MiniMapRendererTest, TheFrameSizedPictureFollowsANewFrameSizeAndTheFogStays)
{
    ASSERT_TRUE(mMap->BuildTextures());
    LoadAtlas();
    // The fog is raised at one tile before the size changes, so there is something to lose if the
    // rebuild made the fog again.
    Visit(0, 0);
    Frame();
    const ResourceHandle before = mMap->GetTextureHandle();
    ASSERT_NE(before, INVALID_RESOURCE_HANDLE);
    mGame->SetBackBufferSize(48, 32);
    ASSERT_TRUE(mMap->RebuildMergedTexture());
    // The handle is asked for again after the rebuild, as the one held in before may no longer
    // name the current picture.
    const HWTexture* merged = mGame->GetTextureManager()->GetResource(mMap->GetTextureHandle());
    EXPECT_EQ(merged->GetWidth(), 48u);
    EXPECT_EQ(merged->GetHeight(), 32u);
    // Texel (1, 11) covers x from -36 to -32 at the bottom edge of the map, beside the low corner
    // where tile (0, 0) is placed.
    EXPECT_EQ(FogAlpha(1, 11), 255) << "the fog is not made again";
    mMap->ToggleVisibility();
    Frame();
    // The frame size goes back to that of the drawing surface before TearDown.
    mGame->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
}

TEST_F(MiniMapRendererTest, VisitedTilesRaiseTheFogOnceTheFirstAtlasIsLoadedAlsoInTheLastOddColumn)
{
    ASSERT_TRUE(mMap->BuildTextures());
    Visit(0, 0);
    Visit(4, 2);
    int ax, ay, bx, by;
    const Vector3 a = mOwner.mGrid.TileToPoint(0, 0), b = mOwner.mGrid.TileToPoint(4, 2);
    (void)a, (void)b;
    // The visited pass places tile (x, y) at the map's low corner plus x and y steps.
    WorldToTexel(-40.0f, -24.0f, ax, ay);
    // Tile (4, 2) is placed at x = 24, z = 8, which is texel (16, 4).
    WorldToTexel(-40.0f + 4 * 16.0f, -24.0f + 2 * 16.0f, bx, by);
    // z = -24 lies on the map's edge and gives row 12, so it is brought back to the last row, 11.
    ay = std::min(ay, 11);
    Frame();
    EXPECT_FALSE(mMap->IsFogBuilt()) << "no atlas yet";
    EXPECT_EQ(FogAlpha(ax, ay), 0);
    // The tiles were visited before the atlas came. They must still be drawn by the first frame
    // that has it, so the earlier frame may not count the visited pass as done.
    LoadAtlas();
    Frame();
    EXPECT_TRUE(mMap->IsFogBuilt());
    EXPECT_EQ(FogAlpha(ax, ay), 255);
    EXPECT_EQ(FogAlpha(bx - 1, by), 255) << "the last column of an odd width";
    EXPECT_EQ(FogAlpha(10, 0), 0) << "far from both";
}

TEST_F(MiniMapRendererTest, ShownAreasRaiseTheFogAndClearingKeepsOnlyTheLastPass)
{
    ASSERT_TRUE(mMap->BuildTextures());
    LoadAtlas();
    mOwner.mHasPlayer = true;
    mOwner.mPlayer = Vector3(0.0f, 0.0f, 0.0f);
    mMap->ToggleVisibility();
    int ax, ay, bx, by, px, py;
    WorldToTexel(30.0f, -18.0f, ax, ay);
    WorldToTexel(-30.0f, 18.0f, bx, by);
    WorldToTexel(0.0f, 0.0f, px, py);
    // The three points are texels (17, 10), (2, 1) and (10, 6), far enough apart that a radius of
    // 8 units, two texels, round one cannot reach another.
    mMap->ShowArea(Vector3(30.0f, 0.0f, -18.0f), 8.0f);
    Frame();
    EXPECT_EQ(FogAlpha(ax, ay), 255);
    EXPECT_EQ(FogAlpha(px, py), 255) << "the player's own area";
    EXPECT_EQ(FogAlpha(bx, by), 0);
    // With this set the fog is wiped before the waiting areas are drawn, so after the next frame
    // just the player's new place is clear and the area shown earlier is covered again.
    mMap->SetClearRevealed(true);
    mOwner.mHasPlayer = true;
    mOwner.mPlayer = Vector3(-30.0f, 0.0f, 18.0f);
    Frame();
    EXPECT_EQ(FogAlpha(bx, by), 255);
    EXPECT_EQ(FogAlpha(ax, ay), 0) << "cleared before the last pass";
    EXPECT_TRUE(mMap->GetRevealList().empty());
}

TEST_F(MiniMapRendererTest, AHiddenMinimapGathersAreasUpToItsCapAndDrawsThemInBatches)
{
    ASSERT_TRUE(mMap->BuildTextures());
    // Far more requests than the list holds, with x running over -40 to 39 again and again.
    // Nothing empties the list here, since no atlas is loaded and no frame is run.
    for (int i = 0; i < 10000; ++i)
        mMap->ShowArea(Vector3(float(i % 80) - 40.0f, 0.0f, 0.0f), 4.0f);
    mMap->ShowArea(Vector3(NAN, 0.0f, 0.0f), 4.0f);
    EXPECT_EQ(mMap->GetRevealList().size(), 4096u) << "capped before the atlas loads";
    LoadAtlas();
    Frame();
    EXPECT_TRUE(mMap->GetRevealList().empty()) << "more than half full: drawn while hidden";
    Frame();
    // Each frame adds one area even though mHasPlayer is false here. A single area is far below
    // half of 4096, so the hidden minimap keeps it for later.
    EXPECT_EQ(mMap->GetRevealList().size(), 1u) << "the player's area waits";
}

TEST_F(MiniMapRendererTest, RevealMultipliersShowTheVisitedTilesOfTheSquareClampedToTheGrid)
{
    ASSERT_TRUE(mMap->BuildTextures());
    LoadAtlas();
    // The visited pass, once, and the player's first area drawn.
    mMap->ToggleVisibility();
    Frame();
    mMap->ToggleVisibility();
    // Visited: the middle row and the left column.
    for (uint32_t x = 0; x < 5; ++x)
        Visit(x, 1);
    Visit(0, 0);
    Visit(0, 2);
    mOwner.mHasPlayer = true;
    mOwner.mPlayer = mOwner.mGrid.TileToPoint(2, 1);
    const struct
    {
        float multiplier;
        // From tile (2, 1) a multiplier of 2 reaches columns 0 to 4, and its rows -1 to 3 are
        // clamped to 0 to 2. That square holds the five visited tiles of the middle row and two at
        // the ends of the left column, seven in all. Larger values clamp to the same square, while
        // 1.9, zero, NaN and negatives leave the player's area alone.
        size_t areas;
    } cases[] = {{0.0f, 1}, {1.9f, 1}, {2.0f, 7}, {1e6f, 7}, {1e30f, 7}, {NAN, 1}, {-5.0f, 1}};
    for (const auto& c : cases)
    {
        mOwner.mMultiplier = c.multiplier;
        Frame(); // hidden: the areas wait in the list
        EXPECT_EQ(mMap->GetRevealList().size(), c.areas) << c.multiplier;
        // One visible frame draws the waiting areas and empties the list, so the next case counts
        // from zero.
        mMap->ToggleVisibility();
        Frame();
        mMap->ToggleVisibility();
        mOwner.mMultiplier = 1.0f;
        ASSERT_TRUE(mMap->GetRevealList().empty());
    }
}

TEST_F(MiniMapRendererTest, ZoomStepsStopAtOneAndHugeStepsStayFinite)
{
    const struct
    {
        int32_t step;
        // The cases build on one another: 1 - 5 stops at 1, then 1 + 12 is 13, and adding the
        // largest int stops at that value instead of wrapping. The lowest int is written as a
        // difference because its digits alone do not fit an int.
        int32_t zoom;
    } cases[] = {{-5, 1}, {12, 13}, {2147483647, 2147483647}, {-2147483647 - 1, 1}};
    for (const auto& c : cases)
    {
        mMap->Zoom(c.step);
        EXPECT_EQ(mMap->GetZoom(), c.zoom) << c.step;
    }
    mOwner.mInterior = true;
    EXPECT_EQ(mMap->GetZoom(), 1) << "the interior has its own";
    mOwner.mInterior = false;
    // The offset goes into the matrices of the frame, where one NaN or infinity would spoil every
    // corner, so extreme input must leave it finite.
    mMap->Focus(NAN, 0.0f, 1);
    mMap->Offset(1e30f, 0.0f);
    mMap->Offset(1e38f, 1e38f);
    EXPECT_TRUE(std::isfinite(mMap->GetOffsetX()) && std::isfinite(mMap->GetOffsetY()));
}

TEST_F(MiniMapRendererTest, PanningStopsWhereTheMapsFarEdgeMeetsTheViewsEdge)
{
    mOwner.mHasPlayer = true;
    // At 30 degrees the map's corners no longer line up with the view's axes, so the limit has to
    // come from the turned corners and not from the width alone.
    for (float heading : {0.0f, 30.0f})
    {
        mOwner.mHeading = heading;
        mMap->ResetOffset();
        // The map's corners in the view after a pan, as the frame projects them.
        auto cornersX = [&](float& lo, float& hi) {
            // The offset is applied after the turn, so panning follows the screen's axes whatever
            // the heading. The map's z is carried in y, since the map is flat in this space.
            Matrix4 offset, turn;
            Matrix4::Translation(&offset, mMap->GetOffsetX(), mMap->GetOffsetY(), 0.0f);
            Matrix4::RotationZ(&turn, heading + 90.0f);
            const Matrix4 m = mMap->GetProjection() * offset * turn;
            // Both start beyond any real value, so the first corner replaces them.
            lo = 1e30f, hi = -1e30f;
            for (float x : {-40.0f, 40.0f})
                for (float y : {-24.0f, 24.0f})
                {
                    Vector4 v;
                    Matrix4::TransformVector4(&v, m, Vector4(x, y, 0.0f, 1.0f));
                    lo = std::min(lo, v.x / v.w), hi = std::max(hi, v.x / v.w);
                }
        };
        float lo, hi;
        // The pan is far more than the map allows, so it ends on the limit: the map's low edge
        // lies at the view's right edge, x = 1. The pan back does the same with the high edge at
        // -1.
        mMap->Offset(1000.0f, 0.0f);
        cornersX(lo, hi);
        EXPECT_NEAR(lo, 1.0f, 1e-4f) << heading;
        mMap->Offset(-1000.0f, 0.0f);
        cornersX(lo, hi);
        EXPECT_NEAR(hi, -1.0f, 1e-4f) << heading;
        mMap->ResetOffset();
        EXPECT_EQ(mMap->GetOffsetX(), 0.0f);
        EXPECT_EQ(mMap->GetOffsetY(), 0.0f);
    }
}

// The pan's limits as a Python model of the projection and its inverse
// computes them: the offset after a pan far out along each axis.
TEST_F(MiniMapRendererTest, PanLimitsMatchAPythonModelOfTheInverseProjection)
{
    const std::string out = mFolder / "limits.txt";
    // For heading 0 and zoom 3 the view reaches 64 * 3 / 9 = 21.333 units each way. The quarter
    // turn lays the map's 24 along x, so its low edge is at -24 / 21.333 = -1.125. Moving that to
    // 1 takes 2.125 * 21.333 = 45.333 units, the first limit. The expected 0 is the script's
    // result.
    ASSERT_EQ(rendertest::Python(R"(
import math
def mul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]
def apply(m, v): return [sum(m[i][k] * v[k] for k in range(4)) for i in range(4)]
def ortho(l, r, t, b, n, f):
    return [[2 / (r - l), 0, 0, -(r + l) / (r - l)], [0, 2 / (t - b), 0, -(t + b) / (t - b)],
            [0, 0, -2 / (f - n), -(f + n) / (f - n)], [0, 0, 0, 1]]
def turn(d):
    c, s = math.cos(math.radians(d)), math.sin(math.radians(d))
    return [[c, s, 0, 0], [-s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
def move(x, y): return [[1, 0, 0, x], [0, 1, 0, y], [0, 0, 1, 0], [0, 0, 0, 1]]
def inverse_ortho(p):
    return [[1 / p[0][0], 0, 0, -p[0][3] / p[0][0]], [0, 1 / p[1][1], 0, -p[1][3] / p[1][1]],
            [0, 0, 1 / p[2][2], -p[2][3] / p[2][2]], [0, 0, 0, 1]]
lines = []
for heading, px, pz, zoom in ((0, 0, 0, 3), (30, 0, 0, 3), (200, 12, -7, 5)):
    f = zoom / 9
    p = ortho(-64 * f, 64 * f, 64 * f, -64 * f, 0, 400)
    m = mul(mul(p, turn(heading + 90)), move(-px, -pz))
    q = [apply(m, [x, y, 0, 1]) for x in (-40, 40) for y in (-24, 24)]
    lo = [min(v[k] / v[3] for v in q) for k in range(3)]
    hi = [max(v[k] / v[3] for v in q) for k in range(3)]
    pinv = inverse_ortho(p)
    ux = apply(pinv, [1 - lo[0], -lo[1], -lo[2], 1])[0]
    lx = apply(pinv, [-1 - hi[0], -hi[1], -hi[2], 1])[0]
    uy = apply(pinv, [-lo[0], 1 - lo[1], -lo[2], 1])[1]
    ly = apply(pinv, [-hi[0], -1 - hi[1], -hi[2], 1])[1]
    lines.append('%.3f %.3f %.3f %.3f' % (ux, lx, uy, ly))
open(')" + out + R"(', 'w').write('\n'.join(lines) + '\n')
)"),
              0);
    std::istringstream model(TempFolder::Read(out));
    mOwner.mHasPlayer = true;
    const struct
    {
        // The same three cases in the same order as in the script, because the limits are read
        // from its output one line after the other.
        float heading, px, pz;
        int32_t zoom;
    } cases[] = {{0.0f, 0.0f, 0.0f, 3}, {30.0f, 0.0f, 0.0f, 3}, {200.0f, 12.0f, -7.0f, 5}};
    for (const auto& c : cases)
    {
        mOwner.mHeading = c.heading;
        mOwner.mPlayer = Vector3(c.px, 0.0f, c.pz);
        // A large step down stops at 1 whatever the last case left, and the step up from there
        // gives exactly the wanted zoom.
        mMap->Zoom(-100);
        mMap->Zoom(c.zoom - 1);
        float limits[4];
        model >> limits[0] >> limits[1] >> limits[2] >> limits[3];
        // Elements in braces are evaluated from left to right, so each reset, pan and read is
        // finished before the next begins. The order is the script's: x high, x low, y high, y
        // low.
        const float got[4] = {
            (mMap->ResetOffset(), mMap->Offset(1e4f, 0.0f), mMap->GetOffsetX()),
            (mMap->ResetOffset(), mMap->Offset(-1e4f, 0.0f), mMap->GetOffsetX()),
            (mMap->ResetOffset(), mMap->Offset(0.0f, 1e4f), mMap->GetOffsetY()),
            (mMap->ResetOffset(), mMap->Offset(0.0f, -1e4f), mMap->GetOffsetY()),
        };
        // The model is printed with three decimals, so the tolerance has to be wider than that
        // rounding.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], limits[k], 2e-3f) << "heading " << c.heading << " limit " << k;
    }
}

TEST_F(MiniMapRendererTest, TheCompositeShowsTheMapTurnedRoundThePlayer)
{
    AddLandLayer();
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            mOwner.mGrid.At(x, y)->mType = kLand;
    mOwner.mLayers.mLayers[0]->Build(mOwner.mGrid, nullptr);
    ASSERT_TRUE(mMap->BuildTextures());
    mMap->ToggleVisibility();
    mOwner.mHasPlayer = true;
    // The later cases move the player off the middle as well as turning the map, so a turn round
    // the map's centre instead of the player would show.
    for (const auto& [heading, px, pz] :
         {std::tuple{0.0f, 0.0f, 0.0f}, std::tuple{90.0f, -20.0f, 5.0f}, std::tuple{225.0f, 10.0f, -10.0f}})
    {
        mOwner.mHeading = heading;
        mOwner.mPlayer = Vector3(px, 0.0f, pz);
        mMap->ResetOffset();
        mOwner.mDirty = false;
        Frame();
        const ResourceHandle bg =
            mGame->CreateRenderTarget(mMap->GetMapTexture(), RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
        // The map texture itself is the reference, so the test checks where the composite puts
        // each texel and not which colours the layers have.
        const std::vector<uint32_t> map = ReadTarget(bg, 20, 12);
        mGame->ReleaseRenderTarget(bg);
        const std::vector<uint32_t> frame = ReadTarget(mMap->GetMinimapTarget(), 64, 64);
        const Matrix4 pv = mMap->GetProjection() * mMap->GetView();
        Matrix4 inverse;
        // Projection times view takes a map point to the screen, so its inverse takes a pixel back
        // to the map point under it.
        InvertMatrix(&inverse, pv);
        int checked = 0;
        for (int sy = 4; sy < 64; sy += 8)
            for (int sx = 4; sx < 64; sx += 8)
            {
                // The map point under the pixel, and the map texels round it.
                Vector4 w;
                // The half moves the sample to the pixel's centre, and 32 is half the target's 64
                // pixels: pixel 4 becomes 4.5 / 32 - 1, about -0.859.
                Matrix4::TransformVector4(&w, inverse,
                                          Vector4((sx + 0.5f) / 32.0f - 1.0f, (sy + 0.5f) / 32.0f - 1.0f, 0.0f, 1.0f));
                int tx, ty;
                WorldToTexel(w.x / w.w, w.y / w.w, tx, ty);
                // One texel is left free on each side so that the 3 by 3 neighbourhood read below
                // stays inside the 20 by 12 array.
                if (tx < 1 || tx > 18 || ty < 1 || ty > 10)
                    continue;
                const uint32_t want = map[ty * 20 + tx];
                bool uniform = true;
                // Where neighbouring texels differ, filtering blends them and the exact colour is
                // not known, so just the flat parts are compared.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        uniform = uniform && rendertest::Near(map[(ty + dy) * 20 + tx + dx], want, 2);
                if (!uniform)
                    continue;
                const uint32_t got = frame[sy * 64 + sx] | 255;
                EXPECT_TRUE(rendertest::Near(got, want, 3))
                    << "heading " << heading << " pixel " << sx << "," << sy << " " << Hex(got) << " " << Hex(want);
                ++checked;
            }
        // Points off the map and at colour borders are skipped, so this makes sure that enough
        // were left to prove something.
        EXPECT_GT(checked, 4) << heading;
    }
}

TEST_F(MiniMapRendererTest, IconsSortByPriorityThenByScreenHeightHigherFirst)
{
    // Heading 0 turns the map a quarter: world x runs down the screen, z across.
    const std::vector<MiniMapIcon> icons = {Icon("a", 0, 0, 1), Icon("b", 10, 0, 0), Icon("c", -10, 0, 0),
                                            Icon("d", 5, 0, 1), Icon("e", 0, 0, 0),  Icon("f", 0, 0, 0)};
    const struct
    {
        float heading;
        // At heading 0 the icons of priority 0 come first: c at x = -10 is highest on the screen,
        // e and f tie at 0 and keep their list order, and b at 10 is lowest. Then follow a and d
        // of priority 1. A half turn swaps the heights but leaves e before f.
        const char* order;
    } cases[] = {{0.0f, "cefbad"}, {180.0f, "befcda"}};
    for (const auto& c : cases)
    {
        mOwner.mHeading = c.heading;
        std::vector<MiniMapRenderer::IconOrderEntry> entries;
        MiniMapRenderer::BuildIconOrder(icons, mMap->GetProjection() * mMap->GetView(), entries);
        std::string order;
        // An entry's mIcon is an index into icons, so it picks the letter the icon was named with.
        for (const auto& e : entries)
            order += "abcdef"[e.mIcon];
        EXPECT_EQ(order, c.order) << c.heading;
    }
}

TEST_F(MiniMapRendererTest, TheLaterIconOfTwoOverlappingOnesIsOnTopAndDisabledOnesShowOnlyInThePlan)
{
    ASSERT_TRUE(mMap->BuildTextures());
    LoadAtlas();
    mMap->ToggleVisibility();
    // With the fog on, these unvisited tiles would hide the colours the test reads.
    mMap->EnableFogOfWar(false);
    const struct
    {
        std::vector<MiniMapIcon> icons;
        // The icon drawn last wins the pixel. A higher priority is drawn later, wherever it stands
        // in the list; with equal priorities the second in the list ends on top.
        uint32_t centre;
    } cases[] = {
        {{Icon("red", 0, 0, 1), Icon("green", 0, 0, 0)}, Rgba(255, 0, 0, 255)},
        {{Icon("red", 0, 0, 0), Icon("green", 0, 0, 1)}, Rgba(0, 255, 0, 255)},
        {{Icon("red", 0, 0, 0), Icon("green", 0, 0, 0)}, Rgba(0, 255, 0, 255)},
    };
    for (const auto& c : cases)
    {
        mOwner.mIcons = c.icons;
        Frame();
        // With the player at the origin, pixel (32, 32) is the middle of the 64 pixel target,
        // where both icons stand.
        EXPECT_TRUE(rendertest::Near(Texel(mMap->GetMinimapTarget(), 32, 32) | 255, c.centre, 3))
            << Hex(Texel(mMap->GetMinimapTarget(), 32, 32));
    }
    // Disabled: gone from the world map.
    mOwner.mIcons = {Icon("red", 0, 0, 0)};
    mOwner.mIcons[0].mEnabled = false;
    Frame();
    EXPECT_FALSE(rendertest::Near(Texel(mMap->GetMinimapTarget(), 32, 32) | 255, Rgba(255, 0, 0, 255), 3));
    // In the plan (an interior of two rooms, neither seen) it shows at its
    // symbol's place, moved by half its width along the screen's up (the
    // plan's -x at heading 0).
    mOwner.mInterior = true;
    mOwner.mRooms.resize(2);
    // The plan gets the same disabled icon, so the flag is shown to matter in the world map and
    // not here.
    mOwner.mPlanIcons = mOwner.mIcons;
    // Called after mInterior is set, so it changes the interior's own zoom.
    mMap->Zoom(2);
    Frame();
    // The element is 0.3 * 64 = 19.2 texels wide, which makes a shift of 19.2 / 1024 * 80 = 1.5
    // units.
    const float shift = 0.3f * 64.0f / 1024.0f * 80.0f;
    const Matrix4 pv = mMap->GetProjection() * mMap->GetView();
    Vector4 v;
    Matrix4::TransformVector4(&v, pv, Vector4(-shift, 0.0f, 0.0f, 1.0f));
    const uint32_t got =
        Texel(mMap->GetMinimapTarget(), int((v.x / v.w + 1.0f) * 32.0f), int((v.y / v.w + 1.0f) * 32.0f)) | 255;
    EXPECT_TRUE(rendertest::Near(got, Rgba(255, 0, 0, 255), 3)) << Hex(got);
}

TEST_F(MiniMapRendererTest, InAnInteriorThePlayersIconSitsAtItsPlaceBeforeTheInterior)
{
    ASSERT_TRUE(mMap->BuildTextures());
    LoadAtlas();
    mMap->ToggleVisibility();
    mMap->EnableFogOfWar(false);
    mOwner.mInterior = true;
    mOwner.mPrevious = Vector3(12.0f, 0.0f, -6.0f);
    // The icon's own position is far off the map, so red in the middle means that mPrevious was
    // used both to centre the view and to place the icon.
    mOwner.mIcons = {Icon("red", 6000.0f, 6000.0f, 0)};
    mOwner.mIcons[0].mIsPlayer = true;
    Frame();
    EXPECT_TRUE(rendertest::Near(Texel(mMap->GetMinimapTarget(), 32, 32) | 255, Rgba(255, 0, 0, 255), 3))
        << "centred on the previous place, and the icon drawn there";
}

TEST_F(MiniMapRendererTest, ThePlanDrawsSeenRoomsAndShownPassagesWithTheirOverlays)
{
    ASSERT_TRUE(mMap->BuildTextures());
    LoadAtlas();
    // A room names its picture by a HashedString, so the files are loaded by path before the first
    // frame needs them.
    for (const char* name :
         {"images/room.tex", "levels/textures/map_interior/frame.tex", "levels/textures/map_interior/passage.tex",
          "levels/textures/map_interior/passage_blocked.tex", "levels/textures/map_interior/passage_unknown.tex"})
        ASSERT_NE(mGame->GetTextureManager()->Load(name), INVALID_RESOURCE_HANDLE) << name;
    mMap->ToggleVisibility();
    mOwner.mInterior = true;
    mMap->Zoom(2);
    // The atlas holds just red and green, so this name matches no element and no icon covers the
    // sampled pixels.
    mOwner.mPlanIcons = {Icon("none", 0, 0, 0)};
    const uint32_t blue = Rgba(0, 0, 255, 255), yellow = Rgba(255, 255, 0, 255), magenta = Rgba(255, 0, 255, 255),
                   cyan = Rgba(0, 255, 255, 255), black = Rgba(0, 0, 0, 255);
    MiniMapPlanRoom room;
    room.mWidth = 12.0f, room.mHeight = 12.0f;
    room.mTexture = HashedString("images/room.tex");
    const struct
    {
        bool seen;
        // A passage needs mShown and must not have both its rooms at the origin. Blocked lays
        // magenta over the yellow, and unknown lays cyan over that. Whether the room was seen
        // changes the room alone: the second case has a black room and a yellow passage.
        bool shown, atOrigin, blocked, unknown;
        uint32_t room, passage;
    } cases[] = {
        {true, true, false, false, false, blue, yellow}, {false, true, false, false, false, black, yellow},
        {true, false, false, false, false, blue, black}, {true, true, true, false, false, blue, black},
        {true, true, false, true, false, blue, magenta}, {true, true, false, true, true, blue, cyan},
    };
    for (const auto& c : cases)
    {
        MiniMapPlanRoom r = room;
        r.mX = -6.0f; // the room a little left of the view's middle
        r.mSeen = c.seen;
        MiniMapPlanRoom second = room;
        // The rooms have their middles at -6 and 20 and are 12 wide, which leaves a gap from 0 to
        // 14. The passage at 7 sits in the middle of it, so neither room can colour its pixel.
        second.mX = 20.0f;
        second.mSeen = c.seen;
        mOwner.mRooms = {r, second};
        MiniMapPassage p;
        p.mMidX = 7.0f, p.mMidY = 0.0f;
        p.mShown = c.shown, p.mBothAtOrigin = c.atOrigin, p.mBlocked = c.blocked, p.mAlwaysShown = c.unknown;
        mOwner.mPassages = {p};
        // Opaque black is what a pixel keeps when neither room nor passage is drawn there, so the
        // black entries of the table mean nothing was drawn.
        mGame->SetClearColour(PackedColour(0, 0, 0, 255));
        Frame();
        const Matrix4 pv = mMap->GetProjection() * mMap->GetView();
        // Takes a plan point to its pixel with the matrices of the frame just drawn: -1 to 1
        // becomes 0 to 64. Alpha is forced to full so that just the colour is compared.
        auto pixel = [&](float x, float y) {
            Vector4 v;
            Matrix4::TransformVector4(&v, pv, Vector4(x, y, 0.0f, 1.0f));
            return Texel(mMap->GetMinimapTarget(), int((v.x / v.w + 1.0f) * 32.0f), int((v.y / v.w + 1.0f) * 32.0f)) |
                   255;
        };
        EXPECT_TRUE(rendertest::Near(pixel(-6.0f, 0.0f), c.room, 3)) << Hex(pixel(-6.0f, 0.0f));
        EXPECT_TRUE(rendertest::Near(pixel(7.0f, 0.0f), c.passage, 3)) << Hex(pixel(7.0f, 0.0f));
    }
}
} // namespace
