// Fonts and atlases reached from scripts in a game on the GL renderer over
// the headless window: prefab rows of the types FONT and ATLAS load and
// unload them on the renderer's managers, Sim.LoadFont and Sim.UnloadFont
// keep font aliases, Sim.AtlasContains asks the loaded atlases.
#include "support/glgametest.h"

#include "renderlib/text/atlas.h"
#include "renderlib/text/bitmapfont.h"

#include <gtest/gtest.h>

namespace
{
class UIAssetsTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        std::filesystem::create_directories(mData.Folder() / "fonts");
        std::filesystem::create_directories(mData.Folder() / "images");
        ASSERT_EQ(RunTools("vtex, fontgen, atlasgen",
                           "fnt, tex = fontgen.blocks([(65, (255, 0, 0, 255))])\n"
                           "open('fonts/blocks.zip', 'wb').write(fontgen.package_bytes([('font.fnt', fnt), "
                           "('font.tex', tex)]))\n"
                           "open('images/hud.tex', 'wb').write(vtex.solid('rgba', 8, 8, (1, 2, 3, 255)))\n"
                           "open('images/hud.xml', 'wb').write(atlasgen.atlas_xml('hud.tex', "
                           "[('heart', 0, 0, 0.5, 0.5)]))\n"),
                  0);
    }
    void Start(const std::string& script)
    {
        mData.Write("scripts/main.lua", script);
        StartOnGL();
    }
    FontManager& Fonts() { return *mRender->GetGameRenderer()->GetFontManager(); }
};

TEST_F(UIAssetsTest, ScriptsLoadFontsAndAtlasesThroughPrefabsAndAskForRegions)
{
    Start("local function n(b) return b and 1 or 0 end\n"
          "function Start()\n"
          "  before = n(TheSim:AtlasContains('images/hud.xml', 'heart'))\n"
          "  TheSim:RegisterPrefab('hud', {{type = 'FONT', file = 'fonts/blocks.zip'},\n"
          "                                {type = 'atlas', file = 'images/hud.xml'}}, {})\n"
          "  TheSim:LoadPrefabs({'hud'})\n"
          "  TheSim:LoadFont('fonts/blocks.zip', 'title')\n"
          "  heart = n(TheSim:AtlasContains('images/hud.xml', 'heart'))\n"
          "  other = n(TheSim:AtlasContains('images/hud.xml', 'star'))\n"
          "end\n"
          "function Update(dt)\n"
          "  TheSim:UnloadPrefabs({'hud'})\n"
          "  after = n(TheSim:AtlasContains('images/hud.xml', 'heart'))\n"
          "end\n");
    EXPECT_EQ(Number("before"), 0.0);
    EXPECT_EQ(Number("heart"), 1.0);
    EXPECT_EQ(Number("other"), 0.0);
    const ResourceHandle title = Fonts().GetFontHandle(HashedString("title"));
    ASSERT_NE(title, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Fonts().GetFont(title)->GetName(), "fonts/blocks.zip");

    ASSERT_TRUE(mGame->Update(1.0f / 30));
    EXPECT_EQ(Number("after"), 0.0) << "the prefab's unload released the atlas";
    // The alias keeps the font the prefab let go of, until the script drops it.
    EXPECT_TRUE(Fonts().IsValid(title));
    ASSERT_EQ(luaL_dostring(L, "TheSim:UnloadFont('title')"), 0);
    EXPECT_FALSE(Fonts().IsValid(title));
    EXPECT_EQ(Fonts().GetFontHandle(HashedString("title")), INVALID_RESOURCE_HANDLE);
}
} // namespace
