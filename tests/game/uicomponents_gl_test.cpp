// The user-interface components driven by scripts in a game on the GL
// renderer over the headless window: every PostProcessor method read back on
// the renderer's one post processor, a frame graded by a colour cube,
// FontManager aliases on the renderer's font manager, and an image widget
// drawn where its anchors put it while it is picked about its origin.

#include "support/glgametest.h"

#include "game/components/ui/imagewidget.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/scene/imagenode.h"
#include "renderlib/passes/postprocessor.h"
#include "renderlib/rendermanagers.h"
#include "simlib/sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{
// The components find textures, atlases and fonts by the name of something already loaded, and
// refuse or warn otherwise. Loading them all in Start lets each test use them from its first
// script call.
const char* const kScene = R"(
function Start()
    TheSim:RegisterPrefab('ui', {
        {type = 'IMAGE', file = 'images/red.tex'},
        {type = 'IMAGE', file = 'images/blue.tex'},
        {type = 'ATLAS', file = 'images/panel.xml'},
        {type = 'FONT', file = 'fonts/first.zip'},
        {type = 'FONT', file = 'fonts/second.zip'},
    }, {})
    TheSim:LoadPrefabs({'ui'})
end
function Update(dt) end
)";

class UIComponentsTest : public GLGameTest
{
protected:
    // The order matters: the script and the assets have to be in the data folder before StartOnGL,
    // since the script's Start loads them. The tools open their output files by path and do not
    // make folders, so fonts and images are created first.
    void SetUp() override
    {
        GLGameTest::SetUp();
        mData.Write("scripts/main.lua", kScene);
        std::filesystem::create_directories(mData.Folder() / "fonts");
        // The cube textures written next are 1024 x 32 because a cube of 32 steps per channel is
        // laid out flat as 32 slices of 32 x 32 side by side: 32 * 32 = 1024.
        std::filesystem::create_directories(mData.Folder() / "images");
        // Two cube-sized textures: a cube of one colour grades every pixel to it.
        ASSERT_EQ(RunTools("vtex, fontgen, atlasgen",
                           "open('images/red.tex', 'wb').write(vtex.solid('rgba', 1024, 32, (255, 0, 0, 255)))\n"
                           "open('images/blue.tex', 'wb').write(vtex.solid('rgba', 1024, 32, (0, 0, 255, 255)))\n"
                           "open('images/panel.tex', 'wb').write(vtex.solid('rgba', 100, 50, (255, 255, 255, 255)))\n"
                           "open('images/panel.xml', 'wb').write(atlasgen.atlas_xml('panel.tex', "
                           "[('panel', 0, 0, 1, 1)]))\n"
                           "for name in ('first', 'second'):\n"
                           "    fnt, tex = fontgen.blocks([(65, (255, 255, 255, 255))])\n"
                           "    open('fonts/' + name + '.zip', 'wb').write(fontgen.package_bytes("
                           "[('font.fnt', fnt), ('font.tex', tex)]))\n"),
                  0);
        // A fatal failure inside a helper only leaves the helper. This check ends the set-up as
        // well, so nothing more is done with a game that did not start.
        ASSERT_NO_FATAL_FAILURE(StartOnGL());
    }
    PostProcessor& Post() { return *mRender->GetPostProcessor(); }
    ResourceHandle Texture(const char* name) { return mRender->GetGameRenderer()->GetTextureManager()->Find(name); }
    FontManager& Fonts() { return *mRender->GetGameRenderer()->GetFontManager(); }
    // The back buffer's pixels at the points, read as the frame ends.
    std::vector<uint32_t> ReadFrame(const std::vector<std::pair<int, int>>& points)
    {
        std::vector<uint32_t> seen;
        // The callback reads while the frame's picture is still in the back buffer. It fills the
        // local list by reference, which works because RenderReading has run it by the time the
        // list is returned.
        RenderReading([&] {
            for (const auto& p : points)
                seen.push_back(HeadlessGL::ReadPixel(p.first, p.second));
        });
        return seen;
    }
};

} // namespace

