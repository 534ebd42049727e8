// The animation node on Mesa: its facing, mirroring and orientation matrices
// against hand-computed ones, its GL calls (one pass for an opaque node, a
// stencil-marking pass and a drawing pass for a translucent one, hidden
// layers, no erosion texture, no effect), a read-back of two overlapping
// translucent elements through the stencil, the references it holds on its
// packages, and the generated character playing in a scene.
#include "animtest.h"

#include "support/testgamerenderer.h"

#include "animlib/animnode.h"

#include "renderlib/passes/gamerenderer.h"
#include "renderlib/glrecorder.h"
#include "renderlib/scene/scenegraphrenderer.h"
#include "renderlib/passes/uirenderer.h"

#include <cmath>
#include <memory>

namespace
{
using rendertest::Rgba;

class AnimNodeTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure())
            return;
        mPool = std::make_unique<StringPool>();
        sStringPool = mPool.get();
        MakeProjectEffects();
        mGame = std::make_unique<TestGameRenderer>();
        mGame->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        ASSERT_TRUE(mGame->InitializeOnMainThread(nullptr));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        mGame->EndFrame();
        mAnims = std::make_unique<AnimManager>(*mGame);
        mAnims->InitializeRenderResources();
        ASSERT_NE(mAnims->GetAnimEffect(), INVALID_RESOURCE_HANDLE);
    }
    void TearDown() override
    {
        mNodes.clear();
        mAnims.reset();
        mGame.reset();
        RendererTest::TearDown();
        sStringPool = nullptr;
        mPool.reset();
    }

    void Generate(const std::string& script) const
    {
        ASSERT_EQ(animtest::Python("DATA = '" + DataPath("") + "'\n" + script), 0) << script;
    }
    // Loads a package and uploads its textures.
    ResourceHandle Load(const std::string& name)
    {
        const ResourceHandle handle = mAnims->Load(name);
        mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        mGame->EndFrame();
        return handle;
    }
    // The sample character "hero" (bank and build "hero").
    ResourceHandle LoadHero()
    {
        Generate("animpkg.character(DATA + 'hero.zip')\n");
        return Load("hero.zip");
    }
    AnimNode* AddNode(SceneGraphNode* root = nullptr)
    {
        mNodes.push_back(std::make_unique<AnimNode>(mGame.get(), *mAnims, HashedString("anim")));
        AnimNode* node = mNodes.back().get();
        node->SetEffectHandles(mAnims->GetAnimEffect(), mAnims->GetFadeAnimEffect());
        if (root)
            root->AddChild(node, false);
        return node;
    }
    // A frame on the interface layer over a black screen.
    void Begin()
    {
        ASSERT_TRUE(mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight));
        mGame->SetCullMode(2);
        mGame->SetClearColour(PackedColour(0, 0, 0, 255));
        mGame->Clear();
        mGame->PushRenderLayer(RENDER_LAYER_UI);
    }
    void End()
    {
        mGame->PopRenderLayer();
        mGame->EndFrame();
    }
    void DrawUI(SceneGraphNode& root)
    {
        SceneGraphRenderer scene;
        scene.RenderUI(*mGame, mGame->GetLayerMatrix(1), mGame->GetLayerMatrix(0), root);
    }
    // The node drawn alone at the world matrix, its GL calls recorded.
    std::vector<std::string> Record(AnimNode& node, const Matrix4& world)
    {
        Begin();
        std::vector<std::string> calls;
        {
            GLRecorder recorder;
            node.Render(mGame.get(), world, RenderView());
            EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors().front();
            calls = recorder.Calls();
        }
        End();
        for (const std::string& call : calls)
            if (getenv("ANIM_DUMP"))
                printf("%s\n", call.c_str());
        return calls;
    }

    std::unique_ptr<StringPool> mPool;
    std::unique_ptr<TestGameRenderer> mGame;
    std::unique_ptr<AnimManager> mAnims;
    std::vector<std::unique_ptr<AnimNode>> mNodes;
};

size_t CountPrefix(const std::vector<std::string>& calls, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& call : calls)
        n += call.compare(0, prefix.size(), prefix) == 0;
    return n;
}

