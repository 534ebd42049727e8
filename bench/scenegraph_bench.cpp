// The scene graph's costs beside baselines measured in the same run, on
// Mesa's software rasteriser (headless EGL):
// - a frame's collect, sort and draw of 10,000 nodes under the quadtree
//   root, each a one-pixel quad drawn through the renderer, beside a raw GL
//   loop that draws the same quads with one matrix upload and one draw each;
// - building the quadtree's cells, beside allocating the same cells bare;
// - re-filing 10,000 moved children, beside recomputing their bounds alone.
// Each reports engine and baseline nanoseconds (per node, or per tree) and
// their ratio.
#include "benchsupport.h"

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/OpenGL/hweffect.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/quadtreerootnode.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/scene/scenegraphrenderer.h"

#include "support/headlessgl.h"
#include "support/testgamerenderer.h"

#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/hashedstring.h"
#include "systemlib/vornfile.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
using bench::Report;
using bench::Seconds;

constexpr int kNodes = 10000;

// Five floats and four colour bytes make 24 bytes, with the colour at offset 20. This must match
// VERTEX_POS3_UV2_DIFFUSE and the attribute pointers that the raw GL baseline sets.
struct Vertex
{
    float x, y, z, u, v;
    uint8_t r, g, b, a;
};

// A drawable node as the game's are: it builds matrixpvw from the top
// layer's matrices and its world matrix, and draws its quad.
class QuadNode : public SceneGraphNode
{
public:
    // The handles are shared by all the nodes and are not released here.
    QuadNode(ResourceHandle effect, ResourceHandle layout, ResourceHandle quad)
        : SceneGraphNode(HashedString("QUAD")), mEffect(effect), mLayout(layout), mQuad(quad)
    {
    }
    bool IsOpaque() const override { return true; }
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override
    {
        // Layer matrix 1 is the projection and 0 the view, as the benchmark sets them before it
        // renders the scene. The product applies world first, then view, then projection.
        const Matrix4 pvw = renderer->GetLayerMatrix(1) * renderer->GetLayerMatrix(0) * world;
        renderer->PushShaderConstantMatrixByIndex(AUTO_MATRIX_PVW, pvw);
        renderer->SetEffect(mEffect);
        renderer->SetVertexDescription(mLayout);
        renderer->SetVertexBuffer(mQuad);
        renderer->Draw(0, PRIMITIVE_TRIANGLES);
        // Each push needs its pop, or the constant's stack would grow by one with every node
        // drawn.
        renderer->PopShaderConstant(AUTO_MATRIX_PVW);
    }

private:
    ResourceHandle mEffect, mLayout, mQuad;
};

struct Scene
{
    TestGameRenderer renderer{2048};
    ResourceHandle effect = INVALID_RESOURCE_HANDLE, target = INVALID_RESOURCE_HANDLE;
    ResourceHandle quad = INVALID_RESOURCE_HANDLE;
    std::unique_ptr<QuadTreeRootNode> root;
    std::vector<std::unique_ptr<QuadNode>> nodes;
    Matrix4 projection, view;
    // Set by the constructor's last step alone, so any early return leaves it false and
    // SharedScene answers null.
    bool ok = false;

