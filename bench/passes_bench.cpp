// The frame's passes at 1280 x 720 on Mesa's software rasteriser (the
// headless window's off-screen surface), each beside a baseline drawn in the
// same run:
// - the whole post-processing chain (bloom blur, cube combine, the frame's
//   blur when on, the final pass) per frame, beside one full-screen textured
//   quad;
// - the light pass with 0, 16 and 256 lights, beside clearing its target
//   alone, with the heap allocations of the pass counted per frame once the
//   first frame has run.
// Each reports engine and baseline nanoseconds per frame and their ratio.
#include "benchsupport.h"

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/headless/headlesswindow.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/passes/postprocessor.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/windowmanager.h"

#include "mathlib/matrix4.h"
#include "systemlib/eventdispatcher.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/memorymanager.h"
#include "systemlib/settings.h"
#include "systemlib/vornfile.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using bench::CountingAllocator;
using bench::Report;
using bench::sAllocations;
using bench::Seconds;

// The game window off screen at 1280 x 720 with the renderer and its passes,
// the effects read from the sample data folder.
struct Stage
{
    Settings settings;
    EventDispatcher events;
    std::unique_ptr<GLRenderServices> render;
    GameRenderer* renderer = nullptr;
    ResourceHandle frame = INVALID_RESOURCE_HANDLE;
    ResourceHandle quad = INVALID_RESOURCE_HANDLE;
    ResourceHandle textured = INVALID_RESOURCE_HANDLE;

    static Stage* Get()
    {
        static Stage* stage = [] {
            auto* s = new Stage();
            return s->Start() ? s : nullptr;
        }();
        return stage;
    }
    bool Start()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        if (!sStringPool)
            sStringPool = new StringPool();
        sSettings = &settings;
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), std::string("DEV=") + WL_DATA_DIR, false);
        render = std::make_unique<GLRenderServices>(std::make_unique<HeadlessWindow>(), &settings);
        if (!render->InitializeOnMainThread(&events) || !render->InitializeOffMainThread())
            return false;
        renderer = render->GetGameRenderer();
        renderer->BeginFrame(1280, 720);
        // The frame to post-process: a gradient, as a world's would vary.
        std::vector<uint8_t> texels(1280 * 720 * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>(i * 7 / 4096);
        HWTexture* texture = new HWTexture(1280, 720, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0, "frame");
        renderer->InitializeTexture(texture, static_cast<uint32_t>(texels.size()), texels.data());
        frame = renderer->GetTextureManager()->Add(texture);
        struct Vertex
        {
            float x, y, z, u, v;
            uint32_t colour;
        };
        const Vertex v[6] = {{-1, -1, 0, 0, 0, ~0u}, {1, -1, 0, 1, 0, ~0u}, {1, 1, 0, 1, 1, ~0u},
                             {-1, -1, 0, 0, 0, ~0u}, {1, 1, 0, 1, 1, ~0u},  {-1, 1, 0, 0, 1, ~0u}};
        quad = renderer->CreateVertexBuffer(BUFFER_STATIC, 6, sizeof(Vertex), v);
        textured = renderer->GetEffectManager()->Load("shaders/textured.vsh");
        renderer->EndFrame();
        return textured != INVALID_RESOURCE_HANDLE;
    }
};

// One full-screen quad of the frame's texture, as the baseline of the chain.
void DrawTexturedQuad(Stage& s)
{
    GameRenderer& r = *s.renderer;
    r.SetEffect(s.textured);
    r.SetVertexBuffer(s.quad);
    r.SetVertexDescription(r.GetVertexDescription(VERTEX_POS3_UV2_DIFFUSE));
    r.SetBlendMode(0);
    r.SetTexture(0, s.frame);
    r.SetTextureAddressMode(0, 3);
    r.SetTextureFilter(0, 0, 0, 0);
    r.Draw(0, PRIMITIVE_TRIANGLES);
}

