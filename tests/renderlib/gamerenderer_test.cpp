// The game renderer's layers and the frame's collect, sort and draw on Mesa:
// layer matrices against independently computed projections, and
// overlapping nodes read back to show the order they were drawn in.
#include "rendertest.h"

#include "support/testgamerenderer.h"

#include "scenetestnodes.h"

#include "renderlib/passes/primaryrendertarget.h"
#include "renderlib/scene/scenegraphrenderer.h"

#include <cmath>

namespace
{
using rendertest::Rgba;

// The renderer test's GL context, log and data folder with a game renderer.
class GameRendererTest : public RendererTest
{
protected:
    // A failed ASSERT_TRUE returns from SetUp only. The test body is then skipped but TearDown
    // still runs, so mGame is deleted whichever step failed.
    void SetUp() override
    {
        RendererTest::SetUp();
        mGame = new TestGameRenderer();
        mGame->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        ASSERT_TRUE(mGame->InitializeOnMainThread(nullptr));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        mGame->EndFrame();
    }
    // The renderer goes first, while everything the base class set up is still in place.
    void TearDown() override
    {
        delete mGame;
        mGame = nullptr;
        RendererTest::TearDown();
    }
    // Compares in storage order, with the translation at elements 3, 7 and 11. The array is taken
    // by reference so that its length is part of the type and a shorter one does not compile.
    void ExpectMatrix(const Matrix4& actual, const float (&expected)[16], const char* what)
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(actual.m[i], expected[i], 1e-6f) << what << " element " << i;
    }

    TestGameRenderer* mGame = nullptr;
};

TEST_F(GameRendererTest, BeginFrameGivesEveryLayerItsProjectionAndAnIdentityView)
{
    // The first frame dirties both matrices of a layer from each group that shares them (0, 1 to
    // 5, 6 and 7, 8). The checks in the second frame then fail if BeginFrame leaves an old matrix
    // in place.
    Matrix4 stale;
    Matrix4::Translation(&stale, 1, 2, 3);
    // The fraction shows that the width is cut to whole pixels. With 1280.9 the first perspective
    // element would be about 1.35704 instead of 1.35799, far outside the 1e-6 tolerance.
    ASSERT_TRUE(mGame->BeginFrame(1280.9f, 720.0f));
    for (uint32_t layer : {0u, 3u, 6u, 8u})
    {
        mGame->PushRenderLayer(layer);
        mGame->SetLayerMatrix(0, stale);
        mGame->SetLayerMatrix(1, stale);
        mGame->PopRenderLayer();
    }
    mGame->EndFrame();
    ASSERT_TRUE(mGame->BeginFrame(1280.9f, 720.0f));

    // 45 degrees, aspect 1280 / 720 (whole pixels), near 0 and far -2500.
    const float f = 1.0f / std::tan(22.5f * 3.14159265f / 180.0f);
    // With near at 0 the depth terms are (far + near) / (near - far) = -1 and 2 * far * near /
    // (near - far) = 0, so far drops out of the expected matrix.
    const float perspective[16] = {f / (1280.0f / 720.0f), 0, 0, 0, 0, f, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0};
    // x 0..1280 and y 0 (bottom) .. 720 onto -1..1; z over 1000 .. -1000.
    const float ortho[16] = {2.0f / 1280, 0, 0, -1, 0, 2.0f / 720, 0, -1, 0, 0, 0.001f, 0, 0, 0, 0, 1};
    for (uint32_t layer = 0; layer < NUM_RENDER_LAYERS; ++layer)
    {
        mGame->PushRenderLayer(layer);
        ExpectMatrix(mGame->GetLayerMatrix(1), layer <= 5 ? perspective : ortho, "projection");
        EXPECT_EQ(mGame->GetLayerMatrix(0), Matrix4::sIdentity) << layer;
        mGame->PopRenderLayer();
    }
    // The top-right corner of the window is (1, 1) in clip space on the UI layer.
    mGame->PushRenderLayer(RENDER_LAYER_UI);
    Vector3 corner;
    // By hand, x is 1280 * 2 / 1280 - 1 = 1 and y is 720 * 2 / 720 - 1 = 1.
    Matrix4::TransformPoint(&corner, mGame->GetLayerMatrix(1), {1280, 720, 0});
    EXPECT_NEAR(corner.x, 1.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-6f);
    mGame->PopRenderLayer();
    mGame->EndFrame();
}

