// The minimap on Mesa's software rasteriser (headless EGL) over a 400 x 400
// map: the map texture "MinimapBG" redrawn from 12 ground layers, against
// the layers' own DrawMap into a target of the same size; and the fog's
// visited-tile pass over a fully visited map, against writing the same
// vertices alone; and one frame of the minimap with its fog and 200 icons,
// against the map's quad and 200 icon quads drawn straight. "ratio" is the
// minimap's time over the baseline's.
#include "benchrenderer.h"
#include "benchmaplayers.h"
#include "benchsupport.h"

#include "maplib/tilegrid.h"
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/OpenGL/rendertarget.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/maplayersource.h"
#include "renderlib/terrain/maprenderer.h"
#include "renderlib/terrain/minimaprenderer.h"
#include "renderlib/terrain/terraindevice.h"
#include "renderlib/text/atlas.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Also the modulus of the tile pattern, so the grid uses as many tile types as there are layers: 2
// to 13.
constexpr uint32_t kLayers = 12;
constexpr uint32_t kSize = 400;

// The minimap's owner over the benchmark's grid and layers.
struct Owner : MiniMapSource
{
    TileGrid grid;
    bench::MapLayers layers;
    std::vector<ResourceHandle> handles;
    std::vector<MiniMapIcon> icons;
    bool HasMap() const override { return true; }
    const TileGrid* GetMapTileGrid() const override { return &grid; }
    // Leaves the conversion to the grid and reports success for every point, without a check that
    // the tile lies on the map.
    bool GetMapTileXYAtPoint(const Vector3& p, int32_t& i, int32_t& j) const override
    {
        grid.PointToTile(p, i, j);
        return true;
    }
    bool HasCurrentInterior() const override { return false; }
    const MapLayerSource* GetLayerSource() const override { return &layers; }
    const std::vector<ResourceHandle>& GetRenderLayers() const override { return handles; }
    void DrawRoads(GameRenderer&, const Matrix4&, const RenderView&, ResourceHandle) override {}
    float GetRevealRadiusMultiplier() const override { return 1.0f; }
    float GetInteriorRoomScale() const override { return 1.0f; }
    uint32_t GetNumRooms() const override { return 0; }
    bool IsInteriorMinimapForced() const override { return false; }
    Vector3 GetPlayerWorldPrevPos() const override { return Vector3(0.0f, 0.0f, 0.0f); }
    bool CheckAndClearDirty() override { return false; }
    // Reports no player and leaves the output position as the caller set it.
    bool FindPlayer(Vector3&) const override { return false; }
    float GetCameraHeading() const override { return 0.0f; }
    // Replaces whatever the caller's list held with a copy of the prepared icons; the flag is
    // ignored, so the same icons come back either way.
    void CollectIcons(bool, std::vector<MiniMapIcon>& out) override { out = icons; }
    void CollectPlan(std::vector<MiniMapPlanRoom>&, std::vector<MiniMapPassage>&) override {}
};

// The grid with its layers built, and a minimap over it with its textures.
struct World
{
    explicit World(TestGameRenderer& r) : device(r)
    {
        owner.grid.Resize(kSize, kSize);
        // Mixes types so that neighbouring tiles often differ and the layers have many borders to
        // draw. At x = 10, y = 10 the sum is 1 + 2 + 1 = 4, giving type 6, and the low bits of the
        // second byte are 20 & 15 = 4. kVisited is set on every tile for the fog's benchmark.
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                *owner.grid.At(x, y) = Tile(uint8_t(2 + (x / 7 + y / 5 + (x * y) % 3) % kLayers),
                                            uint8_t(((x + y) & 15) | Tile::kVisited));
        MapLayerOrder order{};
        const std::string atlas = bench::MaskAtlas();
        for (uint32_t k = 0; k < kLayers; ++k)
        {
            // Ranks rise with the tile type: type 2 gets 1 and type 13 gets 12. The entry is set
            // before this layer's Build is handed the order.
            order[2 + k] = k + 1;
            owner.layers.layers.push_back(
                std::make_unique<MapLayerRenderData>(device, nullptr, uint8_t(2 + k), "a", "m", "n", false));
            owner.layers.layers.back()->ReadMaskAtlas(atlas.c_str());
            owner.layers.layers.back()->Build(owner.grid, &order);
            // The handle is the layer's index in the list just pushed to, so handles and layers
            // have to be filled in step.
            owner.handles.push_back(k);
        }
        r.BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        minimap = std::make_unique<MiniMapRenderer>(r, owner);
        minimap->SetEffect(r.GetEffectManager()->Load("shaders/minimap.vsh"));
        // A constructor can't return a failure, so the result is kept for each benchmark to check
        // before it measures.
        built = minimap->BuildTextures();
        r.EndFrame();
    }
    // Declared ahead of the owner and the minimap because members are destroyed in reverse: the
    // minimap goes first, then the owner it was given, and last the device the layers were made
    // with.
    RendererTerrainDevice device;
    Owner owner;
    std::unique_ptr<MiniMapRenderer> minimap;
    bool built = false;
};

