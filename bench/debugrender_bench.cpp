// The debug layers' and text nodes' costs beside a baseline measured in the
// same run, on Mesa's software rasteriser (headless EGL):
// - debug lines re-submitted every frame (1,000 and 10,000): added to the
//   front-end debug renderer and drawn by its layer, beside the same lines
//   written by hand into an array, uploaded into one buffer and drawn with
//   the same program; CPU time per frame, the GL finished in both;
// - a text node whose text changes every frame (its layout, glyph buffers
//   and draw), beside the layout alone done by hand with the bitmap font
//   renderer (measure, build, draw, release) for the same text.
// Each benchmark reports engine and baseline nanoseconds and their ratio.
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/passes/debugrenderer.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/text/textnode.h"
#include "renderlib/passes/uirenderer.h"

#include "support/headlessgl.h"
#include "benchrenderer.h"
#include "benchsupport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

namespace
{
using bench::Report;
using bench::Seconds;

void BM_DebugLines(benchmark::State& state)
{
    TestGameRenderer* r = bench::SharedGameRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context");
    DebugRenderer* debug = r->GetDebugRenderer(RENDER_LAYER_FRONTEND_DEBUG);
    const int count = static_cast<int>(state.range(0));
    std::vector<DebugLine> lines(count);
    for (int i = 0; i < count; ++i)
        lines[i] = {{float(i % 64), 0, 0}, {float(i % 64), 64, 0}, PackedColour(255, 0, 0, 255)};
    std::vector<DebugLineVertex> raw(size_t(count) * 2);
    GLuint buffer = 0;
    gl.GenBuffers(1, &buffer);
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        engine += Seconds([&] {
            for (const DebugLine& line : lines)
                debug->AddLine(line);
            r->RenderDebugLayer(RENDER_LAYER_FRONTEND_DEBUG);
            gl.Finish();
        });
        // The same lines by hand, drawn by the program the layer left bound,
        // inside the layer's matrices.
        r->PushRenderLayer(RENDER_LAYER_FRONTEND_DEBUG);
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_W, Matrix4::sIdentity);
        baseline += Seconds([&] {
            DebugLineVertex* v = raw.data();
            for (const DebugLine& line : lines)
            {
                *v++ = {line.mStart.x, line.mStart.y, line.mStart.z, line.mColour};
                *v++ = {line.mEnd.x, line.mEnd.y, line.mEnd.z, line.mColour};
            }
            gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
            gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(raw.size() * sizeof(DebugLineVertex)), raw.data(),
                          GL_STREAM_DRAW);
            gl.VertexAttribPointer(SEMANTIC_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(DebugLineVertex), nullptr);
            gl.VertexAttribPointer(SEMANTIC_DIFFUSE, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(DebugLineVertex),
                                   reinterpret_cast<void*>(12));
            gl.DrawArrays(GL_LINES, 0, static_cast<GLsizei>(raw.size()));
            gl.Finish();
        });
        r->PopShaderConstant(AUTO_MATRIX_W);
        r->PopRenderLayer();
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        r->GetRenderState().mAppliedVertexBuffer = INVALID_RESOURCE_HANDLE;
        r->GetRenderState().mAppliedVertexDescription = INVALID_RESOURCE_HANDLE;
        r->EndFrame();
    }
    gl.DeleteBuffers(1, &buffer);
    Report(state, engine, baseline, static_cast<double>(state.iterations()));
    state.counters["lines"] = count;
}
BENCHMARK(BM_DebugLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_TextNodeStringChange(benchmark::State& state)
{
    TestGameRenderer* r = bench::SharedGameRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context");
    FontManager* fonts = r->GetFontManager();
    const ResourceHandle font = fonts->Load("fonts/sans.zip");
    fonts->RegisterFont("fonts/sans.zip", HashedString("bench"));
    r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
    r->EndFrame();
    if (fonts->GetFontHandle(HashedString("bench")) == INVALID_RESOURCE_HANDLE)
        return state.SkipWithError("no sample font (build the sample data)");
    // Two texts of 60 characters that the node alternates between.
    const std::string texts[2] = {"Health 100 / Hunger 75 / Sanity 80 - Day 12, the fire burns",
                                  "Health 99 / Hunger 74 / Sanity 80 - Day 12, the fire is low"};
    TextNode node(r, HashedString("bench"));
    node.SetFont(HashedString("bench"));
    node.mRenderParams.mSize = 20;
    Matrix4 at;
    Matrix4::Translation(&at, 32, 32, 0);
    TextParams params = node.mRenderParams;
    BitmapFontRenderer* text = r->GetBitmapFontRenderer();
    double engine = 0, baseline = 0;
    int64_t i = 0;
    for (auto _ : state)
    {
        const std::string& s = texts[i++ % 2];
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        r->PushRenderLayer(RENDER_LAYER_UI);
        engine += Seconds([&] {
            node.SetString(s);
            node.Render(r, at, RenderView());
            gl.Finish();
        });
        baseline += Seconds([&] {
            params.mRegionWidth = params.mRegionHeight = FLT_MAX;
            const AABB box = text->Measure(params.mFont, s.c_str(), params);
            params.mRegionWidth = box.max.x - box.min.x;
            params.mRegionHeight = box.max.y - box.min.y;
            TextBuild build;
            text->BuildText(params, s.c_str(), build);
            text->DrawBuffer(at, build.mFonts[0], build.mModes[0], build.mBuffers[0]);
            gl.Finish();
            r->GetVertexBufferManager()->Unload(build.mBuffers[0]);
        });
        r->PopRenderLayer();
        r->EndFrame();
    }
    Report(state, engine, baseline, static_cast<double>(state.iterations()));
    fonts->UnregisterFont(HashedString("bench"));
    fonts->Unload(font);
}
BENCHMARK(BM_TextNodeStringChange)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
