// The interface drawing's costs beside a baseline measured in the same run,
// on Mesa's software rasteriser (headless EGL):
// - quads through the UI renderer's batch (transformed, collected, one
//   stream buffer and one draw per flush), beside a raw GL batch of the
//   same quads transformed into an array, uploaded into one buffer and
//   drawn with the same program;
// - laying out 1,000 lines of text (word wrap, centred) with the heap
//   allocations inside the layout counted (there must be none), beside a
//   bare loop that looks each glyph up and writes its quad.
// Each benchmark reports engine and baseline nanoseconds and their ratio.
#include "benchsupport.h"

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/text/textlayout.h"
#include "renderlib/passes/uirenderer.h"

#include "support/headlessgl.h"
#include "benchrenderer.h"

#include "systemlib/memorymanager.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using bench::CountingAllocator;
using bench::Report;
using bench::sAllocations;
using bench::Seconds;

// The shared renderer, when it has the interface effect to draw with.
TestGameRenderer* SharedRenderer()
{
    TestGameRenderer* r = bench::SharedGameRenderer();
    return r && r->GetUIRenderer()->GetEffect() != INVALID_RESOURCE_HANDLE ? r : nullptr;
}

constexpr int kQuads = 2000;

void BM_QuadBatch(benchmark::State& state)
{
    TestGameRenderer* r = SharedRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context or no UI effect (build the sample shaders)");
    QuadBatch* batch = r->GetUIRenderer()->GetQuadBatch();
    std::vector<Matrix4> transforms(kQuads);
    for (int i = 0; i < kQuads; ++i)
    {
        Matrix4::Scale(&transforms[i], 4, 4, 1);
        transforms[i].m[3] = static_cast<float>(i % 60);
        transforms[i].m[7] = static_cast<float>(i / 60 % 60);
    }
    const PackedColour colour(255, 255, 255, 255);
    std::vector<QuadVertex> raw(size_t(kQuads) * 6);
    GLuint buffer = 0;
    gl.GenBuffers(1, &buffer);
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        r->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        r->SetCullMode(2);
        r->PushRenderLayer(RENDER_LAYER_UI);
        batch->SetEffect(r->GetUIRenderer()->GetEffect());
        engine += Seconds([&] {
            for (const Matrix4& m : transforms)
                batch->AddQuad(m, colour, 0, 0, 1, 1);
            batch->Flush();
            gl.Finish();
        });
        // The same quads by hand into one buffer, drawn by the program the
        // batch left bound, with the constants it set.
        r->PushShaderConstantMatrixByIndex(AUTO_MATRIX_PVW, r->GetLayerMatrix(1) * r->GetLayerMatrix(0));
        baseline += Seconds([&] {
            static const float corners[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f},
                                                {-0.5f, -0.5f}, {0.5f, 0.5f},  {-0.5f, 0.5f}};
            QuadVertex* v = raw.data();
            for (const Matrix4& m : transforms)
                for (const auto& c : corners)
                {
                    Vector3 p;
                    Matrix4::TransformPoint(&p, m, {c[0], c[1], 0});
                    *v++ = {p.x, p.y, p.z, c[0] + 0.5f, c[1] + 0.5f, colour};
                }
            gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
            gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(raw.size() * sizeof(QuadVertex)), raw.data(),
                          GL_STREAM_DRAW);
            gl.VertexAttribPointer(SEMANTIC_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
            gl.VertexAttribPointer(SEMANTIC_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                                   reinterpret_cast<void*>(12));
            gl.VertexAttribPointer(SEMANTIC_DIFFUSE, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex),
                                   reinterpret_cast<void*>(20));
            gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(raw.size()));
            gl.Finish();
        });
        r->PopShaderConstant(AUTO_MATRIX_PVW);
        // The renderer's cache forgets the buffer bound behind its back.
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        r->GetRenderState().mAppliedVertexBuffer = INVALID_RESOURCE_HANDLE;
        r->GetRenderState().mAppliedVertexDescription = INVALID_RESOURCE_HANDLE;
        r->PopRenderLayer();
        r->EndFrame();
    }
    gl.DeleteBuffers(1, &buffer);
    Report(state, engine, baseline, static_cast<double>(state.iterations()) * kQuads);
    state.counters["quads_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kQuads / engine, benchmark::Counter::kDefaults);
}
BENCHMARK(BM_QuadBatch)->Unit(benchmark::kMillisecond);