void RedrawMapTexture(benchmark::State& state)
{
    TestGameRenderer* r = bench::SharedGameRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context or renderer");
    World world(*r);
    if (!world.built)
        return state.SkipWithError("no minimap textures");
    // The baseline: the same layers through the same top-down camera into a
    // target on a texture of the map texture's size.
    const ResourceHandle texture = world.minimap->GetMapTexture();
    MapRenderer map(*r, "shaders/minimap.vsh", "shaders/minimap.vsh");
    map.SetLayerSource(&world.owner.layers);
    // A tile is 4 world units wide, so the map's side is 1600.
    const float side = 4.0f * kSize;
    Matrix4 projection, view;
    // Covers -800 to 800 on both axes, the whole map centred on the origin, so no part of it falls
    // outside the view.
    Matrix4::Orthographic(&projection, -side / 2, side / 2, -side / 2, side / 2, 0.0f, 1000.0f);
    // The camera looks straight down, so the up vector has to be z: y would be parallel to the
    // view direction and leave the camera's axes undefined.
    Matrix4::LookAt(&view, Vector3(0.0f, 3.0f, 0.0f), Vector3(0.0f, -1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f));
    const RenderView camera(projection, view);
    auto baseline = [&] {
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        // Created and released inside the timed frame, so the baseline's time includes the cost of
        // the target itself.
        const ResourceHandle target = r->CreateRenderTarget(texture, RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
        r->SetRenderTarget(target, 1);
        r->SetCullMode(2);
        r->SetBlendMode(1);
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, projection);
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, view);
        map.Begin();
        map.DrawMap(Matrix4::sIdentity, camera, world.owner.handles, INVALID_RESOURCE_HANDLE, false,
                    MapRenderer::MODE_EVERYTHING);
        map.End();
        r->PopShaderConstant(AUTO_MATRIX_V);
        r->PopShaderConstant(AUTO_MATRIX_P);
        // GL may only queue the draws; waiting for them here puts the rasterising itself inside
        // the measured time.
        gl.Finish();
        // The target is unbound before it is released, so the renderer isn't left drawing into a
        // dead handle.
        r->ResetRenderTarget();
        r->ReleaseRenderTarget(target);
        r->EndFrame();
    };
    auto engine = [&] {
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        world.minimap->DrawMapTexture();
        gl.Finish();
        r->EndFrame();
    };
    // One untimed run of each side keeps first-use costs, such as lazy set-up in the driver, out
    // of the sums.
    engine();
    baseline();
    double e = 0.0, b = 0.0;
    for (auto _ : state)
    {
        // Both sides run in every iteration, so a slow spell of the machine weighs on both and
        // disturbs the ratio less.
        e += bench::Seconds(engine);
        b += bench::Seconds(baseline);
    }
    bench::Report(state, e, b);
}

