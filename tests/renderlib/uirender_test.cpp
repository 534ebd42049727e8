// Interface drawing on Mesa: the quad batch's draws counted by the GL
// recorder, image nodes and text read back from the screen, atlases and
// font packages made by the project's generators (tools/atlasgen.py,
// tools/fontgen.py), Python's zipfile and Info-ZIP zip.
#include "rendertest.h"

#include "support/testgamerenderer.h"

#include "glrecorder.h"

#include "renderlib/text/atlas.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/text/bitmapfontrenderer.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/scene/imagenode.h"
#include "renderlib/scene/scenegraphrenderer.h"
#include "renderlib/passes/uirenderer.h"

#include <memory>

namespace
{
using rendertest::Rgba;

// Draws images and text through a full game renderer and reads the results back as pixels, GL draw
// counts and log lines. A test writes its assets with Python, loads them, and lets a frame run so
// that queued uploads reach GL. It then draws between Begin and End, which push and pop the
// interface layer and flush the quad batch. Image nodes are owned by mNodes and merely attached to
// the scene root, while textures, atlases and fonts are reference counted by their managers.
class UIRenderTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // The UI and font effects are loaded when the renderer starts.
        MakeProjectEffects();
        mGame = new TestGameRenderer();
        mGame->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
        ASSERT_TRUE(mGame->InitializeOnMainThread(nullptr));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        mGame->EndFrame();
        // Without the UI effect the pixel tests would fail with plain black, so setup stops here
        // with a clearer cause.
        ASSERT_NE(mGame->GetUIRenderer()->GetEffect(), INVALID_RESOURCE_HANDLE);
    }
    void TearDown() override
    {
        // The nodes were built with a pointer to mGame and hold handles from its managers, so they
        // go before it. The base class is taken down last, in the reverse order of SetUp.
        mNodes.clear();
        delete mGame;
        mGame = nullptr;
        RendererTest::TearDown();
    }

    // Runs Python with vtex, fontgen and atlasgen importable, in the data folder.
    void Py(const std::string& script) const
    {
        // The script runs with the data folder as its working directory, so scripts name files
        // relative to it. An ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(zipfixtures::Python("import os, sys, random, zipfile\nsys.path.insert(0, '" WL_TOOLS_DIR
                                      "')\nimport vtex, fontgen, atlasgen\nos.chdir('" +
                                      DataPath("") + "')\n" + script),
                  0)
            << script;
    }
    // A frame on the interface layer over a black screen; End draws what
    // the batch still holds.
    void Begin()
    {
        ASSERT_TRUE(mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight));
        mGame->SetCullMode(2);
        mGame->SetClearColour(PackedColour(0, 0, 0, 255));
        mGame->Clear();
        // Stays pushed until End pops it, so the two must be called in pairs.
        mGame->PushRenderLayer(RENDER_LAYER_UI);
    }
    void End()
    {
        // Quads still in the batch have to be drawn while the layer is pushed and the frame is
        // open.
        Batch()->Flush();
        mGame->PopRenderLayer();
        mGame->EndFrame();
    }
    void DrawUI(SceneGraphNode& root)
    {
        SceneGraphRenderer scene;
        scene.RenderUI(*mGame, mGame->GetLayerMatrix(1), mGame->GetLayerMatrix(0), root);
    }
    QuadBatch* Batch() const { return mGame->GetUIRenderer()->GetQuadBatch(); }
    TextureManager& Textures() const { return *mGame->GetTextureManager(); }
    AtlasManager& Atlases() const { return *mGame->GetAtlasManager(); }
    FontManager& Fonts() const { return *mGame->GetFontManager(); }
    // A texture loaded and uploaded.
    ResourceHandle LoadTexture(const std::string& name)
    {
        const ResourceHandle handle = Textures().Load(name);
        // The load only queued the upload. An empty frame carries it out, so that a recorder made
        // later does not see it.
        mGame->BeginFrame(HeadlessGL::kWidth, HeadlessGL::kHeight);
        mGame->EndFrame();
        return handle;
    }
    ImageNode* AddImage(SceneGraphNode& root, ResourceHandle texture, float x, float y, float w, float h)
    {
        // The node is kept here because the root only refers to it. Roots are locals of the tests
        // and are gone before TearDown clears this list.
        mNodes.push_back(std::make_unique<ImageNode>(mGame, HashedString("image")));
        ImageNode* node = mNodes.back().get();
        node->SetTextureHandle(texture);
        // Giving the node a texture also gives it the texture's size, so the wanted size has to be
        // set afterwards.
        node->SetSize(w, h);
        Matrix4 at;
        // By default this point is the centre of the image, not a corner.
        Matrix4::Translation(&at, x, y, 0);
        node->SetLocalTransform(at);
        root.AddChild(node, false);
        return node;
    }
    // A font package of solid blocks: A red, B green, every glyph 10 x 16 with an advance of 10.
    void MakeBlockFont(const std::string& name, const std::string& entries = "[('font.fnt', fnt), ('font.tex', tex)]")
    {
        // Python's open does not create folders, so the one for the package must exist first.
        std::filesystem::create_directories(std::filesystem::path(DataPath(name)).parent_path());
        Py("fnt, tex = fontgen.blocks([(65, (255, 0, 0, 255)), (66, (0, 255, 0, 255))])\n"
           "open('" +
           name + "', 'wb').write(fontgen.package_bytes(" + entries + "))\n");
    }

    TestGameRenderer* mGame = nullptr;
    std::vector<std::unique_ptr<ImageNode>> mNodes;
};

