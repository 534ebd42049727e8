// Text nodes on Mesa with a synthetic monospaced font (solid blocks 8
// texels wide with an advance of 8, line height 20, drawn at size 20 so a
// character is 8 units wide): the visible run of edit fields, the script
// anchors, world labels placed by the world camera, lazy layout, and the
// cursor texture and font the node holds.
#include "gamerendertest.h"

#include "glrecorder.h"

#include "renderlib/text/textnode.h"

#include <memory>

namespace
{
using rendertest::Rgba;

class TextNodeTest : public GameRenderTest
{
protected:
    void SetUp() override
    {
        GameRenderTest::SetUp();
        mFont = MakeBlockFont("fonts/mono.zip", {"mono"}, 8);
    }
    void TearDown() override
    {
        mNodes.clear();
        if (mGame)
        {
            Fonts().UnregisterFont(HashedString("mono"));
            Fonts().Unload(mFont);
        }
        GameRenderTest::TearDown();
    }
    TextNode& Node()
    {
        mNodes.push_back(std::make_unique<TextNode>(mGame, HashedString("text")));
        TextNode& node = *mNodes.back();
        node.SetFont(HashedString("mono"));
        node.mRenderParams.mSize = 20;
        return node;
    }
    // Draws the node on the interface layer with the world matrix.
    void Draw(TextNode& node, const Matrix4& world = Matrix4::sIdentity)
    {
        Begin();
        mGame->PushRenderLayer(RENDER_LAYER_UI);
        node.Render(mGame, world, RenderView());
        mGame->GetUIRenderer()->GetQuadBatch()->Flush();
        mGame->PopRenderLayer();
        mGame->EndFrame();
    }

    ResourceHandle mFont = INVALID_RESOURCE_HANDLE;
    std::vector<std::unique_ptr<TextNode>> mNodes;
};

TEST_F(TextNodeTest, AnEditFieldShowsTheLongestRunThatFitsAndKeepsTheCursorInIt)
{
    const std::string eighteen(18, 'A');
    struct Case
    {
        const char* mName;
        float mWidth;
        std::string mText;
        int32_t mCursor; // -1: at the end
        uint32_t mFirst, mLength;
        int32_t mEarlierCursor = -1; // where the cursor stood at a draw before, if anywhere
    } cases[] = {
        {"the cursor at the end: the last 12 fit, 13 do not", 100, eighteen, -1, 6, 12},
        // Halving over lengths 0 to 3 with one fitting: two would not fit.
        {"the cursor at the start: the run that fits, not one more", 10, "ABC", 0, 0, 1},
        {"the cursor inside", 20, "ABABAB", 1, 0, 2},
        {"a run exactly as wide as the field", 16, "ABAB", 0, 0, 2},
        {"everything fits", 100, "AB", -1, 0, 2},
        {"the cursor moved left inside the run: the run from the first shown", 100, std::string(60, 'A'), 10, 8, 12,
         20},
        {"words and spaces", 40, "AB AB AB AB AB AB", 0, 0, 5},
        {"a line break escape: the second line is as wide as the field", 40, "AB|NABABAB", 0, 0, 9},
    };
    for (const Case& c : cases)
    {
        TextNode& node = Node();
        node.SetRegionSize(c.mWidth, 20);
        node.ShowEditCursor(true);
        node.SetString(c.mText);
        if (c.mEarlierCursor >= 0)
        {
            node.SetEditCursorPosition(c.mEarlierCursor);
            Draw(node);
        }
        if (c.mCursor >= 0)
            node.SetEditCursorPosition(c.mCursor);
        Draw(node);
        EXPECT_EQ(node.GetFirstVisible(), c.mFirst) << c.mName;
        EXPECT_EQ(node.GetVisibleLength(), c.mLength) << c.mName;
    }
    // A cursor moved left of the first visible character pulls the run with it.
    TextNode& first = *mNodes.front();
    first.SetEditCursorPosition(2);
    Draw(first);
    EXPECT_EQ(first.GetFirstVisible(), 2u);
    EXPECT_EQ(first.GetVisibleLength(), 12u);
}

TEST_F(TextNodeTest, ScriptAnchorsAreMappedToTheNodesAnchors)
{
    TextNode& node = Node();
    const int32_t script[] = {0, 1, 2, 5, -1};
    const uint32_t inside[] = {2, 0, 1, 0, 0};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(node.SetHAnchor(script[i]), inside[i]) << script[i];
        EXPECT_EQ(node.mRenderParams.mHAlign, inside[i]);
        EXPECT_EQ(node.SetVAnchor(script[i]), inside[i]) << script[i];
        EXPECT_EQ(node.mRenderParams.mVAlign, inside[i]);
    }
}

TEST_F(TextNodeTest, TheSameTextDoesNotLayOutAgainButMovesTheCursorToTheEnd)
{
    TextNode& node = Node();
    node.SetString("AB");
    EXPECT_TRUE(node.IsLayoutDirty());
    Draw(node);
    EXPECT_FALSE(node.IsLayoutDirty());
    node.SetString("AB");
    EXPECT_FALSE(node.IsLayoutDirty());
    EXPECT_EQ(node.GetEditCursorPosition(), 2u);
    node.SetHorizontalSqueeze(2);
    EXPECT_FALSE(node.IsLayoutDirty()) << "the squeeze waits for the next change";
    node.SetString("ABA");
    EXPECT_TRUE(node.IsLayoutDirty());
    float w = 0, h = 0;
    node.GetRegionSize(w, h);
    EXPECT_FLOAT_EQ(w, 48) << "three characters squeezed by 2";
}

