// The game object's frame on the GL renderer over the headless window: the
// world and user-interface roots drawn each frame, through the light buffer
// and the post processor to the back buffer, the primary render target and
// the passes' buffers following the window, a failed frame quitting the
// game, steps and frames asked for by scripts never drawn inside the update,
// and map lighting across a reset.
#include "support/gametestutil.h"

#include "game/wildlorngame.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/gamerenderer.h"
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/debugrenderer.h"
#include "renderlib/headless/headlesswindow.h"
#include "renderlib/lightbuffer.h"
#include "renderlib/postprocessor.h"
#include "renderlib/quadtreerootnode.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/windowmanager.h"
#include "simlib/graphscenenode.h"
#include "simlib/sim.h"
#include "systemlib/messagebox.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Records each draw as "name layer L pass P", and whether the simulation
// was in its update then.
class RecordingNode : public SceneGraphNode
{
public:
    RecordingNode(const char* name, std::vector<std::string>& log)
        : SceneGraphNode(HashedString(name)), mName(name), mLog(log)
    {
    }
    bool IsOpaque() const override { return true; }
    void Render(GameRenderer* renderer, const Matrix4&, const RenderView&) override
    {
        mLog.push_back(mName + " layer " + std::to_string(renderer->GetTopLayer()) + " pass " +
                       std::to_string(renderer->GetRenderPass()));
    }
    std::string mName;
    std::vector<std::string>& mLog;
};

// Paints the target of the "Normal" pass, the primary target, in one colour.
class PaintingNode : public SceneGraphNode
{
public:
    explicit PaintingNode(PackedColour colour) : SceneGraphNode(HashedString("paint")), mColour(colour) {}
    bool IsOpaque() const override { return true; }
    void Render(GameRenderer* renderer, const Matrix4&, const RenderView&) override
    {
        if (renderer->GetRenderPass() != RENDER_PASS_NORMAL)
            return;
        renderer->SetClearColour(mColour);
        renderer->Clear();
    }
    PackedColour mColour;
};

uint32_t ReadPixel(int x, int y)
{
    uint8_t p[4] = {};
    gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::vector<std::string> sMessageBoxes;
void RecordMessageBox(const char* title, const char* text)
{
    sMessageBoxes.push_back(std::string(title) + ": " + text);
}

class GameFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        sSettings = &mSettings;
        sMessageBoxes.clear();
        SetMessageBoxHook(&RecordMessageBox);
        auto window = std::make_unique<HeadlessWindow>();
        mWindow = window.get();
        mRender = std::make_unique<GLRenderServices>(std::move(window));
        mServices.Slots().render = mRender.get();
    }
    void TearDown() override
    {
        mGame.reset();
        mRender.reset();
        SetMessageBoxHook(nullptr);
        sSettings = nullptr;
    }
    // The game started with the script, its roots holding a world node in
    // front of the camera and a node of the user interface.
    void Start(const std::string& script, bool withEffects = false)
    {
        mData.Write("scripts/main.lua", script);
        if (withEffects)
        {
            std::filesystem::create_directories(mData.Folder() / "shaders");
            for (const auto& entry : std::filesystem::directory_iterator(WL_DATA_DIR "/shaders"))
                std::filesystem::copy_file(entry.path(),
                                           mData.Folder() / ("shaders/" + entry.path().filename().string()));
        }
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        ASSERT_TRUE(mGame->InitializeOnMainThread(0));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        ASSERT_TRUE(mGame->StartPlaying());
        Renderer()->AddEndFrameCallback(this, &GameFrameTest::OnEndFrame);
        WorldGraph()->AddChild(&mWorldNode, false);
        static_cast<GraphSceneNode*>(mGame->GetUIRoot())->GetGraphNode()->AddChild(&mUINode, false);
    }
    static void OnEndFrame(void* object)
    {
        auto* self = static_cast<GameFrameTest*>(object);
        ++self->mFrames;
        if (self->mGame->GetSimulation()->IsUpdating())
            ++self->mFramesInsideUpdate;
    }
    GameRenderer* Renderer() { return mRender->GetGameRenderer(); }
    SceneGraphNode* WorldGraph() { return static_cast<GraphSceneNode*>(mGame->GetWorldRoot())->GetGraphNode(); }

    Settings mSettings;
    ScriptDataFolder mData;
    NullServices mServices;
    HeadlessWindow* mWindow = nullptr;
    std::unique_ptr<GLRenderServices> mRender;
    std::unique_ptr<cWildlornGame> mGame;
    std::vector<std::string> mDrawn;
    RecordingNode mWorldNode{"world", mDrawn};
    RecordingNode mUINode{"ui", mDrawn};
    int mFrames = 0;
    int mFramesInsideUpdate = 0;
};

