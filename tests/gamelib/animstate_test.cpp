// The AnimState script class in a game on the GL renderer over the headless
// window, with the sample character written by tools/animpkg.py: which
// playback events come and when, the facing following a turned camera, and
// the calls a script can get wrong.
#include "support/gametestutil.h"
#include "support/zipfixtures.h"

#include "animlib/animmanager.h"
#include "game/components/animstate.h"
#include "game/wildlorngame.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/headless/headlesswindow.h"
#include "simlib/entitymanager.h"
#include "simlib/sim.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef WL_TOOLS_DIR
#error "WL_TOOLS_DIR must name the tools folder"
#endif

namespace
{
// The script records each entity event with the tick it came in.
const char* const kMain = R"(
tick = 0
events = {}
function PushEntityEvent(guid, event)
  events[#events + 1] = tick .. ':' .. event
end
function Update(dt) tick = tick + 1 end
function Start()
  hero = TheSim:CreateEntity()
  trans = hero:AddTransform()
  anim = hero:AddAnimState()
  anim:LoadAnimation('anim/hero.zip')
  anim:SetBank('hero')
  anim:SetBuild('hero')
end
function Count(name)
  local n = 0
  for _, e in ipairs(events) do if string.find(e, ':' .. name .. '$') then n = n + 1 end end
  return n
end
)";

class AnimStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        sSettings = &mSettings;
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mData.Folder() / "test_log.txt", "");
        sLogger = &mLogger;
        mRender = std::make_unique<GLRenderServices>(std::make_unique<HeadlessWindow>());
        mServices.Slots().render = mRender.get();
        const std::string data = mData.Folder().Path();
        std::filesystem::create_directories(data + "/anim");
        ASSERT_EQ(zipfixtures::Python("import os, sys\nsys.path.insert(0, '" WL_TOOLS_DIR
                                      "')\nimport animpkg\nos.chdir('" +
                                      data + "')\nanimpkg.character('anim/hero.zip')\n"),
                  0);
        mData.Write("scripts/main.lua", kMain);
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        ASSERT_TRUE(mGame->InitializeOnMainThread(0));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        ASSERT_TRUE(mGame->StartPlaying());
        L = mGame->GetSimulation()->GetLuaState();
    }
    void TearDown() override
    {
        mGame.reset();
        mRender.reset();
        sSettings = nullptr;
        sLogger = nullptr;
    }
    std::string Run(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string error;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_settop(L, top);
        return error;
    }
    double Number(const std::string& expression)
    {
        const int top = lua_gettop(L);
        const std::string code = "return " + expression;
        double value = 0.0 / 0.0;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") == 0 && lua_pcall(L, 0, 1, 0) == 0)
            value = lua_tonumber(L, -1);
        lua_settop(L, top);
        return value;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            mGame->Update(1.0f / 30.0f);
    }
    size_t LogCount(const std::string& needle)
    {
        const std::string text = TempFolder::Read(mData.Folder() / "test_log.txt");
        size_t count = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }
    AnimStateComponent* Hero()
    {
        const uint32_t guid = static_cast<uint32_t>(Number("hero:GetGUID()"));
        Entity* e = mGame->GetSimulation()->GetEntityManager()->GetEntityByGUID(guid);
        return e ? e->GetComponent<AnimStateComponent>() : nullptr;
    }

    Settings mSettings;
    Logger mLogger;
    ScriptDataFolder mData;
    NullServices mServices;
    std::unique_ptr<GLRenderServices> mRender;
    std::unique_ptr<cWildlornGame> mGame;
    lua_State* L = nullptr;
};