TEST_F(GameRendererTest, LayersOneToFiveShareTheirMatricesAndSixAndSevenTheirs)
{
    ASSERT_TRUE(mGame->BeginFrame(64, 64));
    Matrix4 camera;
    Matrix4::Translation(&camera, 0, 0, -40);
    mGame->PushRenderLayer(RENDER_LAYER_DEFAULT);
    mGame->SetLayerMatrix(0, camera);
    // The pushed constant follows the new matrix at once.
    ShaderConstantSet::Value value;
    // Matrix4 keeps the z translation at element 11 (row 2, column 3). The constant is transposed,
    // which moves it to row 3, column 2, element 14.
    ASSERT_TRUE(mGame->GetShaderConstants()->GetCurrentValue(StringHash("matrixv"), value));
    EXPECT_EQ(value.mData[14], -40.0f) << "transposed: the translation is the last row";
    // One write through the pushed layer must show in layers 1 to 5 and nowhere else. Layer 0
    // starts with the same projection as those five but has a view of its own.
    for (uint32_t layer = 0; layer < NUM_RENDER_LAYERS; ++layer)
        EXPECT_EQ(mGame->GetMatrixOfLayer(layer, 0) == camera, layer >= 1 && layer <= 5) << layer;
    // Pushed on top of the default layer, so SetLayerMatrix now writes to the pair 6 and 7, and
    // the UI layer sees the camera without being pushed itself. Layer 8 stays apart.
    mGame->PushRenderLayer(RENDER_LAYER_FRONTEND_DEBUG);
    mGame->SetLayerMatrix(0, camera);
    EXPECT_TRUE(mGame->GetMatrixOfLayer(RENDER_LAYER_UI, 0) == camera);
    EXPECT_FALSE(mGame->GetMatrixOfLayer(8, 0) == camera);
    mGame->PopRenderLayer();
    EXPECT_EQ(mGame->GetTopLayer(), RENDER_LAYER_DEFAULT);
    mGame->PopRenderLayer();
    mGame->EndFrame();
}

// The layer stack holds eight entries. A push beyond that asserts and stores nothing, yet callers
// still pop once for each push, so the pop that belongs to the refused push must leave the eighth
// entry alone.
TEST_F(GameRendererTest, ANinthLayerIsRefusedAndItsPopRemovesNothing)
{
    ASSERT_TRUE(mGame->BeginFrame(64, 64));
    for (uint32_t i = 0; i < 8; ++i)
        mGame->PushRenderLayer(i);
    // Eight pushes fit exactly. Checking the log here ties the assertion below to the ninth.
    EXPECT_FALSE(Logged("Assert failure"));
    mGame->PushRenderLayer(RENDER_LAYER_UI);
    EXPECT_TRUE(Logged("Assert failure 'mHead < N'"));
    EXPECT_EQ(mGame->GetLayerDepth(), 8u);
    // The refused layer is UI, which is 6, so a top of 7 proves that it did not overwrite the last
    // entry.
    EXPECT_EQ(mGame->GetTopLayer(), 7u);
    mGame->PopRenderLayer();
    EXPECT_EQ(mGame->GetTopLayer(), 7u);
    // Eight more pops, nine in all for nine pushes, bring the depth back to exactly 0.
    for (uint32_t i = 0; i < 8; ++i)
        mGame->PopRenderLayer();
    EXPECT_EQ(mGame->GetLayerDepth(), 0u);
    mGame->EndFrame();
}

TEST_F(GameRendererTest, TheGameVertexLayoutsAreRegistered)
{
    struct Case
    {
        uint32_t which, stride, mask;
    };
    // Strides are in bytes: 12 + 8 + 4 = 24, 12 + 8 = 20 and 16 + 8 = 24. Neither column is enough
    // alone, since the first and last layouts share a stride and the last two share a mask. Bit 10
    // is set only where there is a diffuse colour.
    const Case cases[] = {{VERTEX_POS3_UV2_DIFFUSE, 24, 1u | 2u | 1u << 10},
                          {VERTEX_POS3_UV2, 20, 1u | 2u},
                          {VERTEX_POS4_UV2, 24, 1u | 2u}};
    for (const Case& c : cases)
    {
        const ResourceHandle handle = mGame->GetVertexDescription(c.which);
        ASSERT_TRUE(mGame->GetVertexDescriptionManager()->IsValid(handle));
        const VertexDescription* d = mGame->GetVertexDescriptionManager()->GetResource(handle);
        EXPECT_EQ(d->GetStride(), c.stride) << c.which;
        EXPECT_EQ(d->GetSemanticMask(), c.mask) << c.which;
    }
}

