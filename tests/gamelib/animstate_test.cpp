// The AnimState script class in a game on the GL renderer over the headless
// window, with the sample character written by tools/animpkg.py: which
// playback events come and when, the facing following a turned camera, the
// calls a script can get wrong, and picking checked against the pixels a
// frame really draws (a posed figure of opaque quads, in the world in every
// facing and in the interface, with and without a manual box).
#include "support/glgametest.h"

#include "animlib/animmanager.h"
#include "game/components/render/animstate.h"
#include "simlib/camera.h"
#include "simlib/sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
// A figure of three opaque quads of the character's build, each placed by a
// different affine (turned, sheared, moved), in one frame of every facing,
// inside a generous frame box (-100 to 100 both ways).
const char* const kPosedFigure = R"(
c, s = math.cos(0.5), math.sin(0.5)
frame = {'box': (0, 0, 200, 200), 'events': [], 'elements': [
    animpkg.element('head', 0, m=(1, 0, 0, 1, 10, -40)),
    animpkg.element('body', 0, m=(c, s, -s, c, 0, 0)),
    animpkg.element('leg', 0, m=(0.8, 0.3, -0.2, 1.1, -15, 30))]}
anims = [animpkg.animation('pose', 'box', [frame])]
white = vtex.solid('rgba', 64, 64, (255, 255, 255, 255))
animpkg.write_package('anim/box.zip', animpkg.anim_bin(anims, 3), animpkg.build_bin(animpkg.character_build('box'), 6),
                      [('atlas-0.tex', white)])
)";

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

class AnimStateTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        std::filesystem::create_directories(mData.Folder() / "anim");
        ASSERT_EQ(RunTools("math, animpkg, vtex", std::string("animpkg.character('anim/hero.zip')\n") + kPosedFigure),
                  0);
        mData.Write("scripts/main.lua", kMain);
        ASSERT_NO_FATAL_FAILURE(StartOnGL());
    }
    AnimStateComponent* Hero() { return AnimOf("hero"); }
    AnimStateComponent* AnimOf(const std::string& global)
    {
        const uint32_t guid = static_cast<uint32_t>(Number(global + ":GetGUID()"));
        Entity* e = mGame->GetSimulation()->GetEntityManager()->GetEntityByGUID(guid);
        return e ? e->GetComponent<AnimStateComponent>() : nullptr;
    }

    // The back buffer's pixels of a rectangle (GL's rows, bottom first) as a frame ends.
    struct Shot
    {
        int x0, y0, w, h;
        std::vector<uint8_t> rgba;
        uint32_t At(int x, int y) const
        {
            const uint8_t* p = &rgba[4 * ((y - y0) * w + (x - x0))];
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
    };
    Shot Capture(int x0, int y0, int w, int h)
    {
        Shot shot{x0, y0, w, h, std::vector<uint8_t>(size_t(4) * w * h)};
        RenderReading([&] { gl.ReadPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, shot.rgba.data()); });
        return shot;
    }
    // Over a grid of pixel centres about (cx, cy): the points the entity
    // draws on (its frame against one with it hidden) and those its anim's
    // HitTest takes; the count of points where the two disagree, the count
    // drawn, and the count hit.
    struct Agreement
    {
        int mismatches = 0, drawn = 0, hits = 0;
    };
    template <class Expect>
    Agreement ComparePicks(const std::string& entity, uint8_t worldFlag, int cx, int cy, int half, Expect expect)
    {
        const Shot shown = Capture(cx - half, cy - half, 2 * half, 2 * half);
        EXPECT_EQ(Run(entity + ":Hide()"), "");
        const Shot hidden = Capture(cx - half, cy - half, 2 * half, 2 * half);
        EXPECT_EQ(Run(entity + ":Show()"), "");
        AnimStateComponent* anim = AnimOf(entity);
        Agreement a;
        for (int y = cy - half; y < cy + half; y += 2)
            for (int x = cx - half; x < cx + half; x += 2)
            {
                const bool drawn = shown.At(x, y) != hidden.At(x, y);
                Vector3 at{0.0f, 0.0f, 0.0f};
                const bool hit = anim->HitTest(worldFlag, x + 0.5f, y + 0.5f, at);
                // A world pick tests with the ray and view it worked out once:
                // it must hit where the anim's own test does, at the same point.
                PickView view;
                Vector3 viewAt{0.0f, 0.0f, 0.0f};
                const bool viewDiffers =
                    worldFlag && mGame->GetSimulation()->GetPickView(x + 0.5f, y + 0.5f, view) &&
                    (anim->HitTestInView(worldFlag, x + 0.5f, y + 0.5f, view, viewAt) != hit || viewAt != at);
                if (viewDiffers && a.mismatches++ < 5)
                    ADD_FAILURE() << entity << " at " << x << ", " << y << ": the pick's view differs";
                a.drawn += drawn;
                a.hits += hit;
                if (hit != expect(x, y, drawn))
                {
                    if (a.mismatches++ < 5)
                        ADD_FAILURE() << entity << " at " << x << ", " << y << ": drawn " << drawn << " hit " << hit;
                }
            }
        return a;
    }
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
    // Time over length when playing, the fraction itself in percent mode.
    for (const char* fraction : {"0", "0.2", "0.5", "1"})
    {
        SCOPED_TRACE(fraction);
        ASSERT_EQ(Run(std::string("anim:SetPercent('idle', ") + fraction + ")"), "");
        Frames(2);
        EXPECT_NEAR(Number("anim:GetPercent()"), std::stod(fraction), 1e-6);
    }
    ASSERT_EQ(Run("anim:PlayAnimation('idle', true) anim:Pause() anim:SetTime(0.125)"), "");
    EXPECT_NEAR(Number("anim:GetPercent()"), 0.25, 1e-6);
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

