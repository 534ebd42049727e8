// The video widget driven by scripts in a game on the GL renderer over the
// headless window, with clips ffmpeg makes for each run: a clip loads, plays
// to its end over the game's frames and plays again; missing, refused,
// renamed and cut clips answer false or end without stopping the game; and
// the widget is picked about its origin while its bounds are the fitted
// picture.

#include "support/glgametest.h"
#include "videolib/cliptools.h"

#include "game/components/ui/videowidget.h"
#include "simlib/sim.h"
#include "videolib/videonode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class VideoWidgetTest : public GLGameTest
{
protected:
    void SetUp() override
    {
        GLGameTest::SetUp();
        mData.Write("scripts/main.lua", "function Start() end\nfunction Update(dt) end\n");
        std::filesystem::create_directories(mData.Folder() / "video");
        ASSERT_NO_FATAL_FAILURE(StartOnGL());
    }
    // A second of the test pattern with a tone, as the data folder's video/<name>.
    std::string MakeClip(const std::string& name, int width = 64, int height = 48, double seconds = 1.0)
    {
        const std::string path = mData.Folder() / ("video/" + name);
        EXPECT_TRUE(cliptools::MakeClip(path, width, height, 30, seconds, 440)) << "ffmpeg could not make " << name;
        return path;
    }
    // The value of a script expression as text ("error: ..." when it fails).
    std::string Value(const std::string& expression)
    {
        const int top = lua_gettop(L);
        const std::string code = "return tostring(" + expression + ")";
        std::string value;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            value = std::string("error: ") + lua_tostring(L, -1);
        else
            value = lua_tostring(L, -1);
        lua_settop(L, top);
        return value;
    }
    // The game's frames, updated and drawn at about 60 a second, for ms
    // milliseconds or until the script's video is done (or, with a frame
    // time, until the clip shows a frame due at least that late: a loaded
    // machine may take longer to show the frames). mFurthest keeps the
    // latest frame time shown, since a clip that ends shows none.
    void PlayFor(double ms, uint32_t untilShown = UINT32_MAX)
    {
        const Clock::time_point start = Clock::now();
        mFurthest = 0;
        while (MsSince(start) < ms && Value("video:IsDone()") == "false" &&
               (untilShown == UINT32_MAX || Shown() < untilShown))
        {
            ASSERT_TRUE(mGame->Update(1.0f / 60.0f));
            mGame->Render(1.0f / 60.0f, true);
            mFurthest = std::max(mFurthest, Shown());
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    // A few frames before a clip plays, so a slow machine's first draws
    // (shaders, the planes' textures) are not taken out of the clip's time.
    void WarmUp()
    {
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE(mGame->Update(1.0f / 60.0f));
            mGame->Render(1.0f / 60.0f, true);
        }
    }
    uint32_t mFurthest = 0;
    uint32_t Shown() { return EntityOfGlobal("panel")->GetComponent<VideoWidget>()->GetNode()->GetFrameTime(); }
};

const char* const kPanel = "panel = TheSim:CreateEntity()\n"
                           "panel:AddUITransform():SetPosition(400, 300, 0)\n"
                           "video = panel:AddVideoWidget()\n"
                           "video:SetSize(64, 48)\n";

} // namespace

TEST_F(VideoWidgetTest, AClipLoadsPlaysToItsEndOverTheGamesFramesAndPlaysAgain)
{
    MakeClip("clip.ogv");
    ASSERT_EQ(Run(kPanel), "");
    EXPECT_EQ(Value("video:IsDone()"), "true") << "nothing loaded yet";
    EXPECT_EQ(Value("select(2, video:GetSize())"), "48");
    EXPECT_EQ(Value("video:Load('video/clip.ogv')"), "true");
    EXPECT_EQ(Value("video:IsDone()"), "false") << "paused on its first frame";
    WarmUp();
    ASSERT_EQ(Run("video:Play()"), "");
    const Clock::time_point start = Clock::now();
    PlayFor(30000, 200);
    EXPECT_GE(mFurthest, 200u) << "the clip moves on with the game's frames";
    PlayFor(30000);
    EXPECT_EQ(Value("video:IsDone()"), "true") << "the one-second clip ends by itself";
    EXPECT_GE(MsSince(start), 900.0) << "and not before its length";

    // Play after the end loads the clip again from its start.
    ASSERT_EQ(Run("video:Play()"), "");
    EXPECT_EQ(Value("video:IsDone()"), "false");
    EXPECT_EQ(Shown(), 0u);
    PlayFor(30000, 1);
    EXPECT_GT(mFurthest, 0u);
    // Pause holds the picture; a second Pause resumes; Stop ends it.
    ASSERT_EQ(Run("video:Pause()"), "");
    const uint32_t paused = Shown();
    PlayFor(200);
    EXPECT_EQ(Shown(), paused);
    ASSERT_EQ(Run("video:Pause() video:Stop()"), "");
    PlayFor(1000);
    EXPECT_EQ(Value("video:IsDone()"), "true");
    // Play right after Stop, while the textures are still going, starts again.
    ASSERT_EQ(Run("video:Play() video:Stop() video:Play()"), "");
    EXPECT_EQ(Value("video:IsDone()"), "false");
    PlayFor(100);

    // The widget goes with its entity while it plays; its script object then
    // answers nothing.
    ASSERT_EQ(Run("panel:Retire()"), "");
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(mGame->Update(1.0f / 60.0f));
        mGame->Render(1.0f / 60.0f, true);
    }
    EXPECT_EQ(Value("select('#', video:IsDone())"), "0");
    EXPECT_GE(LogCount("Stale Component Reference"), 1u);
}