// Walks the batch through a chain of state changes and counts draws after each. Setting a value
// equal to the current one keeps the quads together; a different value draws what is held first,
// because those quads belong to the old state. With no quads held, a change draws nothing.
TEST_F(UIRenderTest, QuadsOfEqualStateGoOutInOneDrawAndAStateChangeSplitsThem)
{
    MakeFiles({{"images/a.tex", "vtex.solid('rgba', 2, 2, (255, 0, 0, 255))"},
               {"images/b.tex", "vtex.solid('rgba', 2, 2, (0, 0, 255, 255))"}});
    const ResourceHandle a = LoadTexture("images/a.tex");
    const ResourceHandle b = LoadTexture("images/b.tex");
    QuadBatch* batch = Batch();
    Begin();
    batch->SetEffect(mGame->GetUIRenderer()->GetEffect());
    batch->SetTexture(0, a);
    // Made after the frame has begun, so the count starts at zero for the first step.
    GLRecorder recorder;
    struct Step
    {
        const char* mName;
        std::function<void()> mDo;
        // The count is a running total, and each step starts from the state the one before it
        // left, so steps cannot be reordered or removed without changing the numbers after them.
        size_t mDraws; // glDrawArrays calls after the step
    };
    const Matrix4 quad = Matrix4::sIdentity;
    auto add = [&] { batch->AddQuad(quad, PackedColour(255, 255, 255, 255), 0, 0, 1, 1); };
    // The three quads wait until a texture is set on sampler 2, which draws them together as call
    // 1. The next quad goes out with blend mode 1 as call 2. The quad after it survives equal
    // parameters and goes out when they become (0.5, 1) as call 3. The last one waits for the
    // explicit flush, call 4.
    const Step steps[] = {
        {"three quads", [&] { add(), add(), add(); }, 0},
        {"the same texture again", [&] { batch->SetTexture(0, a); }, 0},
        {"the same blend mode", [&] { batch->SetBlendMode(3); }, 0},
        {"another texture on sampler 2", [&] { batch->SetTexture(2, b); }, 1},
        {"a quad, then another blend mode", [&] { add(), batch->SetBlendMode(1); }, 2},
        {"a quad, then equal parameters", [&] { add(), batch->SetParams2(0, 0); }, 2},
        {"other parameters", [&] { batch->SetParams2(0.5f, 1); }, 3},
        {"an empty flush", [&] { batch->Flush(); }, 3},
        {"parameters 4, a quad and the same again",
         [&] { batch->SetParams4(1, 2, 3, 4), add(), batch->SetParams4(1, 2, 3, 4); }, 3},
        {"a flush", [&] { batch->Flush(); }, 4},
        // The mark is cleared by the draw: equal values flush (nothing) and set it again.
        {"parameters 4 equal to the last", [&] { batch->SetParams4(1, 2, 3, 4); }, 4},
    };
    for (const Step& step : steps)
    {
        step.mDo();
        EXPECT_EQ(recorder.Count("glDrawArrays"), step.mDraws) << step.mName;
    }
    EXPECT_TRUE(batch->AreParams4Set());
    EXPECT_EQ(recorder.CallsOf("glDrawArrays").front(), "glDrawArrays(0x4, 0, 18)") << "three quads of six vertices";
    EXPECT_TRUE(recorder.Errors().empty());
    End();
}