namespace
{
TEST_F(AnimStateTest, AWorldAnimIsHitExactlyWhereItsFrameDrawsInEveryFacing)
{
    ASSERT_EQ(Run("TheSim:SetCameraPos(0, 1.5, -3) TheSim:SetCameraDir(0, -0.45, 0.9)"
                  "box = TheSim:CreateEntity() boxt = box:AddTransform() boxt:SetEightFaced()"
                  "boxa = box:AddAnimState() boxa:LoadAnimation('anim/box.zip') boxa:SetBank('box')"
                  "boxa:SetBuild('box') boxa:PlayAnimation('pose', true) boxa:SetLightOverride(1)"
                  "camp = TheSim:CreateEntity() camp:AddTransform() box:SetParent(camp)"),
              "");
    Frames(1);
    const float width = static_cast<float>(mRender->GetGameRenderer()->GetBackBufferWidth());
    const float height = static_cast<float>(mRender->GetGameRenderer()->GetBackBufferHeight());
    float nx = 0.0f, ny = 0.0f;
    mGame->GetSimulation()->GetActiveCameraView().WorldToNDC(nx, ny, Vector3(0.0f, 0.0f, 0.0f));
    const int cx = static_cast<int>((nx * 0.5f + 0.5f) * width), cy = static_cast<int>((ny * 0.5f + 0.5f) * height);
    bool mirrored = false, plain = false;
    for (int heading = 0; heading < 360; heading += 45)
    {
        ASSERT_EQ(Run("boxt:SetRotation(" + std::to_string(heading) + ")"), "");
        Frames(1);
        const uint32_t facing = AnimOf("box")->GetFacing();
        SCOPED_TRACE("facing " + std::to_string(facing));
        (facing == 2 || facing == 5 || facing == 7 ? mirrored : plain) = true;
        const Agreement a = ComparePicks("box", 1, cx, cy, 90, [](int, int, bool drawn) { return drawn; });
        EXPECT_EQ(a.mismatches, 0);
        EXPECT_GT(a.drawn, 500) << "the figure is drawn big enough to tell";
        // The screen picks of the interface never reach a world anim.
        Vector3 at;
        EXPECT_FALSE(AnimOf("box")->HitTest(0, cx + 0.5f, cy + 0.5f, at));
    }
    EXPECT_TRUE(mirrored && plain) << "the facings drawn mirrored and those drawn as they are";

    // The picker finds it through its pick sphere, and its bounds are the frame's.
    Entity* box =
        mGame->GetSimulation()->GetEntityManager()->GetEntityByGUID(static_cast<uint32_t>(Number("box:GetGUID()")));
    EXPECT_EQ(mGame->GetSimulation()->GetEntityAtScreenPoint(cx + 0.5f, cy + 0.5f), box);
    EXPECT_EQ(box->GetPickDepth(), 5.0f);
}

TEST_F(AnimStateTest, AnInterfaceAnimIsHitWhereItDrawsAndAManualBoxReplacesTheFrameForPicksOnly)
{
    ASSERT_EQ(Run("badge = TheSim:CreateEntity() badge:AddUITransform():SetPosition(400, 300, 0)"
                  "badgea = badge:AddAnimState() badgea:LoadAnimation('anim/box.zip') badgea:SetBank('box')"
                  "badgea:SetBuild('box') badgea:PlayAnimation('pose')"),
              "");
    Frames(1);
    EXPECT_EQ(AnimOf("badge")->GetFacing(), ANIM_FACING_NONE);
    Agreement a = ComparePicks("badge", 0, 400, 300, 100, [](int, int, bool drawn) { return drawn; });
    EXPECT_EQ(a.mismatches, 0);
    EXPECT_GT(a.drawn, 500);
    Vector3 at;
    EXPECT_FALSE(AnimOf("badge")->HitTest(1, 400.5f, 300.5f, at)) << "world picks never reach an interface anim";

    // The box from (20, -20) to (100, 20) in animation space, y down: on the
    // screen x 420 to 500 and y 280 to 320, drawn there or not.
    ASSERT_EQ(Run("badgea:SetManualBB(60, 0, 80, 40)"), "");
    a = ComparePicks("badge", 0, 400, 300, 100,
                     [](int x, int y, bool) { return x >= 420 && x < 500 && y >= 280 && y < 320; });
    EXPECT_EQ(a.mismatches, 0);
    EXPECT_EQ(a.hits, 40 * 20);
    Entity* badge =
        mGame->GetSimulation()->GetEntityManager()->GetEntityByGUID(static_cast<uint32_t>(Number("badge:GetGUID()")));
    AABB bounds;
    badge->GetAABB(bounds);
    EXPECT_EQ(bounds.min.x, -100.0f);
    EXPECT_EQ(bounds.max.y, 100.0f) << "the bounds stay the frame's";
    ASSERT_EQ(Run("TheSim:SetUIRoot(badge)"), "");
    EXPECT_EQ(mGame->GetSimulation()->GetEntityAtScreenPoint(480.5f, 310.5f), badge);
    EXPECT_EQ(mGame->GetSimulation()->GetEntityAtScreenPoint(380.5f, 300.5f), nullptr);
}
} // namespace