void BM_PostProcessingChain(benchmark::State& state)
{
    Stage* s = Stage::Get();
    if (!s)
        return state.SkipWithError("no headless GL context or no effects");
    PostProcessor& post = *s->render->GetPostProcessor();
    const uint32_t flags = static_cast<uint32_t>(state.range(0));
    post.SetBloomEnabled(flags & POST_BLOOM);
    post.SetDistortionEnabled(flags & POST_DISTORTION);
    post.SetBlurEnabled(flags & POST_BLUR);
    // A given cube pair, so the frame also pays for the combine pass.
    post.SetColourCubeData(0, post.GetIdentityCubeTexture(), post.GetIdentityCubeTexture());
    // One frame first: new buffers are made at its start and Mesa compiles
    // each program at its first draw.
    s->renderer->BeginFrame(1280, 720);
    post.RenderColourCubes(s->frame);
    DrawTexturedQuad(*s);
    gl.Finish();
    s->renderer->EndFrame();
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        s->renderer->BeginFrame(1280, 720);
        s->renderer->SetCullMode(2);
        engine += Seconds([&] {
            post.RenderColourCubes(s->frame);
            gl.Finish();
        });
        baseline += Seconds([&] {
            DrawTexturedQuad(*s);
            gl.Finish();
        });
        s->renderer->EndFrame();
    }
    Report(state, engine, baseline);
    state.SetLabel(post.GetFlags() == 3 ? "bloom, distortion (the default)" : "");
}
BENCHMARK(BM_PostProcessingChain)->Arg(0)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_LightPass(benchmark::State& state)
{
    Stage* s = Stage::Get();
    if (!s)
        return state.SkipWithError("no headless GL context or no effects");
    LightBuffer& lights = *s->render->GetLightBuffer();
    // A camera above the ground, lights spread over what it sees.
    PassCamera camera;
    camera.mEye = Vector3(0.0f, 30.0f, -30.0f);
    const Vector3 direction = Vector3::Normalised(Vector3(0.0f, -1.0f, 1.0f));
    Matrix4::LookAt(&camera.mView, camera.mEye, direction, Vector3(0.0f, 1.0f, 1.0f));
    Matrix4::Perspective(&camera.mProjection, 60.0f, 16.0f / 9.0f, 1.0f, 200.0f);
    const Vector3 rays[4] = {{-0.6f, -0.9f, 0.5f}, {0.6f, -0.9f, 0.5f}, {-0.8f, -0.3f, 1.0f}, {0.8f, -0.3f, 1.0f}};
    for (int i = 0; i < 4; ++i)
        camera.mCornerRays[i] = Vector3::Normalised(rays[i]);
    std::vector<PassLight> list(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < list.size(); ++i)
    {
        PassLight& light = list[i];
        light.mPosition = Vector3(static_cast<float>(i % 16) * 3.0f - 24.0f, 0.0f, static_cast<float>(i / 16) * 3.0f);
        light.mCalculatedRadius = light.mRadius = 4.0f;
        light.mType = static_cast<uint8_t>(i % 3);
        light.mLayer = static_cast<uint8_t>(i % 5);
        light.mColour = 0x00336699u + static_cast<uint32_t>(i);
    }
    const PassLight* data = list.empty() ? nullptr : list.data();
    // The first frame gives the pass its room for this many lights.
    s->renderer->BeginFrame(1280, 720);
    lights.Render(data, list.size(), PackedColour(20, 20, 40, 255), camera, nullptr);
    lights.Unbind();
    s->renderer->EndFrame();
    double engine = 0, baseline = 0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        s->renderer->BeginFrame(1280, 720);
        s->renderer->SetCullMode(2);
        sAllocations = 0;
        MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
        engine += Seconds([&] {
            lights.Render(data, list.size(), PackedColour(20, 20, 40, 255), camera, nullptr);
            gl.Finish();
        });
        MemoryManager::SetRawAllocatorForTesting(nullptr);
        allocations += sAllocations.load();
        lights.Unbind();
        baseline += Seconds([&] {
            s->renderer->SetRenderTarget(lights.GetTarget(), 1);
            s->renderer->ResetRenderTarget();
            gl.Finish();
        });
        s->renderer->EndFrame();
    }
    Report(state, engine, baseline);
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LightPass)->Arg(0)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
