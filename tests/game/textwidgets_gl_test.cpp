// The text widgets driven by scripts in a game on the GL renderer: glyphs of
// the sample font (rendered from Debian's DejaVu Sans by tools/fontgen.py)
// read back in the colour scripts give, font aliases registered through
// FontManager, and a text field under a fake input handler: password
// masking, the key table with and without Ctrl, the cursor's blink over
// ticks, picking over the text's region, over-long texts and unknown keys.
// The clipboard paste runs on a private Xvfb with the clipboard seeded by
// xclip.

#include "support/glgametest.h"
#include "support/xvfb.h"

#include "game/components/ui/texteditwidget.h"
#include "game/components/ui/textwidget.h"
#include "game/wildlornsim.h"
#include "inputlib/inputhandler.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/text/textnode.h"
#include "renderlib/x11/x11window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace
{
// Keys are down when a test says so; nothing else is pressed.
class FakeInputHandler : public IInputHandler
{
public:
    void ClearState() override { mDown.clear(); }
    void Update() override {}
    Vector2 GetMousePosition() const override { return Vector2(0.0f, 0.0f); }
    float GetAnalogControlValue(int) const override { return 0.0f; }
    bool IsControlPressed(int) const override { return false; }
    bool IsKeyDown(int key) const override { return mDown.count(key) != 0; }
    bool IsMouseButtonDown(int) const override { return false; }
    bool WasMouseButtonPressed(int) const override { return false; }

    std::set<int> mDown;
};

// The product simulation answering the fake handler.
class FakeInputSim : public WildlornSim
{
public:
    FakeInputSim(cGame& game, IInputHandler& input) : WildlornSim(game), mInput(input) {}
    IInputHandler& GetInputHandler() override { return mInput; }

private:
    IInputHandler& mInput;
};

class FakeInputGame : public cWildlornGame
{
public:
    FakeInputGame(const EngineServices& services, IInputHandler& input) : cWildlornGame(services), mInput(input) {}

protected:
    Sim* CreateSimulation() override { return new FakeInputSim(*this, mInput); }

private:
    IInputHandler& mInput;
};

const char* const kScene = R"(
function Start()
    TheSim:RegisterPrefab('ui', {
        {type = 'FONT', file = 'fonts/sans.zip'},
        {type = 'FONT', file = 'fonts/blocks.zip'},
    }, {})
    TheSim:LoadPrefabs({'ui'})
    fonts = TheSim:CreateEntity():AddFontManager()
    fonts:RegisterFont('fonts/sans.zip', 'sans')
end
function Update(dt) end
)";

constexpr int kCtrl = 401;

class TextWidgetsTest : public GLGameTest
{
protected:
    // The scene and its fonts; each kind of window starts the game itself.
    void SetUp() override
    {
        GLGameTest::SetUp();
        mData.Write("scripts/main.lua", kScene);
        // The sample font and cursor texture the build made.
        CopyBuildData("fonts/sans.zip");
        CopyBuildData("images/square.tex");
        ASSERT_EQ(RunTools("fontgen", "fnt, tex = fontgen.blocks([(65, (255, 255, 255, 255))])\n"
                                      "open('fonts/blocks.zip', 'wb').write(fontgen.package_bytes("
                                      "[('font.fnt', fnt), ('font.tex', tex)]))\n"),
                  0);
    }
    std::unique_ptr<cWildlornGame> MakeGame() override
    {
        return std::make_unique<FakeInputGame>(mServices.Get(), mInput);
    }
    FontManager& Fonts() { return *mRender->GetGameRenderer()->GetFontManager(); }
    TextNode* NodeOf(const char* global)
    {
        Entity* entity = EntityOfGlobal(global);
        TextWidget* widget = entity ? entity->GetComponent<TextWidget>() : nullptr;
        return widget ? widget->GetNode() : nullptr;
    }
    // One simulation tick.
    void Tick()
    {
        const uint32_t before = mGame->GetSimulation()->GetSimTime().GetTicks();
        for (int i = 0; i < 4 && mGame->GetSimulation()->GetSimTime().GetTicks() == before; ++i)
            ASSERT_TRUE(mGame->Update(Sim::kTickLength));
        ASSERT_EQ(mGame->GetSimulation()->GetSimTime().GetTicks(), before + 1);
    }
    // The back buffer's row of pixels (RGBA bytes), read as the frame ends.
    std::vector<uint8_t> ReadRow(int y)
    {
        std::vector<uint8_t> seen(static_cast<size_t>(mRender->GetGameRenderer()->GetBackBufferWidth()) * 4);
        RenderReading(
            [&] { gl.ReadPixels(0, y, static_cast<int>(seen.size() / 4), 1, GL_RGBA, GL_UNSIGNED_BYTE, seen.data()); });
        return seen;
    }

