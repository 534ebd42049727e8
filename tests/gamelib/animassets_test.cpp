// Animation packages reached from scripts in a game on the GL renderer over
// the headless window: prefab rows of the types ANIM and ATLAS_BUILD load
// and unload them on the game's animation manager (a build made from an
// atlas the same prefab loads), and Sim.SetErosionTexture and
// Sim.SetFilmScratchTexture reach the manager through the renderer services.
#include "support/gametestutil.h"
#include "support/zipfixtures.h"

#include "animlib/animmanager.h"
#include "game/wildlorngame.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/gamerenderer.h"
#include "renderlib/headless/headlesswindow.h"
#include "renderlib/rendermanagers.h"
#include "simlib/sim.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef WL_TOOLS_DIR
#error "WL_TOOLS_DIR must name the tools folder"
#endif

namespace
{
class AnimAssetsTest : public ::testing::Test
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
        std::filesystem::create_directories(data + "/anim");
        std::filesystem::create_directories(data + "/images");
        ASSERT_EQ(zipfixtures::Python("import os, sys\nsys.path.insert(0, '" WL_TOOLS_DIR
                                      "')\nimport vtex, animpkg, atlasgen\nos.chdir('" +
                                      data +
                                      "')\n"
                                      "animpkg.character('anim/hero.zip')\n"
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

    Settings mSettings;
    ScriptDataFolder mData;
    NullServices mServices;
    std::unique_ptr<GLRenderServices> mRender;
    std::unique_ptr<cWildlornGame> mGame;
};

TEST_F(AnimAssetsTest, PrefabsLoadPackagesAndAtlasBuildsAndScriptsSetTheAnimationTextures)
{
    Start("function Start()\n"
          "  TheSim:RegisterPrefab('hero', {{type = 'ANIM', file = 'anim/hero.zip'},\n"
          "                                 {type = 'ATLAS_BUILD', file = 'images/hud.xml', param = 64},\n"
          "                                 {type = 'ATLAS', file = 'images/hud.xml'}}, {})\n"
          "  TheSim:LoadPrefabs({'hero'})\n"
          "  TheSim:SetErosionTexture('images/hud.tex')\n"
          "  TheSim:SetFilmScratchTexture('images/none.tex')\n"
          "end\n"
          "function Update(dt)\n"
          "  TheSim:UnloadPrefabs({'hero'})\n"
          "end\n");
    AnimManager* anims = mGame->GetAnimManager();
    ASSERT_NE(anims, nullptr);
    EXPECT_NE(anims->FindAnim(HashedString("hero"), HashedString("idle"), 0), nullptr);
    ASSERT_NE(anims->FindBuild(HashedString("hero")), nullptr);
    // Listed before its atlas, the build is still made after it, from the
    // atlas manager's regions.
    AnimBuild* fromAtlas = anims->FindBuild(HashedString("images/hud.xml"));
    ASSERT_NE(fromAtlas, nullptr);
    EXPECT_TRUE(fromAtlas->HasSymbol(HashedString("heart").GetHash()));

    TextureManager* textures = mRender->GetGameRenderer()->GetTextureManager();
    EXPECT_EQ(anims->GetErosionTexture(), textures->Find("images/hud.tex"));
    EXPECT_NE(anims->GetErosionTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(anims->GetFilmScratchTexture(), INVALID_RESOURCE_HANDLE) << "a name not loaded is refused";

    ASSERT_TRUE(mGame->Update(1.0f / 30));
    EXPECT_EQ(anims->FindBuild(HashedString("hero")), nullptr);
    EXPECT_EQ(anims->FindBuild(HashedString("images/hud.xml")), nullptr);
}
} // namespace