    // The order matters: the GL context comes first, then the file system that the effect is
    // loaded from, then the renderer, and only then the resources made through it.
    Scene()
    {
        if (!HeadlessGL::Get())
            return;
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), std::string("DEV=") + WL_DATA_DIR, true);
        renderer.SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        if (!renderer.InitializeOnMainThread(nullptr) || !renderer.InitializeOffMainThread())
            return;
        effect = renderer.GetEffectManager()->Load("shaders/colour.vsh");
        // Two triangles form a square with sides of 0.5, white at each corner.
        const Vertex v[6] = {{0, 0, 0, 0, 0, 255, 255, 255, 255},       {0.5f, 0, 0, 1, 0, 255, 255, 255, 255},
                             {0.5f, 0.5f, 0, 1, 1, 255, 255, 255, 255}, {0, 0, 0, 0, 0, 255, 255, 255, 255},
                             {0.5f, 0.5f, 0, 1, 1, 255, 255, 255, 255}, {0, 0.5f, 0, 0, 1, 255, 255, 255, 255}};
        quad = renderer.CreateVertexBuffer(BUFFER_STATIC, 6, sizeof(Vertex), v);
        HWTexture* colour =
            new HWTexture(HeadlessGL::kWidth, HeadlessGL::kHeight, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0);
        renderer.InitializeTexture(colour, 0, nullptr);
        target = renderer.CreateRenderTarget(renderer.GetTextureManager()->Add(colour), RenderTarget::kNoBuffer,
                                             RenderTarget::kNoBuffer);
        renderer.EndFrame();
        // The camera looks down at a 60 x 60 patch of ground holding every node.
        Matrix4::LookAt(&view, {0, 80, 0.1f}, {0, -1, -0.001f}, {0, 0, -1});
        // From a height of 80, a 45 degree view reaches 80 * tan(22.5), about 33, to each side on
        // the ground. That takes in positions up to 30 on both axes, and the distance of 80 lies
        // between the near and far planes.
        Matrix4::Perspective(&projection, 45.0f, 1.0f, 1.0f, 200.0f);
        root = std::make_unique<QuadTreeRootNode>(HashedString("ROOT"));
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-30.0f, 30.0f);
        const ResourceHandle layout = renderer.GetVertexDescription(VERTEX_POS3_UV2_DIFFUSE);
        for (int i = 0; i < kNodes; ++i)
        {
            nodes.push_back(std::make_unique<QuadNode>(effect, layout, quad));
            Matrix4 m;
            nodes.back()->SetLocalTransform(*Matrix4::Translation(&m, place(random), 0, place(random)));
            // The ids 0 to 9999 are all different and fit 16 bits; past 65536 nodes they would
            // wrap and repeat.
            nodes.back()->SetSortId(static_cast<uint16_t>(i));
            root->AddChild(nodes.back().get(), false);
        }
        // The effect is valid only if the shader files were built, so a missing build skips the
        // benchmark instead of timing empty draws.
        ok = renderer.GetEffectManager()->IsValid(effect);
    }
};

// The scene is built at the first call and kept until the process ends. A failed one is kept too,
// so later calls return null without another attempt.
Scene* SharedScene()
{
    static Scene* scene = new Scene();
    return scene->ok ? scene : nullptr;
}