    FakeInputHandler mInput;
};

class HeadlessTextWidgetsTest : public TextWidgetsTest
{
protected:
    void SetUp() override
    {
        TextWidgetsTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartOnGL());
    }
};

// The runs of pixels along a row that the glyphs cover more than half, and
// whether every lit pixel is the colour scaled by its coverage (the glyph
// texture is white, so nothing but the colour's hue may show).
struct Ink
{
    std::vector<std::pair<int, int>> runs;
    int peak = 0;
    int offHue = 0;
};

Ink InkOf(const std::vector<uint8_t>& row, const uint8_t colour[3])
{
    Ink ink;
    const int width = static_cast<int>(row.size() / 4);
    const int strongest = std::max({colour[0], colour[1], colour[2]});
    const int channel = colour[0] == strongest ? 0 : colour[1] == strongest ? 1 : 2;
    for (int x = 0; x < width; ++x)
    {
        const uint8_t* p = &row[static_cast<size_t>(x) * 4];
        if (std::max({p[0], p[1], p[2]}) < 16)
            continue;
        const float coverage = static_cast<float>(p[channel]) / static_cast<float>(strongest);
        for (int c = 0; c < 3; ++c)
            ink.offHue += std::abs(p[c] - colour[c] * coverage) > 3.0f;
        ink.peak = std::max(ink.peak, static_cast<int>(p[channel]));
        if (coverage <= 0.5f)
            continue;
        if (!ink.runs.empty() && ink.runs.back().second == x)
            ink.runs.back().second = x + 1;
        else
            ink.runs.push_back({x, x + 1});
    }
    return ink;
}

} // namespace

TEST_F(HeadlessTextWidgetsTest, GlyphsOfTheSampleFontAreDrawnInTheScriptsColourInsideTheRegion)
{
    ASSERT_EQ(Run("label = TheSim:CreateEntity()\n"
                  "label:AddUITransform():SetPosition(640, 360, 0)\n"
                  "text = label:AddTextWidget()\n"
                  "text:SetFont('sans')\n"
                  "text:SetSize(80)\n"
                  "text:SetColour(1, 0.5, 0, 1)\n"
                  "text:SetString('I I I')\n"
                  "w, h = text:GetRegionSize()"),
              "");
    TextNode* node = NodeOf("label");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mRenderParams.mColour, PackedColour(255, 127, 0, 255)) << "0.5 is truncated to 127";
    const double w = std::stod(String("w")), h = std::stod(String("h"));
    ASSERT_GT(w, 40.0);
    ASSERT_GT(h, 40.0);
    const uint8_t orange[3] = {255, 127, 0};
    const Ink ink = InkOf(ReadRow(360), orange);
    // Three stems, each a few pixels wide, inside the region centred on 640,
    // in the colour alone.
    ASSERT_EQ(ink.runs.size(), 3u);
    for (const auto& run : ink.runs)
    {
        EXPECT_GE(run.first, 640 - w / 2) << run.first;
        EXPECT_LE(run.second, 640 + w / 2) << run.second;
        EXPECT_GE(run.second - run.first, 3) << run.first;
        EXPECT_LE(run.second - run.first, 16) << run.first;
    }
    EXPECT_GE(ink.peak, 240);
    EXPECT_EQ(ink.offHue, 0);
    // Above and below the line nothing is drawn.
    EXPECT_TRUE(InkOf(ReadRow(360 + static_cast<int>(h)), orange).runs.empty());

    // A new colour alone is seen at the next frame; an empty text draws nothing.
    ASSERT_EQ(Run("text:SetColour(0, 1, 1, 1)"), "");
    const uint8_t cyan[3] = {0, 255, 255};
    const Ink recoloured = InkOf(ReadRow(360), cyan);
    EXPECT_EQ(recoloured.runs.size(), 3u);
    EXPECT_EQ(recoloured.offHue, 0);
    ASSERT_EQ(Run("text:SetString('I')"), "");
    EXPECT_EQ(InkOf(ReadRow(360), cyan).runs.size(), 1u);
    ASSERT_EQ(Run("text:SetString('')"), "");
    EXPECT_EQ(InkOf(ReadRow(360), cyan).peak, 0);
}