bool Has(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

void ExpectMatrix(const Matrix4& actual, const float (&expected)[16], const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected[i], 1e-5f) << what << ", element " << i;
}

TEST_F(AnimNodeTest, FacingsScaleMirrorAndFlipAsWorkedOutByHand)
{
    AnimNode* node = AddNode();
    // A world matrix whose rows have lengths 2, 3 and 4 (x turned 90 degrees
    // about z), translated by (5, 6, 7).
    Matrix4 world = Matrix4::sIdentity;
    const float w[16] = {0, -2, 0, 5, 3, 0, 0, 6, 0, 0, 4, 7, 0, 0, 0, 1};
    std::copy(w, w + 16, world.m);
    const struct
    {
        uint32_t facing;
        float expected[16];
    } table[] = {
        // sx·lx·sign, −sy·ly, lz on the diagonal, the rest the identity's.
        {0, {0.5f * 2, 0, 0, 0, 0, -0.25f * 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {1, {0.5f * 2, 0, 0, 0, 0, -0.25f * 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {2, {-0.5f * 2, 0, 0, 0, 0, -0.25f * 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {3, {0.5f * 2, 0, 0, 0, 0, -0.25f * 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {5, {-0.5f * 2, 0, 0, 0, 0, -0.25f * 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {6, {0.5f * 2, 0, 0, 0, 0, -0.25f * 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {7, {-0.5f * 2, 0, 0, 0, 0, -0.25f * 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        // The interface: the world with y negated, the scales unused.
        {8, {0, 2, 0, 5, 3, 0, 0, 6, 0, 0, 4, 7, 0, 0, 0, 1}},
    };
    for (const auto& row : table)
    {
        node->SetAnimation(HashedString(), HashedString(), HashedString(), row.facing, 0, 0.0f);
        Matrix4 r;
        node->GetRenderMatrix(r, world, 0.5f, 0.25f);
        ExpectMatrix(r, row.expected, "facing " + std::to_string(row.facing));
    }
    // The interface node at the identity: diag(1, −1, 1, 1), and the
    // orientation leaves it as it is.
    Matrix4 r, oriented;
    node->GetRenderMatrix(r, Matrix4::sIdentity, 1.0f / 150);
    ExpectMatrix(r, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "facing 8 at the identity");
    node->GetOrientedMatrix(oriented, world, world, r);
    ExpectMatrix(oriented, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "facing 8 is not oriented");
}

TEST_F(AnimNodeTest, BillboardsFaceTheCameraAndGroundNodesLieInTheXZPlane)
{
    AnimNode* node = AddNode();
    node->SetAnimation(HashedString(), HashedString(), HashedString(), 0, 0, 0.0f);
    // A view turned 90 degrees about y, and a world translated by (1, 2, 3).
    Matrix4 view, world;
    Matrix4::RotationY(&view, 90.0f);
    Matrix4::Translation(&world, 1, 2, 3);
    Matrix4 billboard;
    MakeBillboardMatrix(billboard, view, world);
    const float* v = view.m;
    ExpectMatrix(billboard, {v[0], v[4], v[8], 1, v[1], v[5], v[9], 2, v[2], v[6], v[10], 3, 0, 0, 0, 1},
                 "the view's rotation transposed, the world's translation");

    Matrix4 r, oriented;
    node->GetRenderMatrix(r, world, 1.0f);
    node->GetOrientedMatrix(oriented, world, view, r);
    Vector3 p;
    // The billboard undoes the view's turn: a point of the symbol keeps its
    // place before the camera, y flipped (animation space is y-down).
    Matrix4 seen;
    Matrix4::Multiply(&seen, view, oriented);
    Matrix4::TransformPoint(&p, seen, Vector3(1, 1, 0));
    Vector3 origin;
    Matrix4::TransformPoint(&origin, seen, Vector3(0, 0, 0));
    EXPECT_NEAR(p.x - origin.x, 1, 1e-5f);
    EXPECT_NEAR(p.y - origin.y, -1, 1e-5f);
    EXPECT_NEAR(p.z - origin.z, 0, 1e-5f);

    // On the ground at angle 0: rotated 90 degrees about x, so the symbol's
    // y runs along the world's z and nothing rises off the ground.
    node->SetOrientation(ANIM_ORIENTATION_ON_GROUND, 0.0f);
    node->GetOrientedMatrix(oriented, world, view, r);
    Matrix4::TransformPoint(&p, oriented, Vector3(4, 5, 0));
    EXPECT_NEAR(p.x, 1 + 4, 1e-5f);
    EXPECT_NEAR(p.y, 2, 1e-5f) << "the frame lies flat";
    EXPECT_NEAR(std::fabs(p.z - 3), 5, 1e-5f);
}

TEST_F(AnimNodeTest, OpaqueNodesDrawInOnePassAndTranslucentOnesMarkTheStencilFirst)
{
    LoadHero();
    AnimNode* node = AddNode();
    node->SetAnimation(HashedString("idle"), HashedString("hero"), HashedString("hero"), ANIM_FACING_NONE, 0, 0.0f);
    ASSERT_NE(node->GetAnim(), nullptr);
    ASSERT_NE(node->GetBuild(), nullptr);
    Matrix4 world;
    Matrix4::Translation(&world, 32, 32, 0);

    // Alpha 254: a marking pass (colour off, stencil written with each
    // element's counter, ALWAYS) and a drawing pass (GEQUAL), nearest
    // filtering, and the stencil test left off for what draws next.
    node->mMultColour = PackedColour(255, 255, 255, 254);
    std::vector<std::string> calls = Record(*node, world);
    EXPECT_EQ(CountPrefix(calls, "glDrawArrays"), 10u);
    EXPECT_TRUE(Has(calls, "glColorMask(0, 0, 0, 0)"));
    EXPECT_TRUE(Has(calls, "glColorMask(1, 1, 1, 1)"));
    EXPECT_TRUE(Has(calls, "glStencilOp(0x1e00, 0x1e00, 0x1e01)")) << "keep, keep, replace";
    EXPECT_TRUE(Has(calls, "glStencilOp(0x1e00, 0x1e00, 0x1e00)"));
    for (int counter = 0; counter < 5; ++counter)
    {
        EXPECT_TRUE(Has(calls, "glStencilFunc(0x207, " + std::to_string(counter) + ", 4294967295)")) << counter;
        EXPECT_TRUE(Has(calls, "glStencilFunc(0x206, " + std::to_string(counter) + ", 4294967295)")) << counter;
    }
    EXPECT_FALSE(Has(calls, "glStencilFunc(0x207, 5, 4294967295)")) << "five elements, counters 0 to 4";
    EXPECT_TRUE(Has(calls, "glTexParameteri(0xde1, 0x2800, 0x2600)")) << "nearest filtering in two passes";
    EXPECT_EQ(mGame->GetRenderState().mPendingStencil.mFunction, 8u);
    EXPECT_FALSE(mGame->GetRenderState().mPendingStencilWrite);

    // Alpha 255: the idle frame's five elements in one pass, linear
    // filtering, the stencil and colour masks untouched.
    node->mMultColour = PackedColour(255, 255, 255, 255);
    calls = Record(*node, world);
    EXPECT_EQ(CountPrefix(calls, "glDrawArrays"), 5u);
    EXPECT_EQ(CountPrefix(calls, "glStencilFunc"), 0u);
    EXPECT_FALSE(Has(calls, "glEnable(0xb90)"));
    EXPECT_EQ(CountPrefix(calls, "glColorMask"), 0u);
    EXPECT_TRUE(Has(calls, "glTexParameteri(0xde1, 0x2800, 0x2601)")) << "linear filtering in one pass";
}

TEST_F(AnimNodeTest, HiddenLayersAnEmptyErosionSamplerAndAPassWithoutEffectDrawNothingOfTheirs)
{
    LoadHero();
    AnimNode* node = AddNode();
    node->SetAnimation(HashedString("idle"), HashedString("hero"), HashedString("hero"), ANIM_FACING_NONE, 0, 0.0f);
    Matrix4 world;
    Matrix4::Translation(&world, 32, 32, 0);
    node->mMultColour = PackedColour(255, 255, 255, 128);

    // The back leg hidden: four elements, counters 0 to 3 only.
    node->mHiddenLayers = {HashedString("backleg")};
    std::vector<std::string> calls = Record(*node, world);
    EXPECT_EQ(CountPrefix(calls, "glDrawArrays"), 8u);
    EXPECT_TRUE(Has(calls, "glStencilFunc(0x207, 3, 4294967295)"));
    EXPECT_FALSE(Has(calls, "glStencilFunc(0x207, 4, 4294967295)")) << "a hidden element takes no counter";

    // Every layer hidden, kept ascending by hash: nothing is drawn.
    node->mHiddenLayers = {HashedString("backleg"), HashedString("body"), HashedString("hand"), HashedString("head"),
                           HashedString("leg")};
    std::sort(node->mHiddenLayers.begin(), node->mHiddenLayers.end());
    calls = Record(*node, world);
    EXPECT_EQ(CountPrefix(calls, "glDrawArrays"), 0u);

    // Eroding without any erosion texture: drawn, and unit 2 is never touched.
    node->mHiddenLayers.clear();
    node->mMultColour = PackedColour(255, 255, 255, 255);
    node->mErosionParams[2] = 1.0f;
    calls = Record(*node, world);
    EXPECT_EQ(CountPrefix(calls, "glDrawArrays"), 5u);
    EXPECT_FALSE(Has(calls, "glActiveTexture(0x84c2)")) << "no erosion texture, no sampler 2 set-up";
    node->mErosionParams[2] = 0.0f;

    // The bloom pass with neither a bloom effect nor the pass's default: skipped.
    mGame->SetRenderPass(RENDER_PASS_BLOOM);
    calls = Record(*node, world);
    mGame->SetRenderPass(RENDER_PASS_NORMAL);
    EXPECT_EQ(CountPrefix(calls, "glDrawArrays"), 0u);
    EXPECT_EQ(CountPrefix(calls, "glUniform"), 0u);
}

TEST_F(AnimNodeTest, TwoOverlappingTranslucentElementsShowOnlyTheTopOneInTheOverlap)
{
    // Symbols red and green, 30 units square, green on top, 20 units apart.
    Generate("def texel(m, x, y):\n"
             "    return (255, 0, 0, 255) if x < 4 else (0, 255, 0, 255)\n"
             "tex = vtex.texture('rgba', vtex.levels_from('rgba', [(8, 8)], texel))\n"
             "verts = animpkg.quad(0, 0, 30, 30, (0.1, 0.1, 0.4, 0.9)) + "
             "animpkg.quad(0, 0, 30, 30, (0.6, 0.1, 0.9, 0.9))\n"
             "box = (0, 0, 30, 30)\n"
             "build = {'name': 'pair', 'atlases': ['atlas-0.tex'], 'vertices': verts, 'vertices2': [],\n"
             "         'symbols': [{'name': 'red', 'frames': [{'number': 0, 'duration': 1, 'box': box,\n"
             "                                                'range': (0, 6), 'range2': (0, 0)}]},\n"
             "                     {'name': 'green', 'frames': [{'number': 0, 'duration': 1, 'box': box,\n"
             "                                                  'range': (6, 6), 'range2': (0, 0)}]}]}\n"
             "frames = [{'box': (0, 0, 50, 30), 'elements': [\n"
             "    animpkg.element('green', m=(1, 0, 0, 1, 10, 0)), animpkg.element('red', m=(1, 0, 0, 1, -10, 0))]}]\n"
             "animpkg.write_package(DATA + 'pair.zip', animpkg.anim_bin([animpkg.animation('show', 'pair', frames)]),\n"
             "                      animpkg.build_bin(build), [('atlas-0.tex', tex)])\n");
    ASSERT_NE(Load("pair.zip"), INVALID_RESOURCE_HANDLE);
    SceneGraphNode root(HashedString("UI_ROOT"));
    AnimNode* node = AddNode(&root);
    node->SetAnimation(HashedString("show"), HashedString("pair"), HashedString("pair"), ANIM_FACING_NONE, 0, 0.0f);
    Matrix4 at;
    Matrix4::Translation(&at, 32, 32, 0);
    node->SetLocalTransform(at);

    // Red covers x 7 to 37, green 27 to 57; half their colour over black.
    const struct
    {
        uint8_t alpha;
        uint32_t red, overlap, green;
    } table[] = {
        {255, Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 255, 0, 255)},
        {128, Rgba(128, 0, 0, 0), Rgba(0, 128, 0, 0), Rgba(0, 128, 0, 0)},
    };
    for (const auto& row : table)
    {
        node->mMultColour = PackedColour(255, 255, 255, row.alpha);
        Begin();
        DrawUI(root);
        End();
        const uint32_t rgbMask = 0xFFFFFF00u;
        EXPECT_TRUE(rendertest::Near(Pixel(15, 32) & rgbMask, row.red & rgbMask, 2))
            << rendertest::Hex(Pixel(15, 32)) << " alpha " << int(row.alpha);
        EXPECT_TRUE(rendertest::Near(Pixel(32, 32) & rgbMask, row.overlap & rgbMask, 2))
            << rendertest::Hex(Pixel(32, 32)) << " alpha " << int(row.alpha) << ": only the top element";
        EXPECT_TRUE(rendertest::Near(Pixel(50, 32) & rgbMask, row.green & rgbMask, 2))
            << rendertest::Hex(Pixel(50, 32)) << " alpha " << int(row.alpha);
        EXPECT_EQ(Pixel(2, 32) & rgbMask, 0u) << "outside both";
    }
}

TEST_F(AnimNodeTest, ManyOverlappingSpritesReadTheSameBatchedAsDrawnOneByOne)
{
    // Two packages of two overlapping symbols each, on atlases of their own
    // (one of them translucent), so the order of the draws shows in every
    // overlap.
    Generate("def package(name, colour):\n"
             "    def texel(m, x, y):\n"
             "        return colour(x, y)\n"
             "    tex = vtex.texture('rgba', vtex.levels_from('rgba', [(8, 8)], texel))\n"
             "    verts = animpkg.quad(0, 0, 16, 16, (0.0, 0.0, 0.5, 1.0)) + "
             "animpkg.quad(0, 0, 12, 8, (0.5, 0.0, 1.0, 1.0))\n"
             "    box = (0, 0, 16, 16)\n"
             "    build = {'name': name, 'atlases': ['atlas-0.tex'], 'vertices': verts, 'vertices2': [],\n"
             "             'symbols': [{'name': 'a', 'frames': [{'number': 0, 'duration': 1, 'box': box,\n"
             "                                                  'range': (0, 6), 'range2': (0, 0)}]},\n"
             "                         {'name': 'b', 'frames': [{'number': 0, 'duration': 1, 'box': box,\n"
             "                                                  'range': (6, 6), 'range2': (0, 0)}]}]}\n"
             "    frames = [{'box': (0, 0, 24, 16), 'elements': [\n"
             "        animpkg.element('b', m=(1, 0, 0, 1, 4, 2)), animpkg.element('a', m=(1, 0, 0, 1, -4, 0))]}]\n"
             "    animpkg.write_package(DATA + name + '.zip',\n"
             "                          animpkg.anim_bin([animpkg.animation('show', name, frames)]),\n"
             "                          animpkg.build_bin(build), [('atlas-0.tex', tex)])\n"
             "package('first', lambda x, y: (250 - 30 * x, 30 * y, 60, 255))\n"
             "package('second', lambda x, y: (20 * x, 160, 20 * y, 160))\n");
    ASSERT_NE(Load("first.zip"), INVALID_RESOURCE_HANDLE);
    ASSERT_NE(Load("second.zip"), INVALID_RESOURCE_HANDLE);
    SceneGraphNode root(HashedString("UI_ROOT"));
    constexpr int kSprites = 48;
    for (int i = 0; i < kSprites; ++i)
    {
        AnimNode* node = AddNode(&root);
        // The two textures take turns, four sprites at a time, in drawing order.
        const HashedString name(i / 4 % 2 ? "second" : "first");
        node->SetAnimation(HashedString("show"), name, name, ANIM_FACING_NONE, 0, 0.0f);
        ASSERT_NE(node->GetBuild(), nullptr);
        node->mMultColour = PackedColour(uint8_t(255 - 13 * (i % 7)), uint8_t(150 + 21 * (i % 5)),
                                         uint8_t(255 - 40 * (i % 3)), i % 9 == 4 ? 140 : 255);
        node->mAddColour = PackedColour(uint8_t(i % 4 * 20), 0, uint8_t(i % 3 * 30), 0);
        // Whole pixels and halves, some mirrored: the same arithmetic either way.
        Matrix4 move, scale, at;
        Matrix4::Translation(&move, float(6 + 7 * (i % 8)), float(6 + 5 * (i / 8) + (i % 3)), 0.0f);
        Matrix4::Scale(&scale, i % 3 == 1 ? -1.0f : i % 5 == 2 ? 0.5f : 1.0f, i % 4 == 3 ? 0.5f : 1.0f, 1.0f);
        Matrix4::Multiply(&at, move, scale);
        node->SetLocalTransform(at);
    }
    auto picture = [this] {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < HeadlessGL::kHeight; ++y)
            for (int x = 0; x < HeadlessGL::kWidth; ++x)
                pixels.push_back(Pixel(x, y));
        return pixels;
    };

    size_t batchedDraws = 0, singleDraws = 0;
    Begin();
    {
        GLRecorder recorder;
        DrawUI(root);
        batchedDraws = recorder.Count("glDrawArrays");
    }
    End();
    const std::vector<uint32_t> batched = picture();

    Begin();
    {
        GLRecorder recorder;
        for (const auto& node : mNodes)
        {
            node->Render(mGame.get(), node->GetWorldTransform(), RenderView());
        }
        singleDraws = recorder.Count("glDrawArrays");
    }
    End();
    const std::vector<uint32_t> single = picture();

    size_t lit = 0, differing = 0;
    for (size_t i = 0; i < single.size(); ++i)
    {
        lit += (single[i] & 0xFFFFFF00u) != 0;
        differing += batched[i] != single[i];
    }
    EXPECT_GT(lit, single.size() / 2) << "the sprites cover most of the screen";
    EXPECT_EQ(differing, 0u) << "pixels that differ between the batch and the single draws";
    constexpr size_t kFaded = 5;
    EXPECT_EQ(singleDraws, size_t(kSprites) * 2 + kFaded * 2) << "two elements a sprite, twice for the faded ones";
    // A run of four sprites a texture is one draw; a faded sprite draws on
    // its own (four draws) and splits the run it falls in.
    EXPECT_LE(batchedDraws, kSprites / 4 + kFaded + kFaded * 4);
    EXPECT_LT(batchedDraws, singleDraws / 2);
}

TEST_F(AnimNodeTest, TheNodeKeepsThePackagesItDrawsAliveUntilItLetsGo)
{
    const ResourceHandle hero = LoadHero();
    AnimNode* node = AddNode();
    node->SetAnimation(HashedString("idle"), HashedString("hero"), HashedString("hero"), 0, 0, 0.0f);
    EXPECT_EQ(mAnims->GetRefCount(hero), 3u) << "the load, the animation's and the build's references";
    node->AddSymbolOverride(HashedString("head"), HashedString("hero"), HashedString("body"));
    EXPECT_EQ(mAnims->GetRefCount(hero), 4u);

    // The prefab's unload leaves the package alive while the node shows it.
    mAnims->Unload(hero);
    ASSERT_TRUE(mAnims->IsValid(hero));
    EXPECT_EQ(node->GetAnim(), mAnims->FindAnim(HashedString("hero"), HashedString("idle"), 0));
    EXPECT_EQ(node->ClearSymbolOverride(HashedString("head")), 1u);
    EXPECT_EQ(node->ClearSymbolOverride(HashedString("head")), 0u);
    // An override of a build that is not loaded draws the symbol as nothing.
    const SymbolOverride& missing =
        node->AddSymbolOverride(HashedString("head"), HashedString("nobody"), HashedString("head"));
    EXPECT_EQ(missing.mBuildPtr, nullptr);
    AnimBuild* build = nullptr;
    const BuildFrame* frame = nullptr;
    EXPECT_FALSE(node->GetSymbolOverride(HashedString("head").GetHash(), "head", 0, build, frame));
    EXPECT_EQ(build, nullptr);

    mNodes.clear();
    EXPECT_FALSE(mAnims->IsValid(hero)) << "the node's were the last references";
    EXPECT_EQ(mAnims->FindBuild(HashedString("hero")), nullptr);
}

TEST_F(AnimNodeTest, SettingTheSameAnimationAgainWithANewTimeLooksNothingUp)
{
    LoadHero();
    SceneGraphNode root(HashedString("UI_ROOT"));
    AnimNode* node = AddNode(&root);
    node->SetAnimation(HashedString("idle"), HashedString("hero"), HashedString("hero"), 0, 1, 0.0f);
    root.UpdateBounds(Matrix4::sIdentity);
    ASSERT_FALSE(node->IsBoundsDirty());
    node->SetAnimation(HashedString("idle"), HashedString("hero"), HashedString("hero"), 0, 1, 0.3f);
    EXPECT_FALSE(node->IsBoundsDirty()) << "time alone does not dirty the node";
    EXPECT_EQ(node->GetTime(), 0.3f);
    node->SetAnimation(HashedString("walk"), HashedString("hero"), HashedString("hero"), 0, 1, 0.3f);
    EXPECT_TRUE(node->IsBoundsDirty());
    EXPECT_EQ(node->GetAnim(), mAnims->FindAnim(HashedString("hero"), HashedString("walk"), 0));

    // The symbol's place: the last element drawing it, else the offset alone.
    Matrix4 at;
    node->GetSymbolPosition(at, HashedString("body").GetHash(), "body", Vector3(1, 2, 3));
    EXPECT_NEAR(at.m[3], 1, 1e-5f);
    EXPECT_NEAR(at.m[7], 2, 1e-5f);
    node->GetSymbolPosition(at, HashedString("tail").GetHash(), "tail", Vector3(1, 2, 3));
    ExpectMatrix(at, {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}, "no such symbol");
}

TEST_F(AnimNodeTest, TheGeneratedCharacterWalksInAHeadlessScene)
{
    LoadHero();
    SceneGraphNode root(HashedString("UI_ROOT"));
    AnimNode* node = AddNode(&root);
    // 160 animation units tall (legs to head) at 0.35 pixels each.
    Matrix4 scale, move, at;
    Matrix4::Scale(&scale, 0.35f, 0.35f, 1.0f);
    Matrix4::Translation(&move, 32, 32, 0);
    Matrix4::Multiply(&at, move, scale);
    node->SetLocalTransform(at);

    auto draw = [&](float time) {
        node->SetAnimation(HashedString("walk"), HashedString("hero"), HashedString("hero"), ANIM_FACING_NONE,
                           ANIM_PLAY_LOOP, time);
        Begin();
        DrawUI(root);
        End();
        std::vector<uint32_t> picture;
        for (int y = 0; y < HeadlessGL::kHeight; ++y)
            for (int x = 0; x < HeadlessGL::kWidth; ++x)
                picture.push_back(Pixel(x, y));
        return picture;
    };
    const std::vector<uint32_t> first = draw(0.01f);
    // The body's colour at the middle.
    EXPECT_TRUE(rendertest::Near(first[32 * HeadlessGL::kWidth + 32], Rgba(60, 120, 220, 255), 3))
        << rendertest::Hex(first[32 * HeadlessGL::kWidth + 32]);
    const std::vector<uint32_t> again = draw(0.01f);
    EXPECT_EQ(first, again) << "the same time, the same picture";
    // Frame 2 of 12 a second: the legs swung the other way.
    const std::vector<uint32_t> later = draw(2.0f / 12.0f + 0.01f);
    size_t changed = 0;
    for (size_t i = 0; i < first.size(); ++i)
        changed += first[i] != later[i];
    EXPECT_GT(changed, 20u) << "the legs moved";
    // A whole loop later the first picture again.
    EXPECT_EQ(draw(4.0f / 12.0f + 0.01f), first);
}
} // namespace
