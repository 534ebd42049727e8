// The ground drawn on Mesa's software rasteriser (headless EGL) into a
// 640 x 360 target: DrawMap of 12 layers over 400 x 400 tiles through a view
// of a tenth of the map, against the same draw through a view over the
// whole map, where no cell is culled. "ratio" is the culled frame's time
// over the full one.
#include "benchrenderer.h"
#include "benchmaplayers.h"
#include "benchsupport.h"

#include "maplib/tilegrid.h"
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/passes/primaryrendertarget.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/shaderconstantset.h"
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/maplayersource.h"
#include "renderlib/terrain/maprenderer.h"
#include "renderlib/terrain/terraindevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kLayers = 12;
constexpr uint32_t kSize = 400;

// Top-down over world x and z from lo to hi.
RenderView TopDown(float x0, float z0, float side)
{
    const float k = 2.0f / side;
    Matrix4 p = Matrix4::sIdentity;
    p.m[0] = k, p.m[3] = -(2.0f * x0 + side) / side;
    p.m[5] = 0.0f, p.m[6] = k, p.m[7] = -(2.0f * z0 + side) / side;
    p.m[9] = 0.1f, p.m[10] = 0.0f;
    return RenderView(p, Matrix4::sIdentity);
}

void DrawMapCulled(benchmark::State& state)
{
    TestGameRenderer* r = bench::SharedGameRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context or renderer");
    TileGrid grid;
    grid.Resize(kSize, kSize);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            *grid.At(x, y) = Tile(uint8_t(2 + (x / 7 + y / 5 + (x * y) % 3) % kLayers), uint8_t((x + y) & 15));
    MapLayerOrder order{};
    RendererTerrainDevice device(*r);
    bench::MapLayers source;
    std::vector<ResourceHandle> handles;
    const std::string atlas = bench::MaskAtlas();
    for (uint32_t k = 0; k < kLayers; ++k)
    {
        order[2 + k] = k + 1;
        source.layers.push_back(
            std::make_unique<MapLayerRenderData>(device, nullptr, uint8_t(2 + k), "a", "m", "n", false));
        source.layers.back()->ReadMaskAtlas(atlas.c_str());
        source.layers.back()->Build(grid, &order);
        handles.push_back(k);
    }
    MapRenderer map(*r, "shaders/ground.vsh", "shaders/ground_overlay.vsh");
    map.SetLayerSource(&source);
    r->SetBackBufferSize(640, 360);
    PrimaryRenderTarget target;
    target.Create(*r);
    const Vector2 c = grid.LowCorner();
    const float span = 4.0f * kSize;
    // A tenth of the map's area, about its middle.
    const float side = span / std::sqrt(10.0f);
    const RenderView culled = TopDown(c.x + (span - side) * 0.5f, c.y + (span - side) * 0.5f, side);
    const RenderView full = TopDown(c.x, c.y, span);
    auto frame = [&](const RenderView& view) {
        r->BeginFrame(640, 360);
        r->SetRenderTarget(target.mTarget, 1);
        r->SetCullMode(2);
        r->SetBlendMode(1);
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_P, view.mProjection);
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_V, view.mView);
        map.Begin();
        for (uint32_t mode : {0u, 1u})
            map.DrawMap(Matrix4::sIdentity, view, handles, INVALID_RESOURCE_HANDLE, true, mode);
        map.End();
        r->PopShaderConstant(AUTO_MATRIX_V);
        r->PopShaderConstant(AUTO_MATRIX_P);
        gl.Finish();
        r->ResetRenderTarget();
        r->EndFrame();
    };
    frame(full);
    double engine = 0.0, baseline = 0.0;
    for (auto _ : state)
    {
        engine += bench::Seconds([&] { frame(culled); });
        baseline += bench::Seconds([&] { frame(full); });
    }
    state.counters["view_side"] = side;
    bench::Report(state, engine, baseline);
    target.Release(*r);
    r->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
}
} // namespace

BENCHMARK(DrawMapCulled)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
