// 5,000 particles of one emitter drawn on Mesa's software
// rasteriser in a game on the headless window: the emitter's node (its quads
// built, refilled into the renderer's stream buffer and drawn), beside a raw
// GL batch of the same quads in the same context and run: built by the same
// emitter, uploaded into a buffer of the benchmark's own and drawn in one
// call with the same program and texture. Before timing, each draws once on
// a cleared screen and the two must leave the same pixels (a batch that drew
// less would be no baseline). It reports nanoseconds per particle of each,
// "ratio" (node time over batch time) and "throughput", the node's
// throughput over the batch's (1 is as fast as the batch).
#include "benchgame.h"
#include "benchsupport.h"

#include "game/components/render/particleemitter.h"
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/OpenGL/hweffect.h"
#include "renderlib/OpenGL/hwtexture.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "simlib/camera.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr int kParticles = 5000;

const char* const kScript = R"LUA(
function Start()
    TheSim:RegisterPrefab('fx', {
        {type = 'IMAGE', file = 'images/circle.tex'},
        {type = 'SHADER', file = 'shaders/particle.vsh'},
    }, {})
    TheSim:LoadPrefabs({'fx'})
    TheSim:SetCameraPos(0, 40, 0)
    TheSim:SetCameraDir(0, -1, 0)
    TheSim:SetCameraUp(0, 0, 1)
    local fx = TheSim:CreateEntity()
    fx:AddTransform()
    local pe = fx:AddParticleEmitter()
    pe:SetMaxNumParticles(5000)
    pe:SetRenderResources('images/circle.tex', 'shaders/particle.vsh')
    pe:SetRadius(60)
    fx:CallPrefabConstructionComplete()
    for i = 0, 4999 do pe:AddParticle(1, i % 100 * 0.6 - 30, 0, math.floor(i / 100) * 0.6 - 15, 0, 0, 0) end
end
)LUA";

void UniformMatrix(GLuint program, const char* name, const Matrix4& m)
{
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[4 * c + r] = m.m[4 * r + c];
    gl.UniformMatrix4fv(gl.GetUniformLocation(program, name), 1, GL_FALSE, t);
}

// The back buffer's pixels.
std::vector<uint8_t> ReadScreen()
{
    std::vector<uint8_t> pixels(size_t(1280) * 720 * 4);
    gl.ReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void ClearScreen()
{
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

void BM_ParticleDraw(benchmark::State& state)
{
    bench::GLGame game(kScript);
    game.CopyBuildData("images");
    if (!game.Start())
        return state.SkipWithError("the game did not start (no GL context or the sample data is not built)");
    game.mGame->Update(1.0f / 30.0f);
    Sim* sim = game.mGame->GetSimulation();
    const std::vector<Component*>* emitters = sim->GetEntityManager()->GetComponents<ParticleEmitter>();
    GameRenderer* r = game.mRender->GetGameRenderer();
    if (!emitters || emitters->empty() || !r)
        return state.SkipWithError("no emitter");
    ParticleEmitter& emitter = *static_cast<ParticleEmitter*>(emitters->front());
    if (emitter.GetNumLiveParticles() != kParticles || emitter.GetEffect() == INVALID_RESOURCE_HANDLE)
        return state.SkipWithError("the emitter has not its particles, texture or effect");
    ParticleBufferRenderer node(emitter);
    Matrix4 projection, view;
    sim->GetActiveCameraView().GetProjectionMatrix(projection);
    sim->GetActiveCameraView().GetViewMatrix(view);
    const RenderView renderView(projection, view);
    std::vector<ParticleVertex> raw;
    GLuint buffer = 0;
    gl.GenBuffers(1, &buffer);
    // The effect's program is linked at its first use: the node's first
    // draw makes it, and the batch takes it from there.
    GLuint program = 0;
    auto rawBatch = [&] {
        emitter.BuildVertices(renderView.mProjectionView, raw);
        gl.UseProgram(program);
        UniformMatrix(program, "matrixpvw", renderView.mProjectionView);
        gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(raw.size() * sizeof(ParticleVertex)), raw.data(),
                      GL_STREAM_DRAW);
        gl.VertexAttribPointer(SEMANTIC_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(ParticleVertex), nullptr);
        gl.VertexAttribPointer(SEMANTIC_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, sizeof(ParticleVertex),
                               reinterpret_cast<void*>(12));
        gl.VertexAttribPointer(SEMANTIC_DIFFUSE, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ParticleVertex),
                               reinterpret_cast<void*>(20));
        gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(raw.size()));
    };
    {
        r->BeginFrame(1280, 720);
        r->PushRenderLayer(RENDER_LAYER_DEFAULT);
        ClearScreen();
        node.Render(r, Matrix4::sIdentity, renderView);
        const std::vector<uint8_t> drawn = ReadScreen();
        program = r->GetEffectManager()->GetResource(emitter.GetEffect())->GetProgram();
        // Blending is left as the node set it; the rest the batch sets itself.
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, r->GetTextureManager()->GetResource(emitter.GetTexture())->GetGLId());
        for (GLuint semantic : {SEMANTIC_POSITION, SEMANTIC_TEXCOORD0, SEMANTIC_DIFFUSE})
            gl.EnableVertexAttribArray(semantic);
        ClearScreen();
        rawBatch();
        const std::vector<uint8_t> batched = ReadScreen();
        const bool lit = std::any_of(drawn.begin(), drawn.end(), [](uint8_t c) { return c != 0 && c != 255; });
        if (program == 0 || !lit || drawn != batched)
            return state.SkipWithError("the raw batch does not draw the node's pixels");
        r->PopRenderLayer();
        r->EndFrame();
    }
    double engine = 0, baseline = 0;
    // The renderer's cache forgets what the raw batch bound behind its back.
    auto forget = [&] {
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        RenderState& cache = r->GetRenderState();
        cache.mAppliedVertexBuffer = INVALID_RESOURCE_HANDLE;
        cache.mAppliedVertexDescription = INVALID_RESOURCE_HANDLE;
        cache.mAppliedEffect = INVALID_RESOURCE_HANDLE;
    };
    for (auto _ : state)
    {
        r->BeginFrame(1280, 720);
        r->PushRenderLayer(RENDER_LAYER_DEFAULT);
        // The frame's first draw pays Mesa's set-up of the frame, whoever
        // makes it: it is made before either is timed.
        node.Render(r, Matrix4::sIdentity, renderView);
        gl.Finish();
        engine += bench::Seconds([&] {
            node.Render(r, Matrix4::sIdentity, renderView);
            gl.Finish();
        });
        baseline += bench::Seconds([&] {
            rawBatch();
            gl.Finish();
        });
        forget();
        r->PopRenderLayer();
        r->EndFrame();
    }
    gl.DeleteBuffers(1, &buffer);
    bench::Report(state, engine, baseline, static_cast<double>(state.iterations()) * kParticles);
    state.counters["throughput"] = baseline / engine;
}
BENCHMARK(BM_ParticleDraw)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