TEST_F(HeadlessTextWidgetsTest, AnAliasRegisteredTwiceNamesTheSecondFontAndAnUnknownAliasIsRefused)
{
    ASSERT_EQ(Run("fonts:RegisterFont('fonts/blocks.zip', 'title')\n"
                  "fonts:RegisterFont('fonts/sans.zip', 'title')\n"
                  "label = TheSim:CreateEntity() label:AddUITransform()\n"
                  "text = label:AddTextWidget() text:SetFont('title')"),
              "");
    TextNode* node = NodeOf("label");
    ASSERT_NE(node, nullptr);
    const ResourceHandle sans = Fonts().Find("fonts/sans.zip");
    ASSERT_NE(sans, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(node->mRenderParams.mFont, sans);
    // Names that are not registered, or register the invalid handle, are refused.
    ASSERT_EQ(Run("fonts:RegisterFont('fonts/none.zip', 'missing')"), "");
    for (const char* alias : {"nothing", "missing", ""})
    {
        EXPECT_EQ(Run(std::string("text:SetFont('") + alias + "')"), "") << alias;
        EXPECT_EQ(LogCount(std::string("TextWidget:SetFont: no font is registered as '") + alias + "'"), 1u) << alias;
        EXPECT_EQ(node->mRenderParams.mFont, sans) << "the font is kept";
    }
    EXPECT_NE(Run("text:SetFont()").find("string expected, got no value"), std::string::npos);
}

TEST_F(HeadlessTextWidgetsTest, PasswordFieldsShowOneXPerByteAndKeepTheText)
{
    ASSERT_EQ(Run("field = TheSim:CreateEntity() field:AddUITransform()\n"
                  "text = field:AddTextWidget() text:SetFont('sans')\n"
                  "edit = field:AddTextEditWidget()\n"
                  "edit:SetPassword(true) edit:OnTextInput('abc')"),
              "");
    TextNode* node = NodeOf("field");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetString(), "XXX");
    EXPECT_EQ(String("edit:GetString()"), "abc");
    EXPECT_EQ(String("text:GetString()"), "XXX");
    ASSERT_EQ(Run("edit:OnTextInput('\\195\\169')"), ""); // two bytes of one UTF-8 character
    EXPECT_EQ(node->GetString(), "XXXXX");
    ASSERT_EQ(Run("edit:SetPassword(false)"), "");
    EXPECT_EQ(node->GetString(), "abc\xc3\xa9");
}

TEST_F(HeadlessTextWidgetsTest, TheKeyTableActsWithAndWithoutCtrl)
{
    ASSERT_EQ(Run("field = TheSim:CreateEntity() field:AddUITransform()\n"
                  "text = field:AddTextWidget() text:SetString('name') text:SetFont('sans')\n"
                  "edit = field:AddTextEditWidget()"),
              "");
    TextNode* node = NodeOf("field");
    ASSERT_NE(node, nullptr);
    // A field added under a text widget starts from its text, the cursor after it.
    EXPECT_EQ(String("edit:GetString()"), "name");
    Entity* field = EntityOfGlobal("field");
    TextEditWidget* edit = field->GetComponent<TextEditWidget>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetCursor(), 4u);

    struct Case
    {
        bool home; // the cursor at the start first
        bool ctrl;
        const char* key;
        const char* text;
        uint32_t cursor;
    } cases[] = {
        {false, false, "276", "ab cd", 4},   {false, true, "276", "ab cd", 3},  {true, false, "275", "ab cd", 1},
        {true, true, "275", "ab cd", 3},     {false, false, "278", "ab cd", 0}, {true, false, "279", "ab cd", 5},
        {false, false, "8", "ab c", 4},      {true, false, "127", "b cd", 0},   {false, false, "117", "ab cd", 5},
        {false, true, "117", "", 0},         {false, true, "118", "ab cd", 5},  {false, false, "118", "ab cd", 5},
        {false, true, "0", "ab cd", 5},      {false, false, "-3", "ab cd", 5},  {false, false, "1e12", "ab cd", 5},
        {false, false, "0/0", "ab cd", 5},   {false, true, "401", "ab cd", 5},  {false, false, "97", "ab cd", 5},
        {false, false, "275.5", "ab cd", 5},
    };
    for (const Case& c : cases)
    {
        mInput.mDown.clear();
        ASSERT_EQ(Run("edit:SetString('ab cd')"), "");
        if (c.home)
        {
            ASSERT_EQ(Run("edit:OnKeyDown(278)"), "");
        }
        if (c.ctrl)
            mInput.mDown.insert(kCtrl);
        const std::string key = std::string(c.key) + (c.ctrl ? " with Ctrl" : "");
        ASSERT_EQ(Run(std::string("edit:OnKeyDown(") + c.key + ") edit:OnKeyUp(" + c.key + ")"), "") << key;
        EXPECT_EQ(String("edit:GetString()"), c.text) << key;
        EXPECT_EQ(edit->GetCursor(), c.cursor) << key;
        EXPECT_EQ(node->GetString(), c.text) << key;
        EXPECT_EQ(node->GetEditCursorPosition(), c.cursor) << key;
    }
    EXPECT_NE(Run("edit:OnKeyDown('x')").find("number expected, got string"), std::string::npos);
}