void BM_CollectSortDraw10000Nodes(benchmark::State& state)
{
    Scene* s = SharedScene();
    if (!s)
        return state.SkipWithError("no headless GL context or no effect files (build sample_shaders)");
    TestGameRenderer& r = s->renderer;
    SceneGraphRenderer scene;
    const ResourceHandle targets[NUM_RENDER_PASSES] = {INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE, s->target};
    // The baseline's program and buffer are the engine's, set up once.
    HWEffect* effect = r.GetEffectManager()->GetResource(s->effect);
    const GLuint program = effect->GetProgram();
    const GLint pvwLocation = gl.GetUniformLocation(program, "matrixpvw");
    const GLuint buffer = r.GetVertexBufferManager()->GetResource(s->quad)->GetGLId();
    // The nodes sit directly under the root, which is given no transform of its own, so their
    // local transforms serve as world matrices.
    std::vector<Matrix4> worlds;
    for (const auto& node : s->nodes)
        worlds.push_back(node->GetLocalTransform());
    const Matrix4 pv = s->projection * s->view;

    // The first frame files the nodes.
    r.BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
    scene.RenderSceneGraph(r, s->projection, s->view, *s->root, targets, kNodes);
    r.EndFrame();
    gl.Finish();

    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        engine += Seconds([&] {
            r.BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
            // QuadNode::Render reads these two layer matrices, so they have to be set before the
            // scene is rendered.
            r.PushRenderLayer(RENDER_LAYER_DEFAULT);
            r.SetLayerMatrix(0, s->view);
            r.SetLayerMatrix(1, s->projection);
            scene.RenderSceneGraph(r, s->projection, s->view, *s->root, targets, kNodes);
            r.PopRenderLayer();
            r.EndFrame();
            // Finish makes the drawing itself part of the time, here and in the baseline;
            // otherwise work still queued could spill into the other half.
            gl.Finish();
        });
        baseline += Seconds([&] {
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            gl.UseProgram(program);
            gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
            gl.EnableVertexAttribArray(SEMANTIC_POSITION);
            gl.EnableVertexAttribArray(SEMANTIC_DIFFUSE);
            gl.VertexAttribPointer(SEMANTIC_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            // The stride skips the unused texture coordinates at bytes 12 to 19. GL_TRUE scales
            // the colour bytes, so 255 arrives in the shader as 1.0.
            gl.VertexAttribPointer(SEMANTIC_DIFFUSE, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                   reinterpret_cast<const void*>(20));
            for (const Matrix4& world : worlds)
            {
                // GL ES takes column-major matrices only.
                const Matrix4 pvw = pv * world;
                float columns[16];
                // Transposes from the row-major Matrix4: m[3], in row 0 and column 3, goes to
                // columns[12].
                for (int row = 0; row < 4; ++row)
                    for (int column = 0; column < 4; ++column)
                        columns[4 * column + row] = pvw.m[4 * row + column];
                gl.UniformMatrix4fv(pvwLocation, 1, GL_FALSE, columns);
                gl.DrawArrays(GL_TRIANGLES, 0, 6);
            }
            gl.Finish();
        });
    }
    Report(state, engine, baseline, static_cast<double>(state.iterations()) * kNodes);
}
BENCHMARK(BM_CollectSortDraw10000Nodes)->Unit(benchmark::kMillisecond);

void BM_QuadTreeConstruction(benchmark::State& state)
{
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        // The temporary is destroyed inside the timed lambda, so freeing the tree counts as well,
        // just as the vector's destruction does in the baseline.
        engine += Seconds([] { benchmark::DoNotOptimize(std::make_unique<QuadTreeRootNode>(HashedString("R"))); });
        baseline += Seconds([] {
            // 87381 is 1 + 4 + 16 and so on up to 65536, the cells of a full quadtree of nine
            // levels. It has to follow the depth of QuadTreeRootNode if that changes.
            std::vector<QuadTreeNode> cells(87381);
            benchmark::DoNotOptimize(cells.data());
        });
    }
    Report(state, engine, baseline, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_QuadTreeConstruction)->Unit(benchmark::kMillisecond);

void BM_RefileTenThousandMovedNodes(benchmark::State& state)
{
    QuadTreeRootNode root(HashedString("ROOT"));
    std::vector<std::unique_ptr<SceneGraphNode>> nodes;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-2000.0f, 2000.0f);
    for (int i = 0; i < kNodes; ++i)
    {
        nodes.push_back(std::make_unique<SceneGraphNode>(HashedString("N")));
        root.AddChild(nodes.back().get(), false);
    }
    // Files the newly added nodes before timing, so the loop measures nodes that move and not
    // their first insertion.
    root.ReinsertMovedNodes(Matrix4::sIdentity);
    double engine = 0, baseline = 0;
    for (auto _ : state)
    {
        // Every node gets a new random place, drawn outside the timing. With a range of 4000 on
        // each axis, a move is usually a long one.
        for (const auto& node : nodes)
        {
            Matrix4 m;
            node->SetLocalTransform(*Matrix4::Translation(&m, place(random), 0, place(random)));
        }
        engine += Seconds([&] { root.ReinsertMovedNodes(Matrix4::sIdentity); });
        // The baseline visits the same nodes at the same positions with the same parent matrix,
        // but leaves the tree alone. The gap between the two is what the filing costs.
        baseline += Seconds([&] {
            for (const auto& node : nodes)
                node->UpdateBounds(Matrix4::sIdentity);
        });
    }
    Report(state, engine, baseline, static_cast<double>(state.iterations()) * kNodes);
}
BENCHMARK(BM_RefileTenThousandMovedNodes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