// A proportional font of the printable ASCII range, 8 to 12 texels wide.
std::string FontXml()
{
    std::string chars;
    for (int id = 32; id < 127; ++id)
    {
        const int w = 8 + id % 5;
        chars += "<char id=\"" + std::to_string(id) + "\" x=\"" + std::to_string((id - 32) % 16 * 16) + "\" y=\"" +
                 std::to_string((id - 32) / 16 * 20) + "\" width=\"" + std::to_string(w) +
                 "\" height=\"16\" xoffset=\"0\" yoffset=\"2\" xadvance=\"" + std::to_string(w + 1) +
                 "\" chnl=\"15\"/>";
    }
    return "<font><common lineHeight=\"20\" base=\"16\" scaleW=\"256\" scaleH=\"256\" packed=\"0\"/><pages/><chars>" +
           chars + "</chars><kernings><kerning first=\"65\" second=\"86\" amount=\"-1\"/></kernings></font>";
}

constexpr int kLines = 1000;

void BM_TextLayout(benchmark::State& state)
{
    std::string xml = FontXml();
    BitmapFont font;
    if (!font.ParseTable(xml.data()))
        return state.SkipWithError("the font did not parse");
    // Ten texts of a hundred lines each, wrapped at 400 units and centred.
    std::string text;
    while (text.size() < 4000)
        text += "The quick brown fox jumps over the lazy dog, AV 0123456789. ";
    text.resize(4000);
    TextParams params;
    params.mSize = 20;
    params.mRegionWidth = 400;
    params.mOverflowMode = TEXT_OVERFLOW_WRAP_WORD;
    params.mWordWrap = true;
    params.mHAlign = TEXT_HALIGN_CENTRE;
    std::vector<GlyphVertex> out(size_t(MAX_NUM_CHARS) * 6);
    const TextLayoutResult probe = LayoutTextBlock(font, text.data(), text.size(), params, 0, out.data());
    const int linesPerText = static_cast<int>((probe.mBounds.max.y - probe.mBounds.min.y) / params.mSize + 0.5f);
    const int texts = (kLines + linesPerText - 1) / linesPerText;
    double engine = 0, baseline = 0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        sAllocations = 0;
        MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
        engine += Seconds([&] {
            for (int i = 0; i < texts; ++i)
                benchmark::DoNotOptimize(
                    LayoutTextBlock(font, text.data(), text.size(), params, 0, out.data()).mNumVertices);
        });
        MemoryManager::SetRawAllocatorForTesting(nullptr);
        allocations += sAllocations.load();
        baseline += Seconds([&] {
            for (int i = 0; i < texts; ++i)
            {
                GlyphVertex* cursor = out.data();
                float x = 0;
                const float mask[4] = {1, 1, 1, 1};
                for (unsigned char c : text)
                {
                    const Glyph* g = font.FindGlyph(c);
                    if (!g)
                        continue;
                    EmitGlyphQuad({x, 16, 0}, {x, 0, 0}, {x + g->width, 0, 0}, {x + g->width, 16, 0},
                                  GlyphUVs(*g, 256, 256), params.mColour, mask, cursor);
                    x += g->xadvance;
                }
                benchmark::DoNotOptimize(cursor);
            }
        });
    }
    Report(state, engine, baseline, static_cast<double>(state.iterations()) * texts * linesPerText);
    state.counters["lines"] = texts * linesPerText;
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