TEST_F(HeadlessTextWidgetsTest, TheCursorBlinksInHalfSecondsAndShowsAgainAfterAnEdit)
{
    ASSERT_EQ(Run("field = TheSim:CreateEntity() field:AddUITransform()\n"
                  "text = field:AddTextWidget() text:SetFont('sans') text:ShowEditCursor(true)\n"
                  "edit = field:AddTextEditWidget() edit:OnTextInput('a')"),
              "");
    TextNode* node = NodeOf("field");
    ASSERT_NE(node, nullptr);
    // Ticks of 1/30 s: shown through the first half second, hidden in the
    // second, shown in the third (the ticks at the edges are not asked).
    for (int tick = 1; tick <= 44; ++tick)
    {
        ASSERT_NO_FATAL_FAILURE(Tick());
        if (tick % 15 == 0)
            continue;
        EXPECT_EQ(node->IsEditCursorBlinkVisible(), (tick / 15) % 2 == 0) << "tick " << tick;
    }
    for (int tick = 0; tick < 3; ++tick)
        ASSERT_NO_FATAL_FAILURE(Tick());
    ASSERT_FALSE(node->IsEditCursorBlinkVisible());
    ASSERT_EQ(Run("edit:OnKeyDown(276)"), "");
    EXPECT_TRUE(node->IsEditCursorBlinkVisible()) << "an edit shows the cursor at once";
    ASSERT_NO_FATAL_FAILURE(Tick());
    EXPECT_TRUE(node->IsEditCursorBlinkVisible());
}

TEST_F(HeadlessTextWidgetsTest, AFieldIsPickedOverItsTextsRegionCentredOnItsOrigin)
{
    ASSERT_EQ(Run("field = TheSim:CreateEntity() field:AddUITransform():SetPosition(400, 300, 0)\n"
                  "text = field:AddTextWidget() text:SetFont('sans') text:SetRegionSize(200, 40)\n"
                  "edit = field:AddTextEditWidget() edit:SetString('pick me')"),
              "");
    Entity* field = EntityOfGlobal("field");
    // The frame places the node where its transform puts it.
    mGame->Render(0, true);
    ExpectPicks(*field, {{400.0f, 300.0f, 0, true},
                         {499.9f, 319.9f, 0, true},
                         {300.1f, 280.1f, 0, true},
                         {500.0f, 300.0f, 0, false},
                         {300.0f, 300.0f, 0, false},
                         {400.0f, 320.0f, 0, false},
                         {400.0f, 280.0f, 0, false},
                         {400.0f, 300.0f, 1, false}});
    ExpectBounds(*field, -100.0f, 100.0f, -20.0f, 20.0f);
}