// An image of 20 x 10 centred at (30, 20) must fill its pixels to the edge and none beyond.
TEST_F(UIRenderTest, AnImageOnTheInterfaceLayerCoversExactlyItsRectangle)
{
    MakeFile("images/red.tex", "vtex.solid('rgba', 4, 4, (255, 0, 0, 255))");
    const ResourceHandle red = LoadTexture("images/red.tex");
    SceneGraphNode root(HashedString("UI_ROOT"));
    ImageNode* image = AddImage(root, red, 30, 20, 20, 10);
    EXPECT_EQ(image->GetWidth(), 20) << "the size set after the texture's";
    Begin();
    DrawUI(root);
    End();
    // x from 20 to 40 and y from 15 to 25 (y up from the bottom row).
    const uint32_t black = Rgba(0, 0, 0, 255), redPixel = Rgba(255, 0, 0, 255);
    // The first two probes are the opposite inner corners. The black ones lie one pixel outside
    // each side: the right and top limits, 40 and 25, are exclusive.
    const struct
    {
        int x, y;
        uint32_t colour;
    } probes[] = {{20, 15, redPixel}, {39, 24, redPixel}, {30, 20, redPixel}, {19, 20, black},
                  {40, 20, black},    {30, 14, black},    {30, 25, black}};
    for (const auto& p : probes)
        EXPECT_EQ(rendertest::Hex(Pixel(p.x, p.y)), rendertest::Hex(p.colour)) << p.x << ", " << p.y;
}

// Checks placement and batching together. The first image is centred on (10, 10) and so starts at
// 6; the second hangs from its corner at (40, 40) and ends at 47.
TEST_F(UIRenderTest, ImagesBatchByStateAndAnchorsAndUVScaleMoveWhatTheyShow)
{
    MakeFile("images/red.tex", "vtex.solid('rgba', 4, 4, (255, 0, 0, 255))");
    const ResourceHandle red = LoadTexture("images/red.tex");
    SceneGraphNode root(HashedString("UI_ROOT"));
    ImageNode* first = AddImage(root, red, 10, 10, 8, 8);
    ImageNode* second = AddImage(root, red, 40, 40, 8, 8);
    // Anchors 1 and 2 put the image's left and bottom edges on the node's origin.
    second->mHAnchor = 1;
    second->mVAnchor = 2;
    {
        // Each recorder lives in its own block, so the second count does not include the first
        // frame.
        GLRecorder recorder;
        Begin();
        DrawUI(root);
        End();
        EXPECT_EQ(recorder.Count("glDrawArrays"), 1u) << "equal state: one draw";
    }
    EXPECT_EQ(Pixel(40, 40), Rgba(255, 0, 0, 255));
    EXPECT_EQ(Pixel(47, 47), Rgba(255, 0, 0, 255));
    EXPECT_EQ(Pixel(39, 44), Rgba(0, 0, 0, 255));
    EXPECT_EQ(Pixel(6, 6), Rgba(255, 0, 0, 255));
    // The second image keeps its old blend mode, so the batch has to draw the first one before it
    // can take the other.
    first->SetBlendMode(1);
    {
        GLRecorder recorder;
        Begin();
        DrawUI(root);
        End();
        EXPECT_EQ(recorder.Count("glDrawArrays"), 2u) << "two blend modes: two draws";
    }
    // The bloom pass adds nothing.
    Begin();
    // The pass is changed inside a frame and set back before End, so the later flush runs in the
    // normal pass. NumVertices is read before that flush, which would empty the batch anyway.
    mGame->SetRenderPass(RENDER_PASS_BLOOM);
    DrawUI(root);
    EXPECT_EQ(Batch()->NumVertices(), 0u);
    mGame->SetRenderPass(RENDER_PASS_NORMAL);
    End();
}

