// The renderer's costs beside a baseline measured in the same run, on Mesa's
// software rasteriser (headless EGL):
// - shader-constant push/pop pairs in the in-place set, beside per-name heap
//   stacks, with the set's heap allocations counted (there must be none);
// - a state setter whose value did not change, through the cache, beside
//   the GL calls it would otherwise send;
// - texture upload throughput through the renderer, beside a raw
//   glTexImage2D loop of the same sizes;
// - executing a thousand deferred buffer creations at a frame's start,
//   beside the same thousand uploads made straight to GL.
// Each benchmark reports engine and baseline nanoseconds and their ratio.
#include "benchsupport.h"

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/renderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/shaderconstantset.h"

#include "support/headlessgl.h"

#include "mathlib/matrix4.h"
#include "systemlib/hashedstring.h"
#include "systemlib/memorymanager.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{
using bench::CountingAllocator;
using bench::Report;
using bench::sAllocations;
using bench::Seconds;

// Errors are swallowed here; SharedRenderer learns of a failed start from the return values
// instead.
class BenchRenderer : public Renderer
{
public:
    void ShowError(const char*, const char*) override {}
};

// The static's initialiser runs at the first call, and later calls get the same pointer. That
// holds for null too: a failed start is not tried again, and each benchmark that needs GL skips
// itself.
BenchRenderer* SharedRenderer()
{
    static BenchRenderer* renderer = [] {
        if (!HeadlessGL::Get())
            return static_cast<BenchRenderer*>(nullptr);
        auto* r = new BenchRenderer();
        r->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        if (!r->InitializeOnMainThread(nullptr) || !r->Initialize())
            return static_cast<BenchRenderer*>(nullptr);
        r->EndFrame();
        return r;
    }();
    return renderer;
}

// Operations per timed block, and in the deferred benchmark the number of buffers.
constexpr int kPairs = 1000;

void BM_ShaderConstantPushPop(benchmark::State& state)
{
    ShaderConstantSet set;
    // The baseline keeps one stack per key, and each pushed value is a heap vector of its own. The
    // outer vectors keep their capacity after a pop, so from then on a pair costs two allocations,
    // one for each value.
    std::unordered_map<uint32_t, std::vector<std::vector<float>>> stacks;
    const uint32_t glow = StringHash("glow");
    float matrix[16] = {};
    float colour[4] = {1, 0.5f, 0.25f, 1};
    // Each push takes a new stamp, and matrix[3] changes as well, so no push repeats the one
    // before it. The stamp runs on across iterations, by 2000 each time.
    ConstantStamp stamp = 0;
    double engine = 0, baseline = 0;
    uint64_t setAllocations = 0;
    for (auto _ : state)
    {
        // The counting allocator is in place for the engine's half alone. It is taken out before
        // the baseline, whose allocations must not reach the counter.
        sAllocations = 0;
        MemoryManager::SetRawAllocatorForTesting(&CountingAllocator);
        engine += Seconds([&] {
            for (int i = 0; i < kPairs; ++i)
            {
                matrix[3] = static_cast<float>(i);
                set.PushValue(AUTO_MATRIX_W, stamp++, 16, matrix);
                set.PushByName(glow, stamp++, 4, colour);
                // PopValue takes an index, so the name's hash is looked up first; the push just
                // above guarantees that it is found. AUTO_MATRIX_W is already an index. The pops
                // run in the reverse order of the pushes.
                set.PopValue(static_cast<uint32_t>(set.FindIndex(glow)));
                set.PopValue(AUTO_MATRIX_W);
            }
        });
        MemoryManager::SetRawAllocatorForTesting(nullptr);
        setAllocations += sAllocations.load();
        baseline += Seconds([&] {
            for (int i = 0; i < kPairs; ++i)
            {
                matrix[3] = static_cast<float>(i);
                stacks[AUTO_MATRIX_W].emplace_back(matrix, matrix + 16);
                stacks[glow].emplace_back(colour, colour + 4);
                stacks[glow].pop_back();
                stacks[AUTO_MATRIX_W].pop_back();
            }
        });
        set.Reset();
    }
    Report(state, engine, baseline, static_cast<double>(state.iterations()) * kPairs);
    // A total over all iterations, not an average, so even one allocation shows.
    state.counters["allocations"] = static_cast<double>(setAllocations);
}
BENCHMARK(BM_ShaderConstantPushPop);