TEST_F(HeadlessTextWidgetsTest, LongTextsAreCutWithALogLineAndAFieldFindsItsTextWidgetWhereItIsUsed)
{
    // A field with no text widget keeps its text and picks nothing.
    ASSERT_EQ(Run("field = TheSim:CreateEntity() field:AddUITransform()\n"
                  "edit = field:AddTextEditWidget() edit:OnTextInput('ab')"),
              "");
    EXPECT_EQ(String("edit:GetString()"), "ab");
    Vector3 at{0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(EntityOfGlobal("field")->HitTest(0, 0.0f, 0.0f, at));
    ASSERT_NO_FATAL_FAILURE(Tick());
    // A text widget added later is found and shows the field from the next edit.
    ASSERT_EQ(Run("text = field:AddTextWidget() text:SetFont('sans') edit:OnKeyDown(279)"), "");
    EXPECT_EQ(String("text:GetString()"), "ab");

    ASSERT_EQ(Run("edit:SetString(string.rep('a', 1500))"), "");
    EXPECT_EQ(String("#edit:GetString()"), "999");
    EXPECT_EQ(LogCount("TextEditWidget:SetString: the field keeps the first 999 of 1500 characters"), 1u);
    ASSERT_EQ(Run("edit:OnTextInput('bc')"), "");
    EXPECT_EQ(LogCount("TextEditWidget:OnTextInput: the field is full (999 characters)"), 1u);
    // A huge text with NUL bytes fills the field and goes no further.
    ASSERT_EQ(Run("edit:SetString('') edit:OnTextInput(string.rep('x\\0', 1000000))"), "");
    EXPECT_EQ(String("edit:GetString()"), std::string(999, 'x'));
    EXPECT_EQ(String("text:GetString()"), std::string(999, 'x'));
    // A huge text of two-byte characters is cut at a whole character; what is
    // not UTF-8 never gets in.
    ASSERT_EQ(Run("edit:SetString('') edit:OnTextInput(string.rep('\\195\\182', 3000))"), "");
    EXPECT_EQ(String("#edit:GetString()"), "998");
    ASSERT_EQ(Run("edit:SetString('') edit:OnTextInput('a\\255b\\195\\40c\\195')"), "");
    EXPECT_EQ(String("edit:GetString()"), "ab(c");

    // Once the entity is gone the field's object is stale and does nothing.
    ASSERT_EQ(Run("field:Retire()"), "");
    ASSERT_NO_FATAL_FAILURE(Tick());
    EXPECT_EQ(Run("edit:OnTextInput('z') edit:OnKeyDown(8) assert(edit:GetString() == nil)"), "");
    EXPECT_GE(LogCount("Stale Component Reference"), 3u);
}

namespace
{
class X11TextWidgetsTest : public TextWidgetsTest
{
protected:
    void SetUp() override
    {
        TextWidgetsTest::SetUp();
        ASSERT_FALSE(mServer.Display().empty()) << "Xvfb did not start";
        std::unique_ptr<PlatformWindow> window = OpenX11Window(mServer.Display().c_str());
        ASSERT_NE(window, nullptr);
        ASSERT_NO_FATAL_FAILURE(StartOnGL(std::move(window)));
    }
    // Puts the bytes (printf's escapes allowed) on the clipboard and waits
    // until xclip serves them.
    void SeedClipboard(const std::string& printfText, size_t length)
    {
        mServer.Run("printf '" + printfText + "' | xclip -selection clipboard -i >/dev/null 2>&1");
        for (int i = 0; i < 500; ++i)
        {
            if (mServer.Run("xclip -selection clipboard -o 2>/dev/null | wc -c") == std::to_string(length) + "\n")
                return;
            usleep(10000);
        }
        FAIL() << "xclip did not take the clipboard";
    }

    Xvfb mServer;
};
} // namespace

TEST_F(X11TextWidgetsTest, CtrlVPastesTheClipboardOnlyWhenAllowed)
{
    ASSERT_EQ(Run("field = TheSim:CreateEntity() field:AddUITransform()\n"
                  "text = field:AddTextWidget() text:SetFont('sans')\n"
                  "edit = field:AddTextEditWidget() edit:SetString('camp ')"),
              "");
    ASSERT_NO_FATAL_FAILURE(SeedClipboard("Hollow Oak", 10));
    mInput.mDown.insert(kCtrl);
    ASSERT_EQ(Run("edit:OnKeyDown(118)"), "");
    EXPECT_EQ(String("edit:GetString()"), "camp ") << "paste is not allowed yet";
    ASSERT_EQ(Run("edit:SetAllowClipboardPaste(true)"), "");
    mInput.mDown.clear();
    ASSERT_EQ(Run("edit:OnKeyDown(118)"), "");
    EXPECT_EQ(String("edit:GetString()"), "camp ") << "v without Ctrl pastes nothing";
    mInput.mDown.insert(kCtrl);
    ASSERT_EQ(Run("edit:OnKeyDown(118)"), "");
    EXPECT_EQ(String("edit:GetString()"), "camp Hollow Oak");
    EXPECT_EQ(String("text:GetString()"), "camp Hollow Oak");

    // Binary bytes paste without their NULs, control characters and what
    // is not UTF-8; a huge clipboard fills the field.
    ASSERT_NO_FATAL_FAILURE(SeedClipboard("a\\000b\\001\\377", 5));
    ASSERT_EQ(Run("edit:SetString('') edit:OnKeyDown(118)"), "");
    EXPECT_EQ(String("edit:GetString()"), "ab");
    ASSERT_NO_FATAL_FAILURE(SeedClipboard("%0300000d", 300000));
    ASSERT_EQ(Run("edit:SetString('') edit:OnKeyDown(118)"), "");
    EXPECT_EQ(String("edit:GetString()"), std::string(999, '0'));
    EXPECT_EQ(LogCount("the rest of the 300000 pasted bytes is dropped"), 1u);
}
