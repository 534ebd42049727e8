// Animations in the interface drawn by Mesa with the interface's own effect:
// a build cut from two atlases shows each symbol from the atlas its frame
// names, and effect parameters switch the node to the effect that reads them
// and draw its colour towards theirs, in the interface and in the world.
#include "support/animfixtures.h"
#include "support/glgametest.h"

#include "animlib/animnode.h"
#include "game/components/render/animstate.h"
#include "simlib/sim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
class InterfaceAnimTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        std::filesystem::create_directories(mData.Folder() / "anim");
        ASSERT_EQ(RunTools("animpkg, vtex", kDuoFigure), 0);
        mData.Write("scripts/main.lua", "function Update(dt) end");
        ASSERT_NO_FATAL_FAILURE(StartOnGL());
        ASSERT_EQ(Run("badge = TheSim:CreateEntity() badge:AddUITransform():SetPosition(400, 300, 0)"
                      "anim = badge:AddAnimState() anim:LoadAnimation('anim/duo.zip') anim:SetBank('duo')"
                      "anim:SetBuild('duo') anim:PlayAnimation('pose')"),
                  "");
        Frames(1);
    }
    AnimNode* Node() { return EntityOfGlobal("badge")->GetComponent<AnimStateComponent>()->GetNode(); }
    // The body alone at animation (0, 15) and the head at (0, -20), as a frame ends.
    struct Seen
    {
        uint32_t body = 0, head = 0;
    };
    Seen Look()
    {
        Seen seen;
        RenderReading([&] {
            seen.body = HeadlessGL::ReadPixel(400, 285);
            seen.head = HeadlessGL::ReadPixel(400, 320);
        });
        return seen;
    }
    static bool Near(uint32_t rgba, uint32_t expected)
    {
        for (int shift = 8; shift < 32; shift += 8)
            if (std::abs(int(rgba >> shift & 0xFF) - int(expected >> shift & 0xFF)) > 1)
                return false;
        return true;
    }
};

TEST_F(InterfaceAnimTest, EachSymbolShowsTheAtlasItsFrameNamesThroughTheInterfaceEffect)
{
    GameRenderer* renderer = mRender->GetGameRenderer();
    ASSERT_NE(renderer->GetUIAnimEffect(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Node()->GetEffect(), renderer->GetUIAnimEffect());
    EXPECT_EQ(Node()->GetErosionEffect(), renderer->GetUIAnimEffect());
    const Seen seen = Look();
    EXPECT_EQ(seen.body, 0xFF0000FFu) << std::hex << seen.body;
    EXPECT_EQ(seen.head, 0x00FF00FFu) << "the head is cut from the second atlas " << std::hex << seen.head;

    // The multiply colour goes on drawing through it, both atlases alike.
    ASSERT_EQ(Run("anim:SetMultColour(0.5, 0.5, 0.5, 1)"), "");
    const Seen dimmed = Look();
    EXPECT_TRUE(Near(dimmed.body, 0x800000FFu)) << std::hex << dimmed.body;
    EXPECT_TRUE(Near(dimmed.head, 0x008000FFu)) << std::hex << dimmed.head;
}

TEST_F(InterfaceAnimTest, EffectParametersSwitchToTheirEffectAndDrawTheColourTowardsTheirs)
{
    GameRenderer* renderer = mRender->GetGameRenderer();
    ASSERT_NE(renderer->GetEffectParamsAnimEffect(), INVALID_RESOURCE_HANDLE);
    // (r, g, b, amount): all the way to blue, then half way.
    ASSERT_EQ(Run("anim:SetEffectParams(0, 0, 1, 1)"), "");
    EXPECT_EQ(Node()->GetEffect(), renderer->GetEffectParamsAnimEffect());
    EXPECT_EQ(Node()->GetErosionEffect(), renderer->GetEffectParamsAnimEffect());
    Seen seen = Look();
    EXPECT_EQ(seen.body, 0x0000FFFFu) << std::hex << seen.body;
    EXPECT_EQ(seen.head, 0x0000FFFFu) << std::hex << seen.head;

    ASSERT_EQ(Run("anim:SetEffectParams(0, 0, 1, 0.5)"), "");
    seen = Look();
    EXPECT_TRUE(Near(seen.body, 0x800080FFu)) << std::hex << seen.body;
    EXPECT_TRUE(Near(seen.head, 0x008080FFu)) << "still from the second atlas " << std::hex << seen.head;

    ASSERT_EQ(Run("anim:SetEffectParams(0, 0, 1, 0)"), "");
    seen = Look();
    EXPECT_EQ(seen.body, 0xFF0000FFu) << "an amount of 0 leaves the colour " << std::hex << seen.body;

    // A world anim switches to the same effect.
    ASSERT_EQ(Run("hero = TheSim:CreateEntity() hero:AddTransform() heroa = hero:AddAnimState()"
                  "heroa:SetEffectParams(1, 1, 1, 0.25)"),
              "");
    AnimNode* world = EntityOfGlobal("hero")->GetComponent<AnimStateComponent>()->GetNode();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetEffect(), renderer->GetEffectParamsAnimEffect());
    EXPECT_EQ(world->mEffectParams[3], 0.25f);
    EXPECT_TRUE(world->mEffectParamsSet);
}
} // namespace