namespace
{
TEST_F(AnimStateTest, ALabelsTextIsDrawnOnTheProjectedPointOfItsEntityAndAnUnknownFontIsRefused)
{
    const std::string data = mData.Folder().Path();
    std::filesystem::create_directories(data + "/fonts");
    ASSERT_EQ(zipfixtures::Python("import sys\nsys.path.insert(0, '" WL_TOOLS_DIR "')\nimport fontgen\n"
                                  "fnt, tex = fontgen.blocks([(65, (255, 0, 0, 255))])\n"
                                  "open('" +
                                  data +
                                  "/fonts/label.zip', 'wb').write(fontgen.package_bytes([('font.fnt', fnt), "
                                  "('font.tex', tex)]))\n"),
              0);
    ASSERT_EQ(Run("TheSim:RegisterPrefab('labelfont', {{type = 'FONT', file = 'fonts/label.zip'}}, {})"
                  "TheSim:LoadPrefabs({'labelfont'})"
                  "TheSim:CreateEntity():AddFontManager():RegisterFont('fonts/label.zip', 'labelfont')"
                  "TheSim:SetCameraPos(0, 2, -6) TheSim:SetCameraDir(0, -0.3, 1)"
                  "tag = TheSim:CreateEntity() tag:AddTransform():SetPosition(1, 0, 2) lab = tag:AddLabel()"
                  "lab:SetFont('labelfont') lab:SetText('AA') lab:SetFontSize(32) lab:SetPos(0, 1.5, 0)"
                  "lab:SetColour(1, 0, 0)"),
              "");
    Frames(1);
    const int width = static_cast<int>(mRender->GetGameRenderer()->GetBackBufferWidth());
    const int height = static_cast<int>(mRender->GetGameRenderer()->GetBackBufferHeight());
    // The red text's box on the screen against the projection of the point.
    auto expectTextAt = [&](const Vector3& point, const char* what) {
        SCOPED_TRACE(what);
        float nx = 0.0f, ny = 0.0f;
        mGame->GetSimulation()->GetActiveCameraView().WorldToNDC(nx, ny, point);
        const float px = (nx * 0.5f + 0.5f) * width, py = (ny * 0.5f + 0.5f) * height;
        const Shot shot = Capture(0, 0, width, height);
        int x0 = width, x1 = -1, y0 = height, y1 = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (shot.At(x, y) == 0xFF0000FFu)
                {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        ASSERT_GE(x1, 0) << "no text drawn";
        EXPECT_NEAR((x0 + x1 + 1) * 0.5f, px, 3.0f);
        // The glyphs fill the top 16 of each 20-high line: their middle is
        // 3.2 pixels off the line's at size 32.
        EXPECT_NEAR((y0 + y1 + 1) * 0.5f, py, 5.0f);
        EXPECT_GT(x1 - x0, 20) << "two glyphs of size 32";
    };
    expectTextAt(Vector3(1.0f, 1.5f, 2.0f), "on its entity");
    // Under a parent the text keeps floating over its own entity.
    ASSERT_EQ(Run("base = TheSim:CreateEntity() base:AddTransform():SetPosition(-3, 0, 1) tag:SetParent(base)"), "");
    Frames(1);
    expectTextAt(Vector3(-2.0f, 1.5f, 3.0f), "under a parent");

    // Only the boolean true shows it; an unknown font is refused and shows nothing.
    auto redPixels = [&]() {
        const Shot shot = Capture(0, 0, width, height);
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += shot.At(x, y) == 0xFF0000FFu;
        return n;
    };
    for (const char* call : {"lab:Enable()", "lab:Enable(1)", "lab:Enable(false)"})
    {
        ASSERT_EQ(Run(call), "");
        EXPECT_EQ(redPixels(), 0) << call;
    }
    ASSERT_EQ(Run("lab:Enable(true)"), "");
    EXPECT_GT(redPixels(), 0);
    // Behind the camera nothing shows.
    ASSERT_EQ(Run("tag:SetParent(nil) Ents[tag:GetGUID()].Transform:SetPosition(1, 0, -12)"), "");
    Frames(1);
    EXPECT_EQ(redPixels(), 0);
    ASSERT_EQ(Run("Ents[tag:GetGUID()].Transform:SetPosition(1, 0, 2)"), "");
    Frames(1);
    EXPECT_GT(redPixels(), 0);
    ASSERT_EQ(Run("lab:SetFont('nosuch') lab:SetFontSize(0 / 0) lab:SetFontSize(1e30) lab:SetColour(2, -1, 0 / 0)"),
              "");
    EXPECT_EQ(LogCount("no font is registered"), 1u);
    EXPECT_EQ(redPixels(), 0);
    // A labelled entity removed takes its text with it (the sanitizer build watches the node go).
    ASSERT_EQ(Run("lab:SetFont('labelfont') base:Retire() tag:Retire()"), "");
    Frames(1);
    EXPECT_EQ(redPixels(), 0);
    EXPECT_EQ(Run("lab:SetText('gone')"), "");
    EXPECT_GE(LogCount("Stale Component Reference"), 1u);
}
} // namespace