TEST_F(TextNodeTest, AWorldLabelIsDrawnWhereTheWorldCameraSeesItScaledWithTheScreen)
{
    TextNode& label = Node();
    label.mLabel = true;
    label.SetString("A");
    // The world camera: NDC = (world - (3, 2)) / 10.
    auto camera = [this] {
        Matrix4 view, projection;
        Matrix4::Translation(&view, -3, -2, 0);
        Matrix4::Scale(&projection, 0.1f, 0.1f, 0.1f);
        mGame->PushRenderLayer(RENDER_LAYER_DEFAULT);
        mGame->SetLayerMatrix(0, view);
        mGame->SetLayerMatrix(1, projection);
        mGame->PopRenderLayer();
    };
    Matrix4 at;
    Matrix4::Translation(&at, 3, 2, 0);
    // On a 1920 x 1080 screen the label at the centre is at (960, 540), scaled by 1.5.
    mGame->SetBackBufferSize(1920, 1080);
    ASSERT_TRUE(mGame->BeginFrame(1920, 1080));
    camera();
    mGame->PushRenderLayer(RENDER_LAYER_UI);
    label.Render(mGame, at, RenderView());
    mGame->PopRenderLayer();
    mGame->EndFrame();
    mGame->SetBackBufferSize(HeadlessGL::kWidth, HeadlessGL::kHeight);
    float w = 0, h = 0;
    label.GetRegionSize(w, h);
    EXPECT_FLOAT_EQ(w, 8);
    const Matrix4& M = label.GetDrawMatrix();
    EXPECT_FLOAT_EQ(M.m[0], 1.5f);
    EXPECT_FLOAT_EQ(M.m[5], 1.5f);
    EXPECT_FLOAT_EQ(M.m[3], 960 - 1.5f * w / 2);
    EXPECT_FLOAT_EQ(M.m[7], 540 - 1.5f * h / 2);

    // On the 64 x 64 screen (scale 0.05) a size of 400 makes the glyph 8 x 16
    // pixels; the label at world (8, 2) is seen at x 48.
    label.mRenderParams.mSize = 400;
    label.SetString("B");
    Matrix4::Translation(&at, 8, 2, 0);
    Begin();
    camera();
    mGame->PushRenderLayer(RENDER_LAYER_UI);
    label.Render(mGame, at, RenderView());
    mGame->PopRenderLayer();
    mGame->EndFrame();
    const std::string green = rendertest::Hex(Rgba(0, 255, 0, 255)), black = rendertest::Hex(Rgba(0, 0, 0, 255));
    const struct
    {
        int x, y;
        const std::string& colour;
    } probes[] = {{48, 32, green}, {45, 32, green}, {50, 32, green}, {42, 32, black}, {53, 32, black}, {32, 32, black}};
    for (const auto& p : probes)
        EXPECT_EQ(PixelHex(p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST_F(TextNodeTest, ANodeWithoutAFontDrawsNothingAndANodeKeepsItsFontAlive)
{
    auto blank = std::make_unique<TextNode>(mGame, HashedString("blank"));
    blank->SetFont(HashedString("no such font"));
    EXPECT_EQ(blank->mRenderParams.mFont, INVALID_RESOURCE_HANDLE);
    char line[64];
    snprintf(line, sizeof(line), "TextNode: no font is registered as 0x%x", StringHash("no such font"));
    EXPECT_TRUE(Logged(line));
    blank->SetString("AB");
    GLRecorder recorder;
    Draw(*blank);
    EXPECT_EQ(recorder.Count("glDrawArrays"), 0u);

    TextNode& node = Node();
    node.SetString("A");
    // The prefab that loaded the font goes away while the node shows it.
    Fonts().UnregisterFont(HashedString("mono"));
    Fonts().Unload(mFont);
    EXPECT_NE(Fonts().GetFont(node.mRenderParams.mFont), nullptr);
    Matrix4 at;
    Matrix4::Translation(&at, 32, 32, 0);
    Draw(node, at);
    EXPECT_EQ(PixelHex(30, 32), rendertest::Hex(Rgba(255, 0, 0, 255))) << "centred on the origin's screen point";
    mNodes.clear();
    EXPECT_EQ(Fonts().GetFont(mFont), nullptr) << "the last reference went with the node";
    Fonts().RegisterFont("fonts/mono.zip", HashedString("mono"));
    mFont = Fonts().Load("fonts/mono.zip");
}

// The debug renderer finds no cursor texture at start-up here.
class TextNodeWithoutDebugTexturesTest : public TextNodeTest
{
protected:
    bool WithDebugTextures() const override { return false; }
};

TEST_F(TextNodeWithoutDebugTexturesTest, TheFirstNodeLoadsTheCursorTextureAndTheCursorShows)
{
    EXPECT_EQ(mGame->GetTextureManager()->Find("images/square.tex"), INVALID_RESOURCE_HANDLE);
    MakeDebugTextures();
    TextNode& field = Node();
    ASSERT_NE(field.GetCursorTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Node().GetCursorTexture(), field.GetCursorTexture()) << "later nodes share it";
    // An empty field with the cursor shown still draws the cursor, 2 x 20 at
    // the start of the empty line.
    field.ShowEditCursor(true);
    Matrix4 at;
    Matrix4::Translation(&at, 32, 32, 0);
    Draw(field, at);
    int white = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            white += Pixel(x, y) == Rgba(255, 255, 255, 255);
    EXPECT_GT(white, 0) << "no cursor";
    EXPECT_LE(white, 2 * 21);
    // In the hidden blink phase nothing is drawn.
    field.SetEditCursorBlink(false);
    Draw(field, at);
    EXPECT_NE(Pixel(32, 32), Rgba(255, 255, 255, 255));
}
} // namespace