// Writes 40 regions in shuffled order and looks each one up by name, so a lookup that relied on
// the order in the file would miss some. The seed is fixed, which keeps the order the same from
// run to run.
TEST_F(UIRenderTest, AtlasRegionsWrittenInAnyOrderAreAllFound)
{
    Py("os.makedirs('anim/ui', exist_ok=True)\n"
       "open('anim/ui/icons.tex', 'wb').write(vtex.solid('rgba', 64, 32, (0, 0, 255, 255)))\n"
       "regions = [('r%d' % i, i / 64, 0.25, (i + 1) / 64, 0.75) for i in range(40)]\n"
       "random.Random(7).shuffle(regions)\n"
       "open('anim/ui/icons.xml', 'wb').write(atlasgen.atlas_xml('icons.tex', regions))\n");
    const ResourceHandle handle = Atlases().Load("anim/ui/icons.xml");
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    // Borrowed from the manager; it is not used after the Unload below.
    const Atlas* atlas = Atlases().GetAtlas(handle);
    // The texture is named relative to the atlas's folder.
    EXPECT_EQ(atlas->GetTextureHandle(), Textures().Find("anim/ui/icons.tex"));
    EXPECT_NE(atlas->GetTextureHandle(), INVALID_RESOURCE_HANDLE);
    for (int i = 0; i < 40; ++i)
    {
        const std::string name = "r" + std::to_string(i);
        const AtlasRegion* region = atlas->FindRegion(HashedString(name.c_str()));
        ASSERT_NE(region, nullptr) << name;
        // Region i starts at i / 64, so r16 starts at 0.25. Different values per region show that
        // the right one was found, not just any.
        EXPECT_FLOAT_EQ(region->mUVParams.u1, i / 64.0f) << name;
        EXPECT_FLOAT_EQ(region->mUVParams.v2, 0.75f) << name;
    }
    // One past the last name written, so it must be missing.
    EXPECT_EQ(atlas->FindRegion(HashedString("r40")), nullptr);
    EXPECT_TRUE(Atlases().Contains("anim/ui/icons.xml", "r17"));
    EXPECT_FALSE(Atlases().Contains("anim/ui/icons.xml", "nothing"));
    // One unload is enough to free the texture, which also shows that the two Contains calls above
    // kept no reference.
    Atlases().Unload(handle);
    EXPECT_EQ(Textures().Find("anim/ui/icons.tex"), INVALID_RESOURCE_HANDLE) << "the atlas gave its texture back";
}

// Asking about a region must not load the atlas as a side effect. The answer is false, and the
// warning names the atlas that was asked for.
TEST_F(UIRenderTest, AQueryOnAnAtlasThatIsNotLoadedAnswersFalseWithAWarning)
{
    EXPECT_FALSE(Atlases().Contains("images/none.xml", "any"));
    EXPECT_TRUE(Logged("WARNING! Invalid resource handle for atlas 'images/none.xml', did you remember to load the "
                       "asset?"));
    EXPECT_EQ(Atlases().FindAtlas(HashedString("images/none.xml")), INVALID_RESOURCE_HANDLE) << "nothing loaded";
}

// Separates two kinds of failure. Bad XML fails the atlas and must leave no texture behind, while
// a missing texture file still gives a usable atlas whose regions can be found.
TEST_F(UIRenderTest, AnAtlasThatFailsTakesNoTextureAndAMissingTextureFallsBack)
{
    // broken.xml stops in the middle of an element. In partial.xml region a is complete and b has
    // no v2, so one bad region has to fail the atlas as a whole. lost.xml is well formed but names
    // a texture that does not exist.
    Py("os.makedirs('images', exist_ok=True)\n"
       "open('images/t.tex', 'wb').write(vtex.solid('rgba', 4, 4, (0, 0, 255, 255)))\n"
       "open('images/global.tex', 'wb').write(vtex.solid('rgba', 4, 4, (9, 9, 9, 255)))\n"
       "open('images/broken.xml', 'wb').write(b'<Atlas><Texture filename=\"t.tex\"/><Elements><Element')\n"
       "open('images/partial.xml', 'wb').write(atlasgen.atlas_xml('t.tex', [('a', 0, 0, 1, 1), ('b', 0, 0, 1, "
       "None)]))\n"
       "open('images/lost.xml', 'wb').write(atlasgen.atlas_xml('gone.tex', [('a', 0, 0, 1, 1)]))\n");
    EXPECT_EQ(Atlases().Load("images/broken.xml"), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Atlases().Load("images/partial.xml"), INVALID_RESOURCE_HANDLE);
    // The log quotes the checked expression word for word, so renaming a variable in it changes
    // this text too.
    EXPECT_TRUE(Logged("( XMLhelper::GetAttrFloat( element, \"v2\", region.mUVParams.v2 ) ) == ( true )"));
    EXPECT_EQ(Textures().Find("images/t.tex"), INVALID_RESOURCE_HANDLE) << "a failed atlas holds no texture";
    EXPECT_EQ(Atlases().Load("images/missing.xml"), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("Could not load atlas images/missing.xml"));

    // Without its texture an atlas serves its regions, with none or the loaded global texture.
    const ResourceHandle lost = Atlases().Load("images/lost.xml");
    ASSERT_NE(lost, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Atlases().GetAtlas(lost)->GetTextureHandle(), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Atlases().Contains("images/lost.xml", "a"));
    {
        // An image of it has nothing to show: refused, logged, and nothing drawn.
        ImageNode image(mGame, HashedString("lost"));
        // The region exists but there is no texture to show, so the node must give the atlas back
        // as well and end with both handles invalid.
        image.SetTexture(HashedString("images/lost.xml"), HashedString("a"));
        EXPECT_EQ(image.GetTextureHandle(), INVALID_RESOURCE_HANDLE);
        EXPECT_EQ(image.GetAtlasHandle(), INVALID_RESOURCE_HANDLE);
        EXPECT_TRUE(Logged("Assert failure 'mTextureHandle != INVALID_RESOURCE_HANDLE'"));
    }
    Atlases().Unload(lost);
    // The first atlas was unloaded just before, so the next load of lost.xml looks for its texture
    // again, now with the global one available.
    const ResourceHandle global = LoadTexture("images/global.tex");
    const ResourceHandle again = Atlases().Load("images/lost.xml");
    EXPECT_EQ(Atlases().GetAtlas(again)->GetTextureHandle(), global);
    // Three steps are traced here: the test's own load holds global.tex, the atlas added a
    // reference, and this unload returns only the atlas's.
    Atlases().Unload(again);
    EXPECT_TRUE(Textures().IsValid(global)) << "the fallback's reference went back, the loader's stays";
    Textures().Unload(global);
}

