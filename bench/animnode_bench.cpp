// Animated characters drawn per frame on Mesa's software rasteriser
// (headless EGL): 1,000, 4,000 and 16,000 animation nodes of the sample
// character (four symbols each, about 32 pixels tall, each at its own point
// of its walk) drawn by the nodes through the sprite batch the scene opens,
// beside a raw GL batch of the same quads measured in the same run: every
// element's vertices transformed on the CPU into one array, uploaded into
// one buffer and drawn in one call with the plain animation program and the
// textures the nodes used. It reports the node's and the batch's nanoseconds
// per character, "ratio" (node time over batch time, as every benchmark
// here) and "throughput", the node's throughput over the batch's (1 is as
// fast as the batch).
#include "animlib/animmanager.h"
#include "animlib/animnode.h"

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/OpenGL/hweffect.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/spritebatch.h"

#include "support/headlessgl.h"
#include "benchrenderer.h"
#include "benchsupport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
using bench::Seconds;

struct Scene
{
    TestGameRenderer* mRenderer = nullptr;
    AnimManager* mAnims = nullptr;
};

Scene* SharedScene()
{
    static Scene* scene = [] {
        auto* s = new Scene();
        if (!HeadlessGL::Get())
            return s;
        static StringPool pool;
        sStringPool = &pool;
        TestGameRenderer* r = bench::SharedGameRenderer();
        if (!r)
            return s;
        auto* anims = new AnimManager(*r);
        anims->InitializeRenderResources();
        if (anims->GetAnimEffect() == INVALID_RESOURCE_HANDLE ||
            anims->Load("anim/hero.zip") == INVALID_RESOURCE_HANDLE)
            return s;
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        r->EndFrame();
        s->mRenderer = r;
        s->mAnims = anims;
        return s;
    }();
    return scene;
}

// Sends a matrix to the program's uniform as the renderer would (transposed).
void UniformMatrix(GLuint program, const char* name, const Matrix4& m)
{
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[4 * c + r] = m.m[4 * r + c];
    gl.UniformMatrix4fv(gl.GetUniformLocation(program, name), 1, GL_FALSE, t);
}