TEST_F(GameFrameTest, EachFrameDrawsTheWorldAndWhileRunningTheUserInterface)
{
    Start("function Update(dt) end");
    ASSERT_NE(Renderer(), nullptr);
    EXPECT_NE(dynamic_cast<QuadTreeRootNode*>(WorldGraph()), nullptr);
    EXPECT_NE(mWorldNode.GetQuadTreeInfo(), nullptr);
    ASSERT_TRUE(mGame->Update(1.0f / 60));
    mGame->Render(1.0f / 60, true);
    EXPECT_EQ(mFrames, 1);
    // The world is drawn in the "Bloom" pass into the post processor's
    // bloom target, then in the "Normal" pass.
    EXPECT_EQ(mDrawn, (std::vector<std::string>{"world layer 3 pass 1", "world layer 3 pass 2", "ui layer 6 pass 2"}));

    mDrawn.clear();
    mGame->SetPaused(true);
    mGame->Render(1.0f / 60, true);
    EXPECT_EQ(mDrawn, (std::vector<std::string>{"world layer 3 pass 1", "world layer 3 pass 2"}));
    EXPECT_EQ(Renderer()->GetLayerDepth(), 0u);
    EXPECT_TRUE(sMessageBoxes.empty());
}

TEST_F(GameFrameTest, ScriptTextsDebugTextAndTheOverlayReachTheFrontEndDebugLayerForOneFrame)
{
    Start(R"(
        function WallUpdate(dt) TheSim:DebugStringScreen("hello", 10, 20, 16) end
        function GetDebugString() return "from the script" end
        function Update(dt) end)");
    const DebugRenderer* debug = Renderer()->GetDebugRenderer(RENDER_LAYER_FRONTEND_DEBUG);
    ASSERT_NE(debug, nullptr);
    auto find = [&](const std::string& part) -> const DebugString* {
        for (const DebugString& s : debug->GetStrings())
            if (s.mText.find(part) != std::string::npos)
                return &s;
        return nullptr;
    };
    ASSERT_TRUE(mGame->Update(1.0f / 60));
    const DebugString* hello = find("hello");
    ASSERT_NE(hello, nullptr);
    EXPECT_TRUE(hello->x == 10 && hello->y == 20 && hello->z == 0 && hello->mSize == 16);
    EXPECT_TRUE(hello->mHAnchor == 1 && hello->mVAnchor == 1);
    EXPECT_EQ(find("Entity Count:"), nullptr) << "the debug text waits for debug drawing";
    ASSERT_NE(find("Rev. "), nullptr);
    mGame->Render(1.0f / 60, true);
    EXPECT_TRUE(debug->GetStrings().empty()) << "the frame's end empties the layer";

    mGame->SetDebugRenderEnabled(true);
    ASSERT_TRUE(mGame->Update(1.0f / 60));
    const DebugString* text = find("Entity Count:");
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->mText.find("from the script \n"), std::string::npos) << text->mText;
    EXPECT_TRUE(text->x == 0 && text->y == 720 && text->mSize == 16);
    // Paused, the frame adds its overlay, drawn with the layer.
    mGame->SetPaused(true);
    static std::vector<DebugString> seen;
    seen.clear();
    const Renderer::EndFrameFunction keep = [](void* object) {
        seen = static_cast<const DebugRenderer*>(object)->GetStrings();
    };
    Renderer()->AddEndFrameCallback(const_cast<DebugRenderer*>(debug), keep);
    mGame->Render(1.0f / 60, true);
    Renderer()->RemoveEndFrameCallback(const_cast<DebugRenderer*>(debug), keep);
    bool paused = false;
    for (const DebugString& s : seen)
        paused |=
            s.mText == "PAUSED" && s.x == 640 && s.y == 720 && s.mSize == 20 && s.mHAnchor == 0 && s.mVAnchor == 1;
    EXPECT_TRUE(paused);
    EXPECT_TRUE(debug->GetStrings().empty());
}

