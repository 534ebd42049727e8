// Animated characters drawn per frame on Mesa's software rasteriser
// (headless EGL): 1,000 and 10,000 animation nodes of the sample character
// (four symbols each) drawn by the node, beside a raw GL batch of the same
// quads measured in the same run: every element's vertices transformed on
// the CPU into one array, uploaded into one buffer and drawn with the same
// program and textures. It reports the node's and the batch's nanoseconds
// per character and "ratio", the node's throughput over the batch's (1 is
// as fast as the batch).
#include "animlib/animmanager.h"
#include "animlib/animnode.h"

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"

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
        node.SetAnimation(HashedString("idle"), HashedString("hero"), HashedString("hero"), i % 8, ANIM_PLAY_LOOP,
                          0.1f * static_cast<float>(i % 5));
        // About eight pixels tall, spread over the screen.
        node.mScaleX = node.mScaleY = 0.05f;
        Matrix4::Translation(&worlds[i], static_cast<float>(4 + i % 56), static_cast<float>(4 + i / 56 % 56), 0);
    }
    // The raw batch's vertices: each node's elements, in drawing order.
    std::vector<AnimVertex> raw;
    raw.reserve(size_t(characters) * 4 * 6);
    GLuint buffer = 0;
    gl.GenBuffers(1, &buffer);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        r->SetCullMode(2);
        r->PushRenderLayer(RENDER_LAYER_UI);
        const RenderView view;
        engine += Seconds([&] {
            for (int i = 0; i < characters; ++i)
                nodes[i]->Render(r, worlds[i], view);
            gl.Finish();
        });
        // The same quads by hand: the node's matrices times each element's,
        // applied on the CPU, then one upload and one draw with the program
        // and textures the nodes left bound.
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
            GLint program = 0;
            gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
            gl.UniformMatrix4fv(gl.GetUniformLocation(static_cast<GLuint>(program), "matrixw"), 1, GL_FALSE, identity);
            gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
            gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(raw.size() * sizeof(AnimVertex)), raw.data(),
                          GL_STREAM_DRAW);
            gl.VertexAttribPointer(SEMANTIC_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(AnimVertex), nullptr);
            gl.VertexAttribPointer(SEMANTIC_TEXCOORD0, 3, GL_FLOAT, GL_FALSE, sizeof(AnimVertex),
                                   reinterpret_cast<void*>(12));
            gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(raw.size()));
            gl.Finish();
        });
        // The renderer's cache forgets the buffer bound behind its back.
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        r->GetRenderState().mAppliedVertexBuffer = INVALID_RESOURCE_HANDLE;
        r->GetRenderState().mAppliedVertexDescription = INVALID_RESOURCE_HANDLE;
        r->PopRenderLayer();
        r->EndFrame();
    }
    gl.DeleteBuffers(1, &buffer);
    const double drawn = static_cast<double>(state.iterations()) * characters;
    state.counters["node_ns_per_character"] = engine / drawn * 1e9;
    state.counters["batch_ns_per_character"] = baseline / drawn * 1e9;
    state.counters["ratio"] = baseline / engine;
    state.counters["frame_ms"] = engine / static_cast<double>(state.iterations()) * 1e3;
    state.counters["characters_at_60fps"] = characters * (1.0 / 60.0) / (engine / state.iterations());
}
BENCHMARK(BM_AnimNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
