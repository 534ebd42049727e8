// Animation packages reached from scripts in a game on the GL renderer over
// the headless window: prefab rows of the types ANIM and ATLAS_BUILD load
// and unload them on the game's animation manager (a build made from an
// atlas the same prefab loads), and Sim.SetErosionTexture and
// Sim.SetFilmScratchTexture reach the manager through the renderer services.
#include "support/glgametest.h"

#include "animlib/animmanager.h"
#include "renderlib/rendermanagers.h"

#include <gtest/gtest.h>

namespace
{
class AnimAssetsTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        std::filesystem::create_directories(mData.Folder() / "anim");
        std::filesystem::create_directories(mData.Folder() / "images");
        ASSERT_EQ(RunTools("vtex, animpkg, atlasgen",
                           "animpkg.character('anim/hero.zip')\n"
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