TEST_F(AnimStateTest, PlaybackPushesItsEventsOnceAtTheEnd)
{
    // idle is 4 frames at 8 per second: half a second, 15 ticks.
    struct Case
    {
        const char* name;
        const char* setup;
        const char* midway; // run after 6 ticks
        int animover, queueover;
        const char* current; // the animation shown at the end
    };
    const Case cases[] = {
        {"loop", "anim:PlayAnimation('idle', true)", "", 1, 0, "idle"},
        {"once", "anim:PlayAnimation('idle')", "", 1, 1, "idle"},
        {"number 1 does not loop", "anim:PlayAnimation('idle', 1)", "", 1, 1, "idle"},
        // The looping walk reports its own first pass too.
        {"play then push", "anim:PlayAnimation('idle') anim:PushAnimation('walk')", "", 2, 0, "walk"},
        {"push once after once", "anim:PlayAnimation('idle') anim:PushAnimation('idle', false)", "", 2, 1, "idle"},
        {"push on empty", "anim:PushAnimation('idle', false)", "", 1, 1, "idle"},
        {"play empties the queue", "anim:PlayAnimation('idle') anim:PushAnimation('walk')",
         "anim:PlayAnimation('idle')", 1, 1, "idle"},
        {"percent never ends", "anim:SetPercent('idle', 0.5)", "", 0, 0, "idle"},
        {"paused", "anim:PlayAnimation('idle') anim:Pause()", "", 0, 0, "idle"},
        {"paused then resumed", "anim:PlayAnimation('idle') anim:Pause()", "anim:Resume()", 1, 1, "idle"},
        {"unknown animation", "anim:PlayAnimation('nosuch')", "", 0, 0, "nosuch"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run("events = {} anim:PlayAnimation('') anim:Resume() anim:SetTime(0) " + std::string(c.setup)), "");
        Frames(6);
        ASSERT_EQ(Run(c.midway), "");
        Frames(40);
        EXPECT_EQ(Number("Count('animover')"), c.animover);
        EXPECT_EQ(Number("Count('animqueueover')"), c.queueover);
        EXPECT_EQ(Run(std::string("assert(anim:IsCurrentAnimation('") + c.current + "'))"), "");
    }
    EXPECT_EQ(Run("anim:PlayAnimation('nosuch')"), "");
    EXPECT_EQ(Number("anim:GetPercent()"), 0.0) << "no animation: no division by zero";
    EXPECT_EQ(Number("anim:GetTotalTime()"), 0.0);
    EXPECT_EQ(Number("anim:GetTotalTime('nosuch')"), 0.0);
    EXPECT_NEAR(Number("anim:GetTotalTime('idle')"), 0.5, 1e-6);
}

TEST_F(AnimStateTest, OneShotEndsInTheTickItsTimePassesItsLengthAndTheQueuedAnimationStartsThen)
{
    ASSERT_EQ(Run("events = {} anim:PlayAnimation('idle') anim:PushAnimation('walk')"), "");
    const double start = Number("tick");
    Frames(20);
    ASSERT_EQ(Number("#events"), 1);
    ASSERT_EQ(
        Run("assert(events[1] == (" + std::to_string(static_cast<int>(start)) + " + 15) .. ':animover', events[1])"),
        "");
    AnimStateComponent* hero = Hero();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetPlayMode(), ANIM_PLAY_LOOP) << "the push's default loop flag";
}

TEST_F(AnimStateTest, TurningTheCameraReappliesTheFacingAndTheLookup)
{
    ASSERT_EQ(Run("anim:PlayAnimation('walk', true) trans:SetEightFaced() trans:SetRotation(0)"), "");
    Frames(2);
    AnimStateComponent* hero = Hero();
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(hero->GetNode(), nullptr);
    AnimManager* anims = mGame->GetAnimManager();
    const uint32_t before = hero->GetFacing();
    EXPECT_EQ(Number("anim:GetCurrentFacing()"), before);
    EXPECT_EQ(hero->GetNode()->GetAnim(), anims->FindAnim(HashedString("hero"), HashedString("walk"), before));
    bool changed = false;
    for (const char* dir : {"1, -0.6, 0", "0, -0.6, -0.8", "-1, -0.6, 0"})
    {
        ASSERT_EQ(Run(std::string("TheSim:SetCameraDir(") + dir + ")"), "");
        Frames(2);
        const uint32_t now = hero->GetFacing();
        EXPECT_EQ(hero->GetNode()->GetFacing(), now);
        EXPECT_EQ(hero->GetNode()->GetAnim(), anims->FindAnim(HashedString("hero"), HashedString("walk"), now));
        changed = changed || now != before;
    }
    EXPECT_TRUE(changed) << "no heading changed the facing";
}