void VisitedFog(benchmark::State& state)
{
    TestGameRenderer* r = bench::SharedGameRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context or renderer");
    World world(*r);
    if (!world.built)
        return state.SkipWithError("no minimap textures");
    // The side is 1600 and the step 4, one tile.
    const float side = 4.0f * kSize, step = side / kSize;
    auto engine = [&] {
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        // The whole grid from tile 0, 0, with its low corner at -800, -800: the same area the
        // baseline walks.
        world.minimap->DrawVisitedTiles(0, 0, -side / 2, -side / 2, kSize, kSize, step, step);
        gl.Finish();
        r->EndFrame();
    };
    // The baseline writes the same quads into memory and draws nothing.
    std::vector<MiniMapVertex> raw;
    const float t1[2] = {0.0f, 0.0f}, t2[2] = {1.0f, 1.0f};
    auto baseline = [&] {
        // Clearing keeps the capacity, so after the untimed run the baseline measures writing
        // vertices and not growing the buffer.
        raw.clear();
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const float wx = -side / 2 + x * step, wz = -side / 2 + y * step;
                // Two triangles a quad. The pointer is taken after the resize because growing may
                // move the buffer.
                raw.resize(raw.size() + 6);
                // Each quad reaches 15 units either side of its point while points are 4 apart, so
                // neighbours overlap heavily. The first tile, at -800, covers -815 to -785.
                MiniMapRenderer::EmitGroundQuad(&raw[raw.size() - 6], wx - 15, wx + 15, wz + 15, wz - 15, t1, t2);
            }
        benchmark::DoNotOptimize(raw.data());
    };
    engine();
    baseline();
    double e = 0.0, b = 0.0;
    for (auto _ : state)
    {
        e += bench::Seconds(engine);
        b += bench::Seconds(baseline);
    }
    // 400 x 400 tiles of 6 vertices make 960000.
    state.counters["vertices"] = double(raw.size());
    bench::Report(state, e, b);
}
void FrameWithIcons(benchmark::State& state)
{
    TestGameRenderer* r = bench::SharedGameRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context or renderer");
    World world(*r);
    AtlasManager* atlases = r->GetAtlasManager();
    // A missing manager, atlas or region each ends as a null region, so the one test below covers
    // all three.
    const ResourceHandle atlasHandle = atlases ? atlases->Load("images/ui.xml") : INVALID_RESOURCE_HANDLE;
    const Atlas* atlas = atlases ? atlases->GetAtlas(atlasHandle) : nullptr;
    const AtlasRegion* region = atlas ? atlas->FindRegion(HashedString("yellow")) : nullptr;
    if (!world.built || !region)
        return state.SkipWithError("no minimap textures or no sample atlas");
    for (int i = 0; i < 200; ++i)
    {
        MiniMapIcon icon;
        // Lays the icons out in 10 rows of 20, 6 units apart: icon 0 is at x -60, z -30 and icon
        // 199 at x 54, z 24.
        icon.mWorld = Vector3(float(i % 20) * 6.0f - 60.0f, 0.0f, float(i / 20) * 6.0f - 30.0f);
        icon.mIcon = HashedString("yellow");
        // Cycles through 0, 1 and 2, so the list doesn't arrive sorted by priority.
        icon.mPriority = i % 3;
        world.owner.icons.push_back(icon);
    }
    world.minimap->AddAtlas(HashedString("images/ui.xml"));
    // Called once, outside the timed frame: a toggle repeated per frame would flip the minimap's
    // visibility back and forth.
    world.minimap->ToggleVisibility();
    auto engine = [&] {
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        r->PushRenderLayer(RENDER_LAYER_DEFAULT);
        world.minimap->DoRender();
        r->PopRenderLayer();
        gl.Finish();
        r->EndFrame();
    };
    // The baseline: the map's quad and the same icon quads, drawn straight
    // into the same target with the same projection and view.
    std::vector<MiniMapVertex> quad, icons;
    const float side = 4.0f * kSize;
    MiniMapRenderer::EmitQuadCorners(quad, Vector2(-side / 2, -side / 2), Vector2(-side / 2, side / 2),
                                     Vector2(side / 2, -side / 2), Vector2(side / 2, side / 2), Vector2(0.0f, 0.0f),
                                     Vector2(1.0f, 1.0f));
    const AtlasUVs& uv = region->mUVParams;
    for (const MiniMapIcon& icon : world.owner.icons)
    {
        // Half an icon's side. Icons are 5 units wide at a spacing of 6, so they don't overlap.
        const float x = icon.mWorld.x, z = icon.mWorld.z, k = 2.5f;
        MiniMapRenderer::EmitQuadCorners(icons, Vector2(x - k, z - k), Vector2(x - k, z + k), Vector2(x + k, z - k),
                                         Vector2(x + k, z + k), Vector2(uv.u1, uv.v1), Vector2(uv.u2, uv.v2));
    }
    auto baseline = [&] {
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        // Target, projection and view are asked for at each call, so the baseline uses what the
        // engine's frame before it left in place.
        r->SetRenderTarget(world.minimap->GetMinimapTarget(), 2);
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, world.minimap->GetProjection());
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, world.minimap->GetView());
        // The map's quad goes first under one blend mode and the icons after it under another, so
        // the icons land on top.
        r->SetBlendMode(0);
        world.minimap->DrawVertices(quad, world.minimap->GetMapTexture(), Matrix4::sIdentity);
        r->SetBlendMode(1);
        world.minimap->DrawVertices(icons, atlas->GetTextureHandle(), Matrix4::sIdentity);
        r->PopShaderConstant(AUTO_MATRIX_V);
        r->PopShaderConstant(AUTO_MATRIX_P);
        r->ResetRenderTarget();
        gl.Finish();
        r->EndFrame();
    };
    engine();
    baseline();
    double e = 0.0, b = 0.0;
    for (auto _ : state)
    {
        e += bench::Seconds(engine);
        b += bench::Seconds(baseline);
    }
    bench::Report(state, e, b);
    // Balances the Load above, once nothing uses the atlas or region pointers any more.
    atlases->Unload(atlasHandle);
}
} // namespace

BENCHMARK(FrameWithIcons)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(RedrawMapTexture)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(VisitedFog)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