TEST_F(GameRendererTest, ThePrimaryTargetIsACompleteTargetOfTheBackBuffersSize)
{
    PrimaryRenderTarget primary;
    ASSERT_TRUE(primary.Create(*mGame));
    ASSERT_NE(primary.mTarget, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(primary.mStencilBuffer, primary.mDepthBuffer) << "Mesa offers packed depth and stencil";
    ASSERT_TRUE(mGame->BeginFrame(64, 64));
    const HWTexture* colour = mGame->GetTextureManager()->GetResource(primary.mColourTexture);
    EXPECT_EQ(colour->GetName(), "PrimaryRT");
    EXPECT_EQ(colour->GetWidth(), static_cast<uint32_t>(HeadlessGL::kWidth));
    // Set before the target is bound, because the 1 passed to SetRenderTarget clears the target
    // with this colour. No draw follows, so the pixel read back can only come from that clear.
    mGame->SetClearColour(PackedColour(7, 8, 9, 255));
    mGame->SetRenderTarget(primary.mTarget, 1);
    // Read while the target is still bound; after ResetRenderTarget the pixel would come from
    // another framebuffer.
    EXPECT_EQ(Pixel(63, 63), Rgba(7, 8, 9, 255));
    mGame->ResetRenderTarget();
    mGame->EndFrame();
    EXPECT_FALSE(Logged("framebuffer not complete"));
    primary.Release(*mGame);
    EXPECT_EQ(primary.mTarget, INVALID_RESOURCE_HANDLE);
    // The same value that CreateRenderBuffer returns on failure, so a released buffer and one that
    // was never made look alike.
    EXPECT_EQ(primary.mDepthBuffer, 0xFFFFFFFFu);
}

TEST_F(GameRendererTest, ARenderBufferGLGivesNoStorageIsNoBuffer)
{
    // Beyond GL_MAX_RENDERBUFFER_SIZE: GL refuses the storage.
    EXPECT_EQ(mGame->CreateRenderBuffer(RENDER_BUFFER_DEPTH | RENDER_BUFFER_STENCIL, 1u << 20, 4), 0xFFFFFFFFu);
    // 1u << 20 is 1048576, kind 3 is the depth and stencil bits together, and 0x501 is
    // GL_INVALID_VALUE.
    EXPECT_TRUE(Logged("Render buffer 1048576x4 of kind 3 refused (0x501)"));
    // The renderer has to read the GL error itself, or it would surface here and be blamed on a
    // later call.
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A refusal must not spoil the next request, so a buffer of ordinary size is made straight
    // after it.
    const uint32_t fine = mGame->CreateRenderBuffer(RENDER_BUFFER_DEPTH, 16, 16);
    EXPECT_NE(fine, 0xFFFFFFFFu);
    mGame->DeleteRenderBuffer(fine);
}

// A 64 x 64 target, the flat-colour effect and quads of the test layout, in
// a world of 64 x 64 units seen through an orthographic camera.
class SceneDrawTest : public GameRendererTest
{
protected:
    // The effect files are written before Load asks for one of them. The texture goes to the
    // manager first because the render target is made from its handle.
    void SetUp() override
    {
        GameRendererTest::SetUp();
        MakeProjectEffects();
        mEffect = mGame->GetEffectManager()->Load("shaders/colour.vsh");
        mLayout = mGame->GetVertexDescription(VERTEX_POS3_UV2_DIFFUSE);
        HWTexture* colour = new HWTexture(64, 64, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0);
        ASSERT_TRUE(mGame->InitializeTexture(colour, 0, nullptr));
        mTexture = mGame->GetTextureManager()->Add(colour);
        // With no depth buffer attached the depth test cannot reject a pixel, so where quads
        // overlap the one drawn last is seen. The pixel checks below rest on this.
        mTarget = mGame->CreateRenderTarget(mTexture, RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
        // One world unit covers one pixel of the target, so a quad placed at (16, 48) is read back
        // at pixel (16, 48).
        Matrix4::Orthographic(&mProjection, 0, 64, 64, 0, 1000, -1000);
    }
    // Members outlive TearDown, so without the clear the nodes would be destroyed after the
    // renderer whose handles they were given.
    void TearDown() override
    {
        mNodes.clear();
        GameRendererTest::TearDown();
    }
    // A square of side size centred at (x, y), depth -z ahead of the camera.
    QuadNode* Quad(const char* name, uint32_t rgba, float x, float y, float z, float size)
    {
        // Corners lie around the origin and Place moves the centre, so x and y are the middle of
        // the square.
        const float h = size / 2;
        // Red is in the top byte. Each shift is cut to its low eight bits: for 0x0000FFFF, the
        // shift by 8 gives 0xFFFF and b becomes 255.
        const uint8_t r = rgba >> 24, g = rgba >> 16, b = rgba >> 8, a = rgba;
        const TestVertex v[6] = {{-h, -h, 0, 0, 0, r, g, b, a}, {h, -h, 0, 1, 0, r, g, b, a},
                                 {h, h, 0, 1, 1, r, g, b, a},   {-h, -h, 0, 0, 0, r, g, b, a},
                                 {h, h, 0, 1, 1, r, g, b, a},   {-h, h, 0, 0, 1, r, g, b, a}};
        const ResourceHandle quad = mGame->CreateVertexBuffer(BUFFER_STATIC, 6, sizeof(TestVertex), v);
        // The vector holds pointers, so the QuadNode returned stays valid while later quads make
        // the vector grow. mNodes keeps ownership; parents get raw pointers.
        mNodes.push_back(std::make_unique<QuadNode>(mEffect, mLayout, quad, &mDrawn, name));
        mNodes.back()->Place(x, y, z);
        return mNodes.back().get();
    }
    // One frame of the world root through the passes with these targets.
    void DrawWorld(SceneGraphNode& root, ResourceHandle bloom = INVALID_RESOURCE_HANDLE)
    {
        // The frame is left open for the caller to read pixels and then call EndFrame.
        ASSERT_TRUE(mGame->BeginFrame(64, 64));
        mGame->PushRenderLayer(RENDER_LAYER_DEFAULT);
        // BeginFrame has just reset the layer's matrices, so the test's camera must be set after
        // it in each frame.
        mGame->SetLayerMatrix(0, Matrix4::sIdentity);
        mGame->SetLayerMatrix(1, mProjection);
        // Indexed by pass: a pass whose target is invalid is skipped. Slot 0 is never given one
        // here, slot 1 only when the caller passes bloom.
        const ResourceHandle targets[NUM_RENDER_PASSES] = {INVALID_RESOURCE_HANDLE, bloom, mTarget};
        mScene.RenderSceneGraph(*mGame, mProjection, Matrix4::sIdentity, root, targets, 16);
        mGame->PopRenderLayer();
    }
    // Binds with 0, which keeps the contents, where 1 would clear the picture about to be read.
    uint32_t TargetPixel(int x, int y)
    {
        mGame->SetRenderTarget(mTarget, 0);
        const uint32_t rgba = Pixel(x, y);
        mGame->ResetRenderTarget();
        return rgba;
    }

    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE, mLayout = INVALID_RESOURCE_HANDLE;
    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE, mTarget = INVALID_RESOURCE_HANDLE;
    Matrix4 mProjection;
    SceneGraphRenderer mScene;
    std::vector<std::unique_ptr<QuadNode>> mNodes;
    // One entry for each draw, in draw order, giving the node's name, pass and layer. It grows
    // across frames until a test clears it.
    std::vector<std::string> mDrawn;
};

TEST_F(SceneDrawTest, OverlappingNodesAreDrawnInKeyOrder)
{
    const uint32_t red = Rgba(255, 0, 0, 255), green = Rgba(0, 255, 0, 255), blue = Rgba(0, 0, 255, 255),
                   white = Rgba(255, 255, 255, 255);
    TestNode root("ROOT");
    // Left column: a layer-2 node near the camera is drawn before a layer-3 one far away.
    QuadNode* nearLow = Quad("near layer 2", green, 16, 48, -1, 20);
    nearLow->SetLayer(2);
    Quad("far layer 3", red, 16, 48, -200, 20);
    // Right column: opaque first, near to far, then transparent far to near.
    QuadNode* glass = Quad("near transparent", blue, 48, 48, -5, 20);
    // Quads start out opaque, so both flags change to move this one to the transparent group.
    glass->mOpaque = false;
    glass->mTransparent = true;
    Quad("far opaque", white, 48, 48, -240, 20);
    Quad("near opaque", red, 48, 48, -2, 20);
    // Bottom: equal keys keep the collect order, so the later sibling wins.
    Quad("first", green, 32, 16, -50, 20);
    Quad("second", blue, 32, 16, -50, 20);
    for (auto& node : mNodes)
        root.AddChild(node.get(), false);

    DrawWorld(root);
    EXPECT_EQ(TargetPixel(16, 48), red);
    EXPECT_EQ(TargetPixel(48, 48), blue);
    EXPECT_EQ(TargetPixel(32, 16), blue);
    EXPECT_EQ(TargetPixel(2, 2), Rgba(0, 0, 0, 255)) << "the pass clears its target";
    // The layer decides first, then opaque before transparent, then depth: layer 3 runs -2, -50,
    // -50, -200, -240, and the glass at -5 still comes last. The pixels alone cannot show the
    // order of the two opaque quads on the right, as the glass covers both.
    const std::vector<std::string> order = {"near layer 2 pass 2 layer 2",    "near opaque pass 2 layer 3",
                                            "first pass 2 layer 3",           "second pass 2 layer 3",
                                            "far layer 3 pass 2 layer 3",     "far opaque pass 2 layer 3",
                                            "near transparent pass 2 layer 3"};
    EXPECT_EQ(mDrawn, order);
    EXPECT_TRUE(mScene.GetItems().empty());
    EXPECT_EQ(mGame->GetLayerDepth(), 0u);
    mGame->EndFrame();
    EXPECT_TRUE(mGame->mErrors.empty());
}

TEST_F(SceneDrawTest, OnlyPassesWithATargetRunAndTheDepthPrePassNever)
{
    TestNode root("ROOT");
    root.AddChild(Quad("quad", Rgba(9, 9, 9, 255), 32, 32, -10, 8), false);
    DrawWorld(root);
    EXPECT_EQ(mDrawn, (std::vector<std::string>{"quad pass 2 layer 3"}));
    mGame->EndFrame();

    // Without this the first frame's entry would still be at the front of the list.
    mDrawn.clear();
    HWTexture* colour = new HWTexture(64, 64, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0);
    ASSERT_TRUE(mGame->InitializeTexture(colour, 0, nullptr));
    const ResourceHandle bloom = mGame->CreateRenderTarget(mGame->GetTextureManager()->Add(colour),
                                                           RenderTarget::kNoBuffer, RenderTarget::kNoBuffer);
    // The same node is now drawn twice in one frame, once for each pass with a target, and pass 1
    // comes before pass 2.
    DrawWorld(root, bloom);
    EXPECT_EQ(mDrawn, (std::vector<std::string>{"quad pass 1 layer 3", "quad pass 2 layer 3"}));
    mGame->EndFrame();
}

TEST_F(SceneDrawTest, TheUserInterfaceIsDrawnInCollectOrder)
{
    TestNode ui("UI_ROOT");
    ui.SetLayer(RENDER_LAYER_UI);
    QuadNode* back = Quad("back", Rgba(255, 0, 0, 255), 32, 32, -1, 30);
    QuadNode* front = Quad("front", Rgba(0, 0, 255, 255), 32, 32, -200, 30);
    // Sorted, the far "front" would come first; the interface keeps its order.
    ui.AddChild(back, false);
    ui.AddChild(front, false);
    // The first round draws back and then front, so blue ends on top. MoveToFront then makes back
    // the last sibling, so it is drawn last and red wins.
    for (const bool swap : {false, true})
    {
        if (swap)
            back->MoveToFront();
        mDrawn.clear();
        ASSERT_TRUE(mGame->BeginFrame(64, 64));
        // RenderUI is given no targets, so the test binds and clears the target itself.
        mGame->SetRenderTarget(mTarget, 1);
        mGame->PushRenderLayer(RENDER_LAYER_UI);
        // These are the UI layer's own matrices from BeginFrame(64, 64), which map 0..64 onto the
        // target, so the centre of both quads is pixel (32, 32).
        mScene.RenderUI(*mGame, mGame->GetLayerMatrix(1), mGame->GetLayerMatrix(0), ui);
        mGame->PopRenderLayer();
        mGame->ResetRenderTarget();
        EXPECT_EQ(TargetPixel(32, 32), swap ? Rgba(255, 0, 0, 255) : Rgba(0, 0, 255, 255));
        EXPECT_EQ(mDrawn.front(), swap ? "front pass 2 layer 6" : "back pass 2 layer 6");
        mGame->EndFrame();
    }
}
} // namespace