TEST_F(UIComponentsTest, EveryPostProcessorMethodWritesTheRenderersPostProcessor)
{
    ASSERT_EQ(Run("pp = TheSim:CreateEntity():AddPostProcessor()"), "");
    // A second entity's component writes the same post processor.
    ASSERT_EQ(Run("pp2 = TheSim:CreateEntity():AddPostProcessor()"), "");
    // The values in this test are sums of powers of two, such as 0.25 and 0.75, which a float
    // holds exactly. That is why the results can be compared with EXPECT_EQ rather than within a
    // tolerance.
    ASSERT_EQ(Run("pp:SetEffectTime(2.5)"), "");
    EXPECT_EQ(Post().GetEffectTime(), 2.5f);
    ASSERT_EQ(Run("pp:SetColourModifier(0.25)"), "");
    EXPECT_EQ(Post().GetColourModifier(), 0.25f);
    ASSERT_EQ(Run("pp:SetDistortionFactor(0.75)"), "");
    EXPECT_EQ(Post().GetDistortionFactor(), 0.75f);
    ASSERT_EQ(Run("pp:SetDistortionRadii(0.125, 0.5)"), "");
    EXPECT_EQ(Post().GetDistortionRadii()[0], 0.125f);
    EXPECT_EQ(Post().GetDistortionRadii()[1], 0.5f);
    ASSERT_EQ(Run("pp:SetBlurParams(4, 8)"), "");
    EXPECT_EQ(Post().GetBlurParams()[0], 4.0f);
    EXPECT_EQ(Post().GetBlurParams()[1], 8.0f);
    // This goes through the second component, and the next write through the first. Both are read
    // from the same object, so neither component keeps settings of its own that could win later.
    ASSERT_EQ(Run("pp2:SetBlurCenter(0.25, 0.75)"), "");
    EXPECT_EQ(Post().GetBlurCentre()[0], 0.25f);
    EXPECT_EQ(Post().GetBlurCentre()[1], 0.75f);
    ASSERT_EQ(Run("pp:SetBlurCenter(0.5, 0.125)"), "");
    EXPECT_EQ(Post().GetBlurCentre()[1], 0.125f) << "the later call wins";
    // The pair's index is one less than its place in the blend values: pair 0 is read at 1 and
    // pair 1 at 2.
    ASSERT_EQ(Run("pp:SetColourCubeLerp(0, 0.25)"), "");
    EXPECT_EQ(Post().GetCubeBlend()[1], 0.25f);
    ASSERT_EQ(Run("pp:SetColourCubeLerp(1, 0.5)"), "");
    EXPECT_EQ(Post().GetCubeBlend()[2], 0.5f);
    ASSERT_EQ(Run("pp2:SetColourCubeLerp(7, 0.75)"), "");
    EXPECT_EQ(Post().GetCubeBlend()[2], 0.75f) << "any index but 0 is pair 1";
    // The write with index 7 landed on pair 1, so pair 0 must still hold the 0.25 given earlier.
    EXPECT_EQ(Post().GetCubeBlend()[1], 0.25f);
    ASSERT_EQ(Run("pp:SetBlurEnabled(true)"), "");
    EXPECT_TRUE(Post().GetFlags() & POST_BLUR);
    ASSERT_EQ(Run("pp:SetBlurEnabled(false)"), "");
    EXPECT_FALSE(Post().GetFlags() & POST_BLUR);
    // The first name goes to slot 0 of the pair and the second to slot 1. Two different textures
    // are used so that swapped slots would show.
    ASSERT_EQ(Run("pp:SetColourCubeData(1, 'images/red.tex', 'images/blue.tex')"), "");
    EXPECT_EQ(Post().GetColourCube(1, 0), Texture("images/red.tex"));
    EXPECT_EQ(Post().GetColourCube(1, 1), Texture("images/blue.tex"));
    // Two lookups that both failed would also be equal, so this makes sure the handles compared
    // above belong to a loaded texture.
    ASSERT_NE(Texture("images/red.tex"), INVALID_RESOURCE_HANDLE);
    EXPECT_NE(Run("pp:SetEffectTime('x')").find("number expected, got string"), std::string::npos);
}

TEST_F(UIComponentsTest, ColourCubeDataRefusesOtherPairsUnknownTexturesAndGoneComponents)
{
    ASSERT_EQ(Run("e = TheSim:CreateEntity() pp = e:AddPostProcessor()"), "");
    // Both slots of pair 0 start out red, and the refused calls offer blue, so a write that
    // slipped through would change a handle the loop checks.
    ASSERT_EQ(Run("pp:SetColourCubeData(0, 'images/red.tex', 'images/red.tex')"), "");
    const ResourceHandle red = Texture("images/red.tex");
    // The last two cases have one good and one unknown name, in either order. Both names must be
    // found before a slot is written, or the pair would end up half red and half blue.
    struct Case
    {
        const char* call;
        const char* logged;
    } cases[] = {
        {"pp:SetColourCubeData(2, 'images/blue.tex', 'images/blue.tex')", "there is no colour cube pair 2"},
        {"pp:SetColourCubeData(-1, 'images/blue.tex', 'images/blue.tex')", "there is no colour cube pair -1"},
        {"pp:SetColourCubeData(0, 'images/none.tex', 'images/blue.tex')", "'images/none.tex' is not loaded"},
        {"pp:SetColourCubeData(0, 'images/blue.tex', 'images/gone.tex')", "'images/gone.tex' is not loaded"},
    };
    for (const Case& c : cases)
    {
        // A refusal goes to the log and not to the script as an error, so Run still returns an
        // empty text and the script carries on.
        EXPECT_EQ(Run(c.call), "") << c.call;
        EXPECT_EQ(LogCount(c.logged), 1u) << c.call;
        EXPECT_EQ(Post().GetColourCube(0, 0), red) << c.call;
        EXPECT_EQ(Post().GetColourCube(0, 1), red) << c.call;
    }
    // A component that is gone is not reached: the call logs the stale line.
    ASSERT_EQ(Run("e:Retire()"), "");
    // Retire takes effect with the step of the next update; before it the component would still
    // accept the call below.
    ASSERT_TRUE(mGame->Update(1.0f / 30.0f));
    EXPECT_EQ(Run("pp:SetColourCubeData(0, 'images/blue.tex', 'images/blue.tex')"), "");
    EXPECT_EQ(Post().GetColourCube(0, 0), red);
    EXPECT_GE(LogCount("Stale Component Reference"), 1u);
}