TEST_F(GameFrameTest, ThePrimaryTargetFollowsTheWindowsSize)
{
    Start("function Update(dt) end");
    const PrimaryRenderTarget& primary = mGame->GetPrimaryRenderTarget();
    ASSERT_NE(primary.mTarget, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Renderer()->GetTextureManager()->GetResource(primary.mColourTexture)->GetWidth(), 1280u);
    // The desktop resizes the window: the next drain of messages rebuilds it.
    mWindow->PostMessage({WM_SIZE, SIZE_RESTORED, 960 | (540 << 16)});
    mRender->PumpWindowMessages();
    ASSERT_NE(primary.mTarget, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Renderer()->GetTextureManager()->GetResource(primary.mColourTexture)->GetWidth(), 960u);
    float width = 0, height = 0;
    ASSERT_TRUE(mRender->GetWindowSize(width, height));
    EXPECT_EQ(width, 960.0f);
    EXPECT_EQ(height, 540.0f);
    mGame->Render(0, true);
    EXPECT_EQ(mDrawn.at(1), "world layer 3 pass 2");
}

TEST_F(GameFrameTest, TheFrameGoesThroughTheLightBufferAndThePostProcessorToTheBackBuffer)
{
    Start("function Start() TheSim:SetAmbientColour(0.2, 0.4, 0.6) end", true);
    PaintingNode paint(PackedColour(200, 100, 50, 255));
    WorldGraph()->AddChild(&paint, false);
    struct Seen
    {
        GameRenderer* renderer;
        LightBuffer* lights;
        uint32_t centre = 0, corner = 0, light = 0;
    } seen{Renderer(), mRender->GetLightBuffer()};
    // Read before the window presents the frame.
    const Renderer::EndFrameFunction read = [](void* object) {
        Seen& s = *static_cast<Seen*>(object);
        s.centre = ReadPixel(640, 360);
        s.corner = ReadPixel(0, 0);
        s.renderer->SetRenderTarget(s.lights->GetTarget(), 0);
        s.light = ReadPixel(10, 10);
        s.renderer->ResetRenderTarget();
    };
    Renderer()->AddEndFrameCallback(&seen, read);
    ASSERT_TRUE(mGame->Update(1.0f / 60));
    mGame->Render(1.0f / 60, true);
    Renderer()->RemoveEndFrameCallback(&seen, read);
    // The ambient colour of the script in the light buffer; the world's
    // colour, graded by the identity cube, on the back buffer.
    EXPECT_EQ(seen.light, 0x336699FFu) << std::hex << seen.light;
    EXPECT_EQ(seen.centre, 0xC86432FFu) << std::hex << seen.centre;
    EXPECT_EQ(seen.corner, 0xC86432FFu) << std::hex << seen.corner;
    EXPECT_TRUE(sMessageBoxes.empty());
    WorldGraph()->RemoveChild(&paint);
}