void BM_UnchangedStateSetter(benchmark::State& state)
{
    BenchRenderer* r = SharedRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context");
    r->BeginFrame();
    // Setting the state before the loop makes the first timed call an unchanged one too.
    r->SetBlendMode(2);
    r->SetCullMode(2);
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        engine += Seconds([&] {
            for (int i = 0; i < kPairs; ++i)
            {
                r->SetBlendMode(2);
                r->SetCullMode(2);
            }
        });
        // What the same setters send without a cache.
        baseline += Seconds([&] {
            for (int i = 0; i < kPairs; ++i)
            {
                // One operation is two setters on the engine's side and these four calls on the
                // other. They write the state that the cache already holds, so the two still agree
                // in the next iteration.
                gl.Enable(GL_BLEND);
                gl.BlendEquation(GL_FUNC_ADD);
                gl.BlendFunc(GL_ONE, GL_ONE);
                gl.Disable(GL_CULL_FACE);
            }
        });
    }
    r->EndFrame();
    Report(state, engine, baseline, static_cast<double>(state.iterations()) * kPairs);
}
BENCHMARK(BM_UnchangedStateSetter);

// Builds an 18-byte header followed by the pixels: the tag at 0, a packed word at 4, width, height
// and row bytes as 16-bit values at 8, and the data size at 14. For side 64 the row is 256 bytes,
// the data 16384 and the file 16402. The row size has to fit 16 bits, so side may be 16383 at
// most.
std::vector<uint8_t> VtexFile(uint32_t side)
{
    const uint32_t bytes = side * side * 4;
    std::vector<uint8_t> file(18 + bytes, 0x5A);
    memcpy(file.data(), "VTEX", 4);
    const uint32_t header = 4u << 4 | 1u << 9 | 1u << 13;
    const uint16_t sides[3] = {static_cast<uint16_t>(side), static_cast<uint16_t>(side),
                               static_cast<uint16_t>(side * 4)};
    // The fields are copied with memcpy because offset 14 is not aligned for a 32-bit store.
    memcpy(file.data() + 4, &header, 4);
    memcpy(file.data() + 8, sides, 6);
    memcpy(file.data() + 14, &bytes, 4);
    return file;
}

void BM_TextureUpload(benchmark::State& state)
{
    BenchRenderer* r = SharedRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context");
    const uint32_t side = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> file = VtexFile(side);
    const uint8_t* pixels = file.data() + 18;
    TextureManager& textures = *r->GetTextureManager();
    double engine = 0, baseline = 0;
    r->BeginFrame();
    for (auto _ : state)
    {
        // Both halves time the whole life of a texture: creation, upload, a Finish that waits
        // until GL has done the work, and release. Without the release, textures would pile up
        // over the iterations.
        engine += Seconds([&] {
            const ResourceHandle h =
                r->CreateTextureFromMemory(static_cast<uint32_t>(file.size()), file.data(), "bench");
            gl.Finish();
            textures.Unload(h);
            r->ReleaseAll();
        });
        baseline += Seconds([&] {
            GLuint id = 0;
            gl.GenTextures(1, &id);
            gl.BindTexture(GL_TEXTURE_2D, id);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.Finish();
            gl.DeleteTextures(1, &id);
        });
    }
    r->EndFrame();
    Report(state, engine, baseline, static_cast<double>(state.iterations()));
    // Decimal megabytes: at side 256 one iteration uploads 262144 bytes, or 0.262 MB. The product
    // starts from a double, so it cannot overflow an integer.
    const double megabytes = static_cast<double>(state.iterations()) * side * side * 4 / 1e6;
    state.counters["engine_MB/s"] = megabytes / engine;
    state.counters["baseline_MB/s"] = megabytes / baseline;
}
BENCHMARK(BM_TextureUpload)->Arg(64)->Arg(256)->Arg(1024);

void BM_DeferredCommandsPerThousand(benchmark::State& state)
{
    BenchRenderer* r = SharedRenderer();
    if (!r)
        return state.SkipWithError("no headless GL context");
    uint8_t vertices[6 * 24] = {};
    std::vector<ResourceHandle> handles(kPairs);
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        // No frame is open here, so the creations are queued and BeginFrame below carries them
        // out. Queueing them is not timed.
        for (ResourceHandle& h : handles)
            h = r->CreateVertexBuffer(BUFFER_STATIC, 6, 24, vertices);
        // The timing takes in everything BeginFrame does, not the creations alone.
        engine += Seconds([&] {
            r->BeginFrame();
            gl.Finish();
        });
        r->EndFrame();
        // Unloading this round's buffers, untimed like the baseline's DeleteBuffers, keeps the
        // number alive from growing with the iterations.
        for (ResourceHandle h : handles)
            r->GetVertexBufferManager()->Unload(h);
        r->ReleaseAll();
        std::vector<GLuint> ids(kPairs);
        baseline += Seconds([&] {
            gl.GenBuffers(kPairs, ids.data());
            for (GLuint id : ids)
            {
                gl.BindBuffer(GL_ARRAY_BUFFER, id);
                gl.BufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
            }
            gl.Finish();
        });
        gl.DeleteBuffers(kPairs, ids.data());
    }
    // The count is iterations without kPairs, so the figures are per thousand buffers, not per
    // buffer.
    Report(state, engine, baseline, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DeferredCommandsPerThousand)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