TEST_F(UIComponentsTest, AFrameIsGradedByTheColourCubeScriptsGive)
{
    // All four slots hold the blue cube, so the result does not depend on how the two pairs are
    // blended: each mixture of blue with blue is blue.
    ASSERT_EQ(Run("pp = TheSim:CreateEntity():AddPostProcessor()\n"
                  "pp:SetColourCubeData(0, 'images/blue.tex', 'images/blue.tex')\n"
                  "pp:SetColourCubeData(1, 'images/blue.tex', 'images/blue.tex')\n"
                  "pp:SetColourCubeLerp(0, 1) pp:SetColourCubeLerp(1, 0)"),
              "");
    const uint32_t seen = ReadFrame({{640, 360}})[0];
    // The pixel reads as red, green, blue and alpha from the high byte down, so 0x0000FFFF is
    // opaque blue, whatever colour the scene had there before grading.
    EXPECT_EQ(seen, 0x0000FFFFu) << std::hex << seen;
}

TEST_F(UIComponentsTest, RegisterFontNamesTheLastFontGivenAndAnUnknownFontNamesNone)
{
    ASSERT_EQ(Run("fm = TheSim:CreateEntity():AddFontManager()\n"
                  "fm:RegisterFont('fonts/first.zip', 'title')"),
              "");
    const ResourceHandle first = Fonts().Find("fonts/first.zip");
    const ResourceHandle second = Fonts().Find("fonts/second.zip");
    ASSERT_NE(first, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(second, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Fonts().GetFontHandle(HashedString("title")), first);
    // A second component registers into the same font manager.
    ASSERT_EQ(Run("fm2 = TheSim:CreateEntity():AddFontManager()\n"
                  "fm2:RegisterFont('fonts/second.zip', 'title')"),
              "");
    // The alias belongs to the renderer's font manager and not to the component that set it, so
    // the second component moves the title from the first font to the second.
    EXPECT_EQ(Fonts().GetFontHandle(HashedString("title")), second);
    ASSERT_EQ(Run("fm:RegisterFont('fonts/none.zip', 'title')"), "");
    // An unknown font clears the alias instead of leaving it on the font it had. A script that
    // gives a wrong name therefore loses the title font and does not keep the second one.
    EXPECT_EQ(Fonts().GetFontHandle(HashedString("title")), INVALID_RESOURCE_HANDLE);
    // A number is taken as a text; a missing argument is the argument error.
    EXPECT_EQ(Run("fm:RegisterFont('fonts/first.zip', 7)"), "");
    // Lua turns the number 7 into the text 7, so the alias is found under the hash of that text.
    EXPECT_EQ(Fonts().GetFontHandle(HashedString("7")), first);
    EXPECT_NE(Run("fm:RegisterFont('fonts/first.zip')").find("string expected, got no value"), std::string::npos);
}

TEST_F(UIComponentsTest, AnAnchoredImageIsDrawnBesideItsOriginAndPickedAboutIt)
{
    // Anchor 1 puts the picture to the right of its origin. The call with 7 must be ignored, which
    // the pixels show, as the picture is still drawn to the right. The size of 100 x 50 comes from
    // the atlas region, which covers the whole panel texture.
    ASSERT_EQ(Run("panel = TheSim:CreateEntity()\n"
                  "panel:AddUITransform():SetPosition(400, 300, 0)\n"
                  "image = panel:AddImageWidget()\n"
                  "image:SetTexture('images/panel.xml', 'panel')\n"
                  "image:SetTint(1, 0.5, 0, 1)\n"
                  "image:SetHAnchor(1)\n"
                  "image:SetHAnchor(7)\n"
                  "w, h = image:GetSize()"),
              "");
    ASSERT_EQ(Run("assert(w == 100 and h == 50, w .. ' ' .. h)"), "");
    // Drawn right of the origin: x 400 to 500, y 275 to 325.
    const std::vector<uint32_t> seen = ReadFrame({{450, 300}, {495, 320}, {350, 300}, {450, 340}});
    // The texture is white, so the pixel shows the tint itself: 1, 0.5, 0 and 1 become FF, 7F, 00
    // and FF. Half of 255 is 127.5, which is cut to 127, or 7F.
    EXPECT_EQ(seen[0], 0xFF7F00FFu) << std::hex << seen[0];
    EXPECT_EQ(seen[1], 0xFF7F00FFu) << std::hex << seen[1];
    EXPECT_NE(seen[2], 0xFF7F00FFu) << "left of the origin nothing is drawn";
    EXPECT_NE(seen[3], 0xFF7F00FFu);

    // The hit box stays centred on the origin, strictly inside.
    Entity* panel = EntityOfGlobal("panel");
    ASSERT_NE(panel, nullptr);
    // The hit box reaches 50 to each side and 25 up and down, so x 350 to 450 and y 275 to 325
    // with the borders left out. It does not follow the anchor: (475, 300) is on the picture but
    // misses, while (350.1, 275.1) hits where nothing is drawn. The last entry repeats the centre
    // with a third value of 1 and must miss.
    ExpectPicks(*panel, {{400.0f, 300.0f, 0, true},
                         {449.9f, 324.9f, 0, true},
                         {350.1f, 275.1f, 0, true},
                         {450.0f, 300.0f, 0, false},
                         {350.0f, 300.0f, 0, false},
                         {400.0f, 325.0f, 0, false},
                         {400.0f, 275.0f, 0, false},
                         {475.0f, 300.0f, 0, false},
                         {400.0f, 300.0f, 1, false}});
    // The bounds are the drawn quad.
    ExpectBounds(*panel, 0.0f, 100.0f, -25.0f, 25.0f);
}

TEST_F(UIComponentsTest, ImageWidgetsRefuseUnknownAtlasesRegionsHandlesAndEffectsWithoutStopping)
{
    ASSERT_EQ(Run("panel = TheSim:CreateEntity() panel:AddUITransform()\n"
                  "image = panel:AddImageWidget() image:SetTexture('images/panel.xml', 'panel')"),
              "");
    ImageNode* node = EntityOfGlobal("panel")->GetComponent<ImageWidget>()->GetNode();
    ASSERT_NE(node, nullptr);
    // This handle is the reference for the refused calls below: each must leave the node with the
    // picture it already shows.
    const ResourceHandle texture = node->GetTextureHandle();
    // A wrong atlas or region name is a warning with a script traceback, not a script error, so
    // the rest of the script would still run.
    EXPECT_EQ(Run("image:SetTexture('images/none.xml', 'panel')"), "");
    EXPECT_EQ(LogCount("WARNING! Invalid resource handle for atlas 'images/none.xml'"), 1u);
    EXPECT_EQ(LogCount("stack traceback"), 1u) << "the traceback follows the warning";
    EXPECT_EQ(Run("image:SetTexture('images/panel.xml', 'star')"), "");
    EXPECT_EQ(LogCount("WARNING! Could not find region 'star' from atlas 'images/panel.xml'"), 1u);
    EXPECT_EQ(node->GetTextureHandle(), texture) << "the picture is kept";

    const ResourceHandle red = Texture("images/red.tex");
    // -1 and 1e12 lie outside the range of an unsigned 32-bit number, 4294967295 is its largest
    // value, and 99999 fits but names no loaded texture. Unlike a wrong atlas name, a bad handle
    // raises a script error, so the message is looked for in the text Run returns.
    for (const char* handle : {"-1", "4294967295", "99999", "1e12"})
        EXPECT_NE(
            Run(std::string("image:SetTextureHandle(") + handle + ")").find("is not the handle of a loaded texture"),
            std::string::npos)
            << handle;
    EXPECT_EQ(node->GetTextureHandle(), texture);
    EXPECT_EQ(Run("image:SetTextureHandle(" + std::to_string(red) + ")"), "");
    EXPECT_EQ(node->GetTextureHandle(), red);
    // A texture set by its handle has no atlas region to size it, so the node takes the texture's
    // full width of 1024.
    EXPECT_EQ(node->GetWidth(), 1024.0f);

    EXPECT_EQ(Run("image:SetEffect('shaders/ui.vsh')"), "");
    const ResourceHandle effect = node->GetEffect();
    EXPECT_EQ(Run("image:SetEffect('shaders/none.vsh')"), "");
    // An unknown effect is passed over without a script error, and the node keeps the effect it
    // had after the call before.
    EXPECT_EQ(node->GetEffect(), effect);

    // Channels outside 0..1 keep the low byte of the truncated value (the
    // sanitizer build catches a conversion out of range).
    EXPECT_EQ(Run("image:SetTint(2, -1, 1e30, 0.5) image:SetTint(0 / 0, 1, 1, 1)"), "");
}