void BM_AnimNodes(benchmark::State& state)
{
    Scene* scene = SharedScene();
    if (!scene->mAnims)
        return state.SkipWithError("no headless GL context, anim effect or data/anim/hero.zip (build the sample data)");
    TestGameRenderer* r = scene->mRenderer;
    const int characters = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<AnimNode>> nodes;
    std::vector<Matrix4> worlds(characters);
    for (int i = 0; i < characters; ++i)
    {
        nodes.push_back(std::make_unique<AnimNode>(r, *scene->mAnims, HashedString("hero")));
        AnimNode& node = *nodes.back();
        node.SetEffectHandles(scene->mAnims->GetAnimEffect(), scene->mAnims->GetFadeAnimEffect());
        node.SetAnimation(HashedString("walk"), HashedString("hero"), HashedString("hero"), i % 8, ANIM_PLAY_LOOP,
                          0.1f * static_cast<float>(i % 5));
        Matrix4::Translation(&worlds[i], static_cast<float>(4 + i % 56), static_cast<float>(4 + i / 56 % 56), 0);
    }
    if (!nodes[0]->GetAnim())
        return state.SkipWithError("the sample character has no walk");
    // About 32 pixels tall.
    const AnimFrame* first = nodes[0]->GetAnim()->GetFrame(ANIM_PLAY_LOOP, 0.0f);
    const float height = first ? first->mBounds.max.y - first->mBounds.min.y : 0.0f;
    for (auto& node : nodes)
        node->mScaleX = node->mScaleY = height > 0.0f ? 32.0f / height : 0.2f;
    // The raw batch's vertices: each node's elements, in drawing order.
    std::vector<AnimVertex> raw;
    raw.reserve(size_t(characters) * 4 * 6);
    GLuint buffer = 0;
    gl.GenBuffers(1, &buffer);
    const GLuint program = r->GetEffectManager()->GetResource(scene->mAnims->GetAnimEffect())->GetProgram();
    double engine = 0, baseline = 0, time = 0;
    for (auto _ : state)
    {
        // The walk goes on: each frame the nodes show the next moment.
        time += 1.0 / 60.0;
        for (int i = 0; i < characters; ++i)
            nodes[i]->SetAnimation(HashedString("walk"), HashedString("hero"), HashedString("hero"), i % 8,
                                   ANIM_PLAY_LOOP, static_cast<float>(time + 0.1 * (i % 5)));
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        r->SetCullMode(2);
        r->PushRenderLayer(RENDER_LAYER_UI);
        const RenderView view;
        engine += Seconds([&] {
            {
                const SpriteBatch::Scope batching(r->GetSpriteBatch());
                for (int i = 0; i < characters; ++i)
                    nodes[i]->Render(r, worlds[i], view);
            }
            gl.Finish();
        });
        // The same quads by hand: the node's matrices times each element's,
        // applied on the CPU, then one upload and one draw with the plain
        // animation program and the textures the nodes left bound.
        baseline += Seconds([&] {
            raw.clear();
            const Matrix4& layerView = r->GetLayerMatrix(0);
            for (int i = 0; i < characters; ++i)
            {
                const AnimNode& node = *nodes[i];
                const AnimFrame* frame = node.GetAnim()->GetFrame(node.GetPlayMode(), node.GetTime());
                const AnimBuild* build = node.GetBuild();
                Matrix4 render, oriented;
                node.GetRenderMatrix(render, worlds[i], node.mScaleX, node.mScaleY);
                node.GetOrientedMatrix(oriented, worlds[i], layerView, render);
                for (uint32_t e = frame->mNumElements; e-- > 0;)
                {
                    const AnimElement& el = frame->mElements[e];
                    const BuildFrame* bf = build->FindSymbolFrame(el.mSymbol, el.mSymbolFrame);
                    if (!bf)
                        continue;
                    Matrix4 em = Matrix4::sIdentity, placed;
                    em.m[0] = el.a;
                    em.m[1] = el.c;
                    em.m[3] = el.tx;
                    em.m[4] = el.b;
                    em.m[5] = el.d;
                    em.m[7] = el.ty;
                    Matrix4::Multiply(&placed, oriented, em);
                    for (uint32_t v = 0; v < bf->mNumVertices; ++v)
                    {
                        const AnimVertex& in = build->mVertices[bf->mFirstVertex + v];
                        Vector3 p;
                        Matrix4::TransformPoint(&p, placed, Vector3(in.x, in.y, in.z));
                        raw.push_back({p.x, p.y, p.z, in.u, in.v, in.w});
                    }
                }
            }
            gl.UseProgram(program);
            UniformMatrix(program, "matrixp", r->GetLayerMatrix(1));
            UniformMatrix(program, "matrixv", r->GetLayerMatrix(0));
            UniformMatrix(program, "matrixw", Matrix4::sIdentity);
            const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0}, film[4] = {0, 0, 16, 0};
            gl.Uniform4fv(gl.GetUniformLocation(program, "tint_mult"), 1, one);
            gl.Uniform4fv(gl.GetUniformLocation(program, "tint_add"), 1, zero);
            gl.Uniform4fv(gl.GetUniformLocation(program, "params"), 1, zero);
            gl.Uniform4fv(gl.GetUniformLocation(program, "film_params"), 1, film);
            gl.Uniform4fv(gl.GetUniformLocation(program, "light_box_dkdiza3"), 1, zero);
            gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
            gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(raw.size() * sizeof(AnimVertex)), raw.data(),
                          GL_STREAM_DRAW);
            gl.DisableVertexAttribArray(SEMANTIC_TEXCOORD0 + 1);
            gl.DisableVertexAttribArray(SEMANTIC_TEXCOORD0 + 2);
            gl.EnableVertexAttribArray(SEMANTIC_POSITION);
            gl.EnableVertexAttribArray(SEMANTIC_TEXCOORD0);
            gl.VertexAttribPointer(SEMANTIC_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(AnimVertex), nullptr);
            gl.VertexAttribPointer(SEMANTIC_TEXCOORD0, 3, GL_FLOAT, GL_FALSE, sizeof(AnimVertex),
                                   reinterpret_cast<void*>(12));
            gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(raw.size()));
            gl.Finish();
        });
        // The renderer's cache forgets what was bound behind its back.
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        RenderState& cache = r->GetRenderState();
        cache.mAppliedVertexBuffer = INVALID_RESOURCE_HANDLE;
        cache.mAppliedVertexDescription = INVALID_RESOURCE_HANDLE;
        cache.mAppliedEffect = INVALID_RESOURCE_HANDLE;
        cache.mEnabledArrays = (1u << SEMANTIC_POSITION) | (1u << SEMANTIC_TEXCOORD0);
        r->PopRenderLayer();
        r->EndFrame();
    }
    gl.DeleteBuffers(1, &buffer);
    const double drawn = static_cast<double>(state.iterations()) * characters;
    bench::Report(state, engine, baseline, drawn);
    state.counters["throughput"] = baseline / engine;
    state.counters["frame_ms"] = engine / static_cast<double>(state.iterations()) * 1e3;
    state.counters["characters_at_60fps"] = characters * (1.0 / 60.0) / (engine / state.iterations());
}
BENCHMARK(BM_AnimNodes)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
