// Fonts and atlases reached from scripts in a game on the GL renderer over
// the headless window: prefab rows of the types FONT and ATLAS load and
// unload them on the renderer's managers, Sim.LoadFont and Sim.UnloadFont
// keep font aliases, Sim.AtlasContains asks the loaded atlases.
#include "support/gametestutil.h"
#include "support/zipfixtures.h"

#include "game/wildlorngame.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/atlas.h"
#include "renderlib/bitmapfont.h"
#include "renderlib/gamerenderer.h"
#include "renderlib/headless/headlesswindow.h"
#include "simlib/sim.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef WL_TOOLS_DIR
#error "WL_TOOLS_DIR must name the tools folder"
#endif

namespace
{
class UIAssetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        sSettings = &mSettings;
        mRender = std::make_unique<GLRenderServices>(std::make_unique<HeadlessWindow>());
        mServices.Slots().render = mRender.get();
        const std::string data = mData.Folder().Path();
        std::filesystem::create_directories(data + "/fonts");
        std::filesystem::create_directories(data + "/images");
        ASSERT_EQ(zipfixtures::Python("import os, sys\nsys.path.insert(0, '" WL_TOOLS_DIR
                                      "')\nimport vtex, fontgen, atlasgen\nos.chdir('" +
                                      data +
                                      "')\n"
                                      "fnt, tex = fontgen.blocks([(65, (255, 0, 0, 255))])\n"
                                      "open('fonts/blocks.zip', 'wb').write(fontgen.package_bytes([('font.fnt', fnt), "
                                      "('font.tex', tex)]))\n"
                                      "open('images/hud.tex', 'wb').write(vtex.solid('rgba', 8, 8, (1, 2, 3, 255)))\n"
                                      "open('images/hud.xml', 'wb').write(atlasgen.atlas_xml('hud.tex', "
                                      "[('heart', 0, 0, 0.5, 0.5)]))\n"),
                  0);
    }
    void TearDown() override
    {
        mGame.reset();
        mRender.reset();
        sSettings = nullptr;
    }
    void Start(const std::string& script)
    {
        mData.Write("scripts/main.lua", script);
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        ASSERT_TRUE(mGame->InitializeOnMainThread(0));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        ASSERT_TRUE(mGame->StartPlaying());
    }
    double Number(const char* name) { return ScriptNumber(*mGame->GetSimulation(), name); }
    FontManager& Fonts() { return *mRender->GetGameRenderer()->GetFontManager(); }
    AtlasManager& Atlases() { return *mRender->GetGameRenderer()->GetAtlasManager(); }

    Settings mSettings;
    ScriptDataFolder mData;
    NullServices mServices;
    std::unique_ptr<GLRenderServices> mRender;
    std::unique_ptr<cWildlornGame> mGame;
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
    lua_State* L = mGame->GetSimulation()->GetLuaState();
    ASSERT_EQ(luaL_dostring(L, "TheSim:UnloadFont('title')"), 0);
    EXPECT_FALSE(Fonts().IsValid(title));
    EXPECT_EQ(Fonts().GetFontHandle(HashedString("title")), INVALID_RESOURCE_HANDLE);
}
} // namespace