// Follows one node from a valid region through a series of refused settings. The node takes its
// own reference on the atlas, and each refusal leaves it without a texture or, for the effect,
// with the default one.
TEST_F(UIRenderTest, AnImageNodeKeepsItsAtlasAliveAndRefusesWhatIsNotThere)
{
    Py("os.makedirs('images', exist_ok=True)\n"
       "open('images/icons.tex', 'wb').write(vtex.solid('rgba', 64, 32, (0, 255, 0, 255)))\n"
       "open('images/icons.xml', 'wb').write(atlasgen.atlas_xml('icons.tex', [('leaf', 0.25, 0.5, 0.5, 0.75)]))\n");
    const ResourceHandle atlas = Atlases().Load("images/icons.xml");
    mGame->BeginFrame(64, 64);
    mGame->EndFrame();
    ImageNode node(mGame, HashedString("icon"));
    node.SetTexture(HashedString("images/icons.xml"), HashedString("leaf"));
    ASSERT_NE(node.GetTextureHandle(), INVALID_RESOURCE_HANDLE);
    // The size comes from the region's share of the texture: (0.5 - 0.25) * 64 = 16 wide and (0.75
    // - 0.5) * 32 = 8 high.
    EXPECT_FLOAT_EQ(node.GetWidth(), 16);
    EXPECT_FLOAT_EQ(node.GetHeight(), 8);
    float uv[4];
    node.GetUVs(uv);
    EXPECT_EQ((Vector4{uv[0], uv[1], uv[2], uv[3]}), (Vector4{0.25f, 0.5f, 0.5f, 0.75f}));
    // A scale of 0.5 widens the region by half about its centre. In u the width goes from 0.25 to
    // 0.375, so each side moves by 0.0625: 0.25 becomes 0.1875 and 0.5 becomes 0.5625.
    node.mUVScale[0] = node.mUVScale[1] = 0.5f;
    node.GetUVs(uv);
    EXPECT_EQ((Vector4{uv[0], uv[1], uv[2], uv[3]}), (Vector4{0.1875f, 0.4375f, 0.5625f, 0.8125f}));

    // The prefab that loaded the atlas lets go; the node still holds it.
    Atlases().Unload(atlas);
    EXPECT_TRUE(Atlases().IsValid(node.GetAtlasHandle()));
    EXPECT_EQ(node.GetAtlasRegion(), Atlases().GetAtlas(node.GetAtlasHandle())->FindRegion(HashedString("leaf")));

    // A region or an atlas that is not there leaves the node without a picture.
    node.SetTexture(HashedString("images/icons.xml"), HashedString("bark"));
    // The failed lookup drops the old picture too; the node does not go on showing leaf.
    EXPECT_EQ(node.GetTextureHandle(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Atlases().FindAtlas(HashedString("images/icons.xml")), INVALID_RESOURCE_HANDLE)
        << "the node's reference was the last";
    node.SetTexture(HashedString("images/other.xml"), HashedString("leaf"));
    EXPECT_EQ(node.GetTextureHandle(), INVALID_RESOURCE_HANDLE);
    // A number that no texture was given. The node checks it with the texture manager instead of
    // storing it.
    node.SetTextureHandle(12345);
    EXPECT_EQ(node.GetTextureHandle(), INVALID_RESOURCE_HANDLE);
    // Unlike a missing texture, a missing effect has a substitute: the node falls back to the
    // interface's own effect and can still be drawn.
    node.SetEffect("shaders/none.vsh");
    EXPECT_EQ(node.GetEffect(), mGame->GetUIRenderer()->GetEffect());
    // Each refusal is logged with the check it failed; the game goes on.
    for (const char* check : {"mAtlasRegion != NULL", "tex != NULL", "mEffectHandle != INVALID_RESOURCE_HANDLE"})
        EXPECT_TRUE(Logged(std::string("Assert failure '") + check + "'")) << check;
}

// Draws text directly and then from a prebuilt vertex buffer. The two use opposite letter orders,
// AB and BA, so the second check cannot pass on pixels left from the first.
TEST_F(UIRenderTest, TwoGlyphsOfASyntheticFontDrawTheirColoursSideBySide)
{
    MakeBlockFont("fonts/blocks.zip");
    const ResourceHandle font = Fonts().Load("fonts/blocks.zip");
    ASSERT_NE(font, INVALID_RESOURCE_HANDLE);
    // Registering an alias returns the handle already loaded and takes a reference of its own,
    // given back by UnregisterFont below.
    EXPECT_EQ(Fonts().RegisterFont("fonts/blocks.zip", HashedString("blocks")), font);
    mGame->BeginFrame(64, 64);
    mGame->EndFrame();
    TextParams params;
    params.mFont = Fonts().GetFontHandle(HashedString("blocks"));
    // Equal to the font's line height, so glyphs come out at their own size of 10 x 16 pixels.
    params.mSize = 20;
    params.mRegionWidth = 64;
    params.mRegionHeight = 20;
    Begin();
    // The first row hangs from y = 40 + 20: glyphs from y 44 to 60.
    mGame->GetBitmapFontRenderer()->DrawText(params, {0, 40, 0}, "AB");
    End();
    // A covers x from 0 to 10 and B from 10 to 20, so x = 25 is past the text and y = 42 is below
    // the glyphs.
    EXPECT_EQ(rendertest::Hex(Pixel(5, 50)), rendertest::Hex(Rgba(255, 0, 0, 255)));
    EXPECT_EQ(rendertest::Hex(Pixel(15, 50)), rendertest::Hex(Rgba(0, 255, 0, 255)));
    EXPECT_EQ(rendertest::Hex(Pixel(25, 50)), rendertest::Hex(Rgba(0, 0, 0, 255)));
    EXPECT_EQ(rendertest::Hex(Pixel(5, 42)), rendertest::Hex(Rgba(0, 0, 0, 255)));

    // A built text draws the same through its buffer.
    TextBuild build;
    mGame->GetBitmapFontRenderer()->BuildText(params, "BA", build);
    ASSERT_NE(build.mBuffers[0], INVALID_RESOURCE_HANDLE);
    // The text uses a single font, so just the first slot is filled.
    EXPECT_EQ(build.mBuffers[1], INVALID_RESOURCE_HANDLE);
    Begin();
    Matrix4 world;
    // Moves the text up by 20: its glyphs then span 20 + 20 - 16 = 24 to 40, and the probes at y =
    // 30 fall inside.
    Matrix4::Translation(&world, 0, 20, 0);
    mGame->GetBitmapFontRenderer()->DrawBuffer(world, build.mFonts[0], build.mModes[0], build.mBuffers[0]);
    End();
    EXPECT_EQ(rendertest::Hex(Pixel(5, 30)), rendertest::Hex(Rgba(0, 255, 0, 255)));
    EXPECT_EQ(rendertest::Hex(Pixel(15, 30)), rendertest::Hex(Rgba(255, 0, 0, 255)));
    // The build's buffer is not freed with the TextBuild, so the caller unloads it.
    mGame->GetVertexBufferManager()->Unload(build.mBuffers[0]);
    Fonts().UnregisterFont(HashedString("blocks"));
    Fonts().Unload(font);
}

// Sends the text renderer input that must produce no draw at all, then a text longer than its
// limit. The first group is tried one reason at a time, restoring the parameters between them.
TEST_F(UIRenderTest, TextsThatPlaceNoGlyphOrHaveNoTextureDrawNothingAndLongOnesAreCut)
{
    MakeBlockFont("fonts/blocks.zip");
    MakeBlockFont("fonts/bare.zip", "[('font.fnt', fnt)]");
    const ResourceHandle font = Fonts().Load("fonts/blocks.zip");
    const ResourceHandle bare = Fonts().Load("fonts/bare.zip");
    ASSERT_NE(bare, INVALID_RESOURCE_HANDLE) << "a font without texture loads";
    EXPECT_EQ(Fonts().GetFont(bare)->GetTexture(), INVALID_RESOURCE_HANDLE);
    mGame->BeginFrame(64, 64);
    mGame->EndFrame();
    TextParams params;
    params.mFont = font;
    params.mSize = 20;
    params.mRegionWidth = 64;
    params.mRegionHeight = 20;
    GLRecorder recorder;
    Begin();
    BitmapFontRenderer* text = mGame->GetBitmapFontRenderer();
    for (const char* empty : {"", "    ", "\n\n", "\t"})
        text->DrawText(params, {0, 0, 0}, empty);
    // Narrower than the advance of 10, so not even the first glyph can be placed.
    params.mRegionWidth = 5; // nothing fits
    text->DrawText(params, {0, 0, 0}, "AB");
    params.mRegionWidth = 64;
    params.mFont = bare;
    text->DrawText(params, {0, 0, 0}, "AB");
    // A handle that belongs to no loaded font.
    params.mFont = 999;
    text->DrawText(params, {0, 0, 0}, "AB");
    EXPECT_EQ(recorder.Count("glDrawArrays"), 0u);
    params.mFont = font;
    // Without a width limit the long text stays on one line, so the character limit is what cuts
    // it.
    params.mRegionWidth = FLT_MAX;
    const std::string typed(MAX_NUM_CHARS + 100, 'A');
    text->DrawText(params, {0, 0, 0}, typed.c_str());
    // One character less than MAX_NUM_CHARS is drawn, at six vertices each: 4351 * 6 = 26106. The
    // call is already recorded before End, so DrawText does not wait for the batch's flush.
    EXPECT_TRUE(recorder.Made("glDrawArrays(0x4, 0, " + std::to_string((MAX_NUM_CHARS - 1) * 6) + ")"));
    End();
    // The numbers are written out: 4352 + 100 characters typed and 4352 - 1 kept. A change of
    // MAX_NUM_CHARS has to be carried into this text.
    EXPECT_TRUE(Logged("A text of 4452 characters is cut to its first 4351"));
    // None of the refused texts above may trip an assertion; they are ordinary input.
    EXPECT_FALSE(Logged("Assert failure"));
    Fonts().Unload(font);
    Fonts().Unload(bare);
}

// Loads one font from three packages, written by Python, by zip without compression and by zip at
// its strongest, and compares the glyph tables. Two damaged packages follow, one without a table
// and one whose XML is never closed.
TEST_F(UIRenderTest, FontsZippedByPythonAndByInfoZipLoadTheSameGlyphTable)
{
    const std::string folder = DataPath("pieces");
    std::filesystem::create_directories(folder);
    Py("fnt, tex = fontgen.blocks([(65, (255, 0, 0, 255)), (66, (0, 255, 0, 255)), (63, (9, 9, 9, 255))],"
       " kernings=[(65, 66, -3)])\n"
       "os.makedirs('fonts', exist_ok=True)\n"
       "open('pieces/font.fnt', 'wb').write(fnt)\nopen('pieces/font.tex', 'wb').write(tex)\n"
       "open('fonts/python.zip', 'wb').write(fontgen.package_bytes([('font.fnt', fnt), ('font.tex', tex)]))\n"
       "with zipfile.ZipFile('fonts/nofnt.zip', 'w') as z:\n    z.writestr('font.tex', tex)\n"
       "with zipfile.ZipFile('fonts/badfnt.zip', 'w') as z:\n    z.writestr('font.fnt', b'<font><common/>')\n"
       "    z.writestr('font.tex', tex)\n");
    ASSERT_EQ(zipfixtures::Zip(folder, "-0", DataPath("fonts/stored.zip"), "font.fnt font.tex"), 0);
    ASSERT_EQ(zipfixtures::Zip(folder, "-9", DataPath("fonts/deflated.zip"), "font.fnt font.tex"), 0);
    // Pointers into the font manager. They stay usable because the fonts are unloaded only at the
    // end of the test.
    std::vector<const BitmapFont*> fonts;
    for (const char* name : {"fonts/python.zip", "fonts/stored.zip", "fonts/deflated.zip"})
    {
        const ResourceHandle handle = Fonts().Load(name);
        ASSERT_NE(handle, INVALID_RESOURCE_HANDLE) << name;
        fonts.push_back(Fonts().GetFont(handle));
        EXPECT_NE(fonts.back()->GetTexture(), INVALID_RESOURCE_HANDLE) << name;
    }
    for (const BitmapFont* font : fonts)
    {
        EXPECT_EQ(font->NumGlyphs(), fonts[0]->NumGlyphs());
        EXPECT_EQ(font->GetLineHeight(), 20);
        EXPECT_EQ(font->GetBase(), 16);
        // 32 is the space, which the script does not list among its blocks but which the table
        // must still contain.
        for (uint32_t code : {32u, 63u, 65u, 66u})
        {
            ASSERT_NE(font->FindGlyph(code), nullptr) << code;
            EXPECT_EQ(font->FindGlyph(code)->x, fonts[0]->FindGlyph(code)->x) << code;
            EXPECT_EQ(font->FindGlyph(code)->xadvance, 10) << code;
        }
        // The pair is ordered: A followed by B moves B by -3, as given in the script.
        float amount = 0;
        EXPECT_TRUE(font->FindKerning(65, 66, amount));
        EXPECT_EQ(amount, -3);
    }
    EXPECT_EQ(Fonts().Load("fonts/nofnt.zip"), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Logged("Font fonts/nofnt.zip missing xml file"));
    // A package whose table fails gives the texture it made back.
    EXPECT_EQ(Fonts().Load("fonts/badfnt.zip"), INVALID_RESOURCE_HANDLE);
    // The texture of a font goes under the package's name rather than the entry name font.tex,
    // which is the same in each package here.
    EXPECT_EQ(Textures().Find("fonts/badfnt.zip"), INVALID_RESOURCE_HANDLE);
    for (const char* name : {"fonts/python.zip", "fonts/stored.zip", "fonts/deflated.zip"})
        Fonts().Unload(Fonts().Find(name));
}

// Once the loader has let go, the alias holds the one remaining reference. Registering it again
// must take the new reference before it releases the old, because the other order would bring the
// count to zero and destroy the font in between.
TEST_F(UIRenderTest, RegisteringAnAliasAgainKeepsTheFontItHeldTheLastReferenceOf)
{
    MakeBlockFont("fonts/blocks.zip");
    const ResourceHandle loaded = Fonts().Load("fonts/blocks.zip");
    const HashedString alias("title");
    EXPECT_EQ(Fonts().RegisterFont("fonts/blocks.zip", alias), loaded);
    // The prefab unloads: the alias holds the font's last reference.
    Fonts().Unload(loaded);
    EXPECT_TRUE(Fonts().IsValid(loaded));
    EXPECT_EQ(Fonts().RegisterFont("fonts/blocks.zip", alias), loaded);
    // The second registration replaced the first, so the count is still one and a single
    // UnregisterFont below frees the font.
    EXPECT_TRUE(Fonts().IsValid(Fonts().GetFontHandle(alias)));
    // An alias of a font that is not loaded names nothing, and drawing with it draws nothing.
    EXPECT_EQ(Fonts().RegisterFont("fonts/other.zip", HashedString("other")), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Fonts().GetFontHandle(HashedString("other")), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Fonts().GetFontHandle(HashedString("never")), INVALID_RESOURCE_HANDLE);
    Fonts().UnregisterFont(alias);
    EXPECT_FALSE(Fonts().IsValid(loaded)) << "the alias's reference was the last";
    // The font held the last reference to its texture, so the texture leaves with it.
    EXPECT_EQ(Textures().Find("fonts/blocks.zip"), INVALID_RESOURCE_HANDLE);
}
} // namespace