TEST_F(AnimStateTest, ScriptMistakesAreRefusedAndBadNumbersConvertSafely)
{
    EXPECT_NE(Run("TheSim:CreateEntity():AddAnimState()").find("neither a Transform nor a UITransform"),
              std::string::npos);
    EXPECT_EQ(Run("assert(not anim:GetHasBloom()) anim:SetBloomEffectHandle('shaders/none.vsh')"
                  "assert(not anim:GetHasBloom()) anim:SetBloomEffectHandle('')"
                  "anim:SetErosionTexture('images/none.tex')"),
              "");
    EXPECT_EQ(LogCount("the effect shaders/none.vsh is not loaded"), 1u);
    EXPECT_EQ(LogCount("the texture images/none.tex is not loaded"), 1u);
    AnimStateComponent* hero = Hero();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetNode()->GetErosionTexture(), INVALID_RESOURCE_HANDLE);

    // Shade and colours.
    EXPECT_EQ(Run("anim:SetMultColour(1, 1, 1, 1) anim:OverrideShade(0.5)"
                  "local r, g, b, a = anim:GetMultColour()"
                  "assert(math.abs(r - 128 / 255) < 1e-6 and g == r and b == r and a == 1)"
                  "anim:OverrideShade(0) r, g, b, a = anim:GetMultColour() assert(r == 0 and a == 1)"
                  "anim:SetMultColour(2, -1, 0 / 0, 0.5) r, g, b, a = anim:GetMultColourRaw()"
                  "assert(r == 1 and g == 0 and b == 0 and a == 0.5)"),
              "");
    // Numbers beyond every range, and a missing package, change nothing harmful.
    EXPECT_EQ(
        Run("anim:PlayAnimation('idle', true) anim:SetTime(0 / 0) anim:SetDeltaTimeMultiplier(1e300)"
            "anim:SetLayer(1e20) anim:SetSortOrder(-1e30) anim:SetFinalOffset(0 / 0) anim:SetScale(1e39, 0 / 0)"
            "anim:SetOrientation(-5e10, 0 / 0) anim:LoadAnimation('anim/missing.zip') anim:SetPercent('idle', 1e30)"
            "anim:Hide('head') anim:Hide('head') anim:Show('body')"),
        "");
    Frames(3);
    ASSERT_EQ(hero->GetHiddenSymbols().size(), 1u);
    EXPECT_EQ(Run("anim:PlayAnimation('idle', true) anim:SetDeltaTimeMultiplier(0 / 0)"), "");
    Frames(3);
    EXPECT_EQ(Run("assert(anim:HasSymbol('hero', 'head') and not anim:HasSymbol('nobuild', 'head'))"), "");
    EXPECT_EQ(LogCount("Could not find anim build nobuild"), 1u);
}
} // namespace

namespace
{
TEST_F(AnimStateTest, AFollowerSitsOnTheSymbolWhileItsTargetHasAnAnimation)
{
    const char* const near = "local x, y, z = anim:GetSymbolPosition('head', 0, 0, 0)"
                             "local a, b, c = lamp.t:GetWorldPosition()"
                             "assert(math.abs(a - x) + math.abs(b - y) + math.abs(c - z) < 1e-4,"
                             "  a .. ' ' .. b .. ' ' .. c .. ' vs ' .. x .. ' ' .. y .. ' ' .. z)";
    ASSERT_EQ(Run("trans:SetPosition(3, 0, 2) anim:PlayAnimation('idle', true)"
                  "lamp = {e = TheSim:CreateEntity()} lamp.t = lamp.e:AddTransform()"
                  "lamp.f = lamp.e:AddFollower() lamp.f:FollowSymbol(hero:GetGUID(), 'head', 0, 0, 0)"),
              "");
    Frames(1); // the new follower is taken in
    for (int tick = 0; tick < 5; ++tick)
    {
        Frames(1);
        ASSERT_EQ(Run(near), "") << "tick " << tick;
    }
    EXPECT_EQ(Run("local x, y, z = lamp.t:GetWorldPosition() assert(x ~= 0 and y ~= 0, x .. ' ' .. y .. ' ' .. z)"),
              "");

    // A target without an animation, or gone, leaves the follower where it is.
    ASSERT_EQ(Run("other = TheSim:CreateEntity() other:AddTransform()"
                  "lamp.f:FollowSymbol(other:GetGUID(), 'head', 0, 0, 0) lamp.t:SetPosition(7, 7, 7)"),
              "");
    Frames(3);
    EXPECT_EQ(Run("local x, y, z = lamp.t:GetWorldPosition() assert(x == 7 and y == 7 and z == 7)"), "");
    ASSERT_EQ(Run("lamp.f:FollowSymbol(hero:GetGUID(), 'head', 0, 0, 0)"), "");
    Frames(1);
    EXPECT_EQ(Run(near), "") << "the target is followed again";
    ASSERT_EQ(Run("hero:Retire()"), "");
    Frames(1); // the purge at the end of the step removes it
    ASSERT_EQ(Run("lamp.t:SetPosition(5, 5, 5)"), "");
    Frames(3);
    EXPECT_EQ(Run("local x, y, z = lamp.t:GetWorldPosition() assert(x == 5 and y == 5 and z == 5, x .. ' ' .. y .. ' ' "
                  ".. z)"),
              "");
    // A follower of nobody reads no more arguments.
    EXPECT_EQ(Run("lamp.f:FollowSymbol(0) lamp.f:FollowSymbol(1e300) lamp.f:FollowSymbol(0 / 0)"), "");
}
} // namespace