TEST_F(VideoWidgetTest, MissingRefusedRenamedAndCutClipsAnswerFalseOrEndWithoutStopping)
{
    const std::string clip = MakeClip("clip.ogv");
    const std::string whole = TempFolder::Read(MakeClip("long.ogv", 64, 48, 3.0));
    // Cut inside a page past the first sound: about half the clip is there.
    TempFolder::Write(mData.Folder() / "video/cut.ogv", whole.substr(0, whole.size() * 6 / 10));
    TempFolder::Write(mData.Folder() / "video/header.ogv", whole.substr(0, 200));
    ASSERT_EQ(Run(kPanel), "");
    const struct
    {
        const char* mCall;
        const char* mResult;
        const char* mLogged;
    } cases[] = {
        {"video:Load('video/missing.ogv')", "false", "VideoNode: cannot open video/missing.ogv"},
        {"video:Load('video/header.ogv')", "false", "VideoNode: cannot play video/header.ogv"},
        {"video:Load('../../../etc/passwd')", "false", "VideoWidget:Load: refused path '../../../etc/passwd'"},
        {"video:Load('/etc/passwd')", "false", "VideoWidget:Load: refused path '/etc/passwd'"},
        {"video:Load('')", "false", nullptr},
        {"video:Load(7)", "false", "VideoNode: cannot open 7"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Value(c.mCall), c.mResult) << c.mCall;
        if (c.mLogged)
        {
            EXPECT_EQ(LogCount(c.mLogged), 1u) << c.mCall;
        }
        PlayFor(200);
        EXPECT_EQ(Value("video:IsDone()"), "true") << c.mCall;
    }
    EXPECT_NE(Value("video:Load()").find("string expected, got no value"), std::string::npos);
    // Without a UI transform the widget has nowhere to draw.
    EXPECT_EQ(Value("TheSim:CreateEntity():AddVideoWidget():Load('video/clip.ogv')"), "false");
    EXPECT_EQ(LogCount("VideoWidget:Load: no video node to play video/clip.ogv"), 1u);

    // A cut clip plays what it has and ends.
    EXPECT_EQ(Value("video:Load('video/cut.ogv')"), "true");
    ASSERT_EQ(Run("video:Play()"), "");
    PlayFor(30000);
    EXPECT_EQ(Value("video:IsDone()"), "true");

    // A clip renamed after it ended is not there to play again.
    EXPECT_EQ(Value("video:Load('video/clip.ogv')"), "true");
    ASSERT_EQ(Run("video:Play()"), "");
    PlayFor(30000);
    ASSERT_EQ(Value("video:IsDone()"), "true");
    std::filesystem::rename(clip, mData.Folder() / "video/renamed.ogv");
    ASSERT_EQ(Run("video:Play()"), "");
    EXPECT_EQ(Value("video:IsDone()"), "true");
    EXPECT_EQ(LogCount("VideoNode: cannot open video/clip.ogv"), 1u);
    PlayFor(100);
}

TEST_F(VideoWidgetTest, TheWidgetIsPickedAboutItsOriginWhileItsBoundsAreTheFittedPicture)
{
    MakeClip("wide.ogv", 64, 32, 0.2);
    ASSERT_EQ(Run(kPanel), "");
    ASSERT_EQ(Run("video:SetSize(100, 100) video:SetHAnchor(1) video:SetVAnchor(2) video:SetVAnchor(4)"), "");
    Entity* panel = EntityOfGlobal("panel");
    ASSERT_NE(panel, nullptr);
    // Before a clip: the box, right of and above the origin.
    ExpectBounds(*panel, 0.0f, 100.0f, 0.0f, 100.0f);
    ASSERT_EQ(Value("video:Load('video/wide.ogv')"), "true");
    AABB box;
    panel->GetAABB(box);
    EXPECT_EQ(box.max.x, 100.0f);
    EXPECT_EQ(box.min.y, 0.0f);
    EXPECT_EQ(box.max.y, 50.0f) << "a 2:1 clip fitted into the 100 x 100 box";

    // The hit box is the widget's 100 x 100 box centred on its origin, strictly inside.
    ExpectPicks(*panel, {{400.0f, 300.0f, 0, true},
                         {449.9f, 349.9f, 0, true},
                         {350.1f, 250.1f, 0, true},
                         {450.0f, 300.0f, 0, false},
                         {400.0f, 250.0f, 0, false},
                         {475.0f, 320.0f, 0, false},
                         {400.0f, 300.0f, 1, false}});
    ASSERT_EQ(Run("TheSim:SetUIRoot(panel)"), "");
    EXPECT_EQ(
        Value("Ents[panel:GetGUID()] ~= nil and TheSim:GetEntityAtScreenPoint(420, 310) == Ents[panel:GetGUID()]"),
        "true");
    EXPECT_EQ(Value("TheSim:GetEntityAtScreenPoint(460, 310)"), "nil");
}