TEST_F(GameFrameTest, AResizeRemakesTheLightAndBlurBuffersButKeepsTheBloomBuffers)
{
    Start("function Update(dt) end", true);
    PostProcessor* post = mRender->GetPostProcessor();
    LightBuffer* light = mRender->GetLightBuffer();
    ASSERT_NE(post, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(post->GetBloomBufferWidth(), 320.0f);
    EXPECT_EQ(post->GetBlurBufferWidth(), 640.0f);
    mWindow->PostMessage({WM_SIZE, SIZE_RESTORED, 960 | (540 << 16)});
    mRender->PumpWindowMessages();
    EXPECT_EQ(post->GetBlurBufferWidth(), 480.0f);
    EXPECT_EQ(post->GetBlurBufferHeight(), 270.0f);
    EXPECT_EQ(post->GetBloomBufferWidth(), 320.0f) << "bloom keeps its size until switched off and on";
    EXPECT_EQ(Renderer()->GetTextureManager()->GetResource(light->GetTexture())->GetWidth(), 480u);
    mGame->Render(0, true);
    // Display events 3 and 4 switch bloom and distortion.
    mGame->GetDisplayEventDispatcher()->Dispatch(ValueGameEvent(DISPLAY_EVENT_BLOOM, 0));
    mGame->GetDisplayEventDispatcher()->Dispatch(ValueGameEvent(DISPLAY_EVENT_DISTORTION, 0));
    EXPECT_EQ(post->GetFlags(), 0u);
    EXPECT_EQ(post->GetBloomTarget(), INVALID_RESOURCE_HANDLE);
    mGame->GetDisplayEventDispatcher()->Dispatch(ValueGameEvent(DISPLAY_EVENT_BLOOM, 1));
    EXPECT_EQ(post->GetBloomBufferWidth(), 240.0f);
    mGame->Render(0, true);
    EXPECT_TRUE(sMessageBoxes.empty());
}

TEST_F(GameFrameTest, AResetWithMapLightingRequestedDrawsOnCleanly)
{
    Start("function Update(dt) end", true);
    mRender->GetLightBuffer()->EnableMapLighting();
    for (int round = 0; round < 2; ++round)
    {
        mGame->Render(1.0f / 60, true);
        // The test's nodes leave the roots the reset destroys.
        WorldGraph()->RemoveChild(&mWorldNode);
        static_cast<GraphSceneNode*>(mGame->GetUIRoot())->GetGraphNode()->RemoveChild(&mUINode);
        mGame->RequestReset();
        ASSERT_TRUE(mGame->Update(1.0f / 60));
        WorldGraph()->AddChild(&mWorldNode, false);
        static_cast<GraphSceneNode*>(mGame->GetUIRoot())->GetGraphNode()->AddChild(&mUINode, false);
        for (int frame = 0; frame < 3; ++frame)
        {
            ASSERT_TRUE(mGame->Update(1.0f / 60));
            mGame->Render(1.0f / 60, true);
        }
    }
    EXPECT_TRUE(mRender->GetLightBuffer()->IsMapLightingRequested());
    EXPECT_TRUE(sMessageBoxes.empty());
}

TEST_F(GameFrameTest, AFrameWhoseResourceWorkFailsQuitsTheGame)
{
    Start("function Update(dt) end");
    // Three bytes cannot fill a 4 x 4 texture: the queued upload fails.
    HWTexture* texture = new HWTexture(4, 4, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0, "broken");
    const uint8_t bytes[3] = {1, 2, 3};
    Renderer()->InitializeTexture(texture, 3, bytes);
    mGame->Render(0, true);
    EXPECT_TRUE(mDrawn.empty());
    ASSERT_FALSE(sMessageBoxes.empty());
    EXPECT_EQ(sMessageBoxes.front().rfind("Graphics Error: ", 0), 0u) << sMessageBoxes.front();
    EXPECT_FALSE(mGame->Update(1.0f / 60)) << "display event 6 ends the game at its next update";
    delete texture;
}

TEST_F(GameFrameTest, FramesAndStepsAskedForByScriptsWaitForTheUpdateOrResetToEnd)
{
    Start("asked = 0\n"
          "function Start() TheSim:RenderOneFrame() end\n"
          "function Update(dt)\n"
          "  if asked < 2 then asked = asked + 1; TheSim:RenderOneFrame() end\n"
          "end\n");
    EXPECT_EQ(mFrames, 0) << "nothing is drawn inside the reset";
    for (int frame = 0; frame < 4; ++frame)
    {
        ASSERT_TRUE(mGame->Update(1.0f / 30));
        mGame->Render(1.0f / 30, true);
    }
    EXPECT_EQ(mFramesInsideUpdate, 0);
    // Four frames of the loop, and one after each update in which a frame
    // was asked for (the request of Start waits with the first).
    EXPECT_EQ(mFrames, 6);
    EXPECT_EQ(ScriptNumber(*mGame->GetSimulation(), "asked"), 2.0);
}
} // namespace
