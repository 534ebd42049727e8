// The game object's frame on the GL renderer over the headless window: the
// world and user-interface roots drawn each frame, through the light buffer
// and the post processor to the back buffer, the primary render target and
// the passes' buffers following the window, a failed frame quitting the
// game, steps and frames asked for by scripts never drawn inside the update,
// and map lighting across a reset.
#include "support/gametestutil.h"

#include "game/components/render/waveregion.h"
#include "simlib/camera.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "game/wildlorngame.h"
#include "renderlib/glrecorder.h"
#include "renderlib/OpenGL/glrenderservices.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/OpenGL/glapi.h"
#include "renderlib/passes/debugrenderer.h"
#include "renderlib/headless/headlesswindow.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/passes/postprocessor.h"
#include "renderlib/scene/quadtreerootnode.h"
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
    // The node keeps a reference to the log, not a copy, so the log must outlive it. Several nodes
    // can share one log, which then shows the order of their draws.
    RecordingNode(const char* name, std::vector<std::string>& log)
        : SceneGraphNode(HashedString(name)), mName(name), mLog(log)
    {
    }
    bool IsOpaque() const override { return true; }
    void Render(GameRenderer* renderer, const Matrix4&, const RenderView&) override
    {
        // Layer and pass are read from the renderer at the moment of the draw, so an entry such as
        // "world layer 3 pass 1" tells which part of the frame reached the node.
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
        // The world is also drawn in the "Bloom" pass; without this return the clear would paint
        // the bloom target too.
        if (renderer->GetRenderPass() != RENDER_PASS_NORMAL)
            return;
        // A clear fills the whole target, so a test can expect the same colour at the centre and
        // in a corner.
        renderer->SetClearColour(mColour);
        renderer->Clear();
    }
    PackedColour mColour;
};

// Draws a wave or cloud region in the "Normal" pass, as the map's drawing
// does, counting the draws it makes.
class RegionNode : public SceneGraphNode
{
public:
    explicit RegionNode(RegionComponent& region) : SceneGraphNode(HashedString("region")), mRegion(region) {}
    bool IsOpaque() const override { return true; }
    // The band surrounds the ground: never culled.
    void GetBounds(AABB& out, const Matrix4&, const Matrix4&) const override
    {
        // Bounds of 1000 units each way around the origin keep the node in view wherever the tests
        // move the camera.
        out = AABB(Vector3(-1000.0f, -1000.0f, -1000.0f), Vector3(1000.0f, 1000.0f, 1000.0f));
    }
    void Render(GameRenderer* renderer, const Matrix4&, const RenderView&) override
    {
        // Skipping the other passes keeps mDraws at one region draw per frame, which the test of
        // the single draw relies on.
        if (renderer->GetRenderPass() != RENDER_PASS_NORMAL)
            return;
        // The recorder counts for the whole frame. The difference between before and after leaves
        // just the calls made by DoRender.
        const size_t before = mRecorder ? mRecorder->Count("glDrawArrays") : 0;
        mRegion.DoRender(*renderer);
        if (mRecorder)
            mDraws += mRecorder->Count("glDrawArrays") - before;
    }
    RegionComponent& mRegion;
    // Borrowed, and null except while a GLRecorder is alive; the test must set it back to null
    // before the recorder goes out of scope.
    GLRecorder* mRecorder = nullptr;
    size_t mDraws = 0;
};

// Reads from the framebuffer bound for reading at the time, with y counted from the bottom as GL
// does. Red goes into the top byte, so (200, 100, 50, 255) comes back as 0xC86432FF.
uint32_t ReadPixel(int x, int y)
{
    // Zeroed first, because a read that GL rejects leaves the buffer untouched; the result is then
    // 0 instead of stray memory.
    uint8_t p[4] = {};
    gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The message box hook is a plain function without an object argument, so the texts go to a
// variable of the file. SetUp empties it so that no test sees the boxes of another.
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
        // Mesa reads these variables when it sets up GL, so they must be set before the render
        // services exist. Software rendering makes the pixels independent of the machine's
        // graphics card.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        // The settings are reachable in two ways, through the global pointer and through the
        // service slots; both must lead to the same object before anything is built on them.
        sSettings = &mSettings;
        mServices.Slots().settings = &mSettings;
        sMessageBoxes.clear();
        // From here on a message box becomes an entry in sMessageBoxes. Tests that expect an
        // undisturbed run check that the list is still empty.
        SetMessageBoxHook(&RecordMessageBox);
        auto window = std::make_unique<HeadlessWindow>();
        // The raw pointer is taken before the move, since the render services own the window
        // afterwards. It is good for posting messages until mRender is reset.
        mWindow = window.get();
        mRender = std::make_unique<GLRenderServices>(std::move(window), &mSettings);
        mServices.Slots().render = mRender.get();
    }
    void TearDown() override
    {
        // The game goes before the renderer it was given through the service slots, so its own
        // teardown can still use it.
        mGame.reset();
        mRender.reset();
        // The hook and sSettings outlive the fixture; left as they are, sSettings would point at a
        // destroyed member.
        SetMessageBoxHook(nullptr);
        sSettings = nullptr;
    }
    // The game started with the script, its roots holding a world node in
    // front of the camera and a node of the user interface.
    void Start(const std::string& script, bool withEffects = false)
    {
        // The script and the shaders have to be in the data folder before the game is created and
        // started, because starting it runs the script.
        mData.Write("scripts/main.lua", script);
        if (withEffects)
        {
            // copy_file reports an error when the target already exists, so a data folder can go
            // through this branch once.
            std::filesystem::create_directories(mData.Folder() / "shaders");
            for (const auto& entry : std::filesystem::directory_iterator(WL_DATA_DIR "/shaders"))
                std::filesystem::copy_file(entry.path(),
                                           mData.Folder() / ("shaders/" + entry.path().filename().string()));
        }
        // The slots are complete by now: SetUp filled in the settings and the renderer, which the
        // game receives here.
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        ASSERT_TRUE(mGame->InitializeOnMainThread(0));
        ASSERT_TRUE(mGame->InitializeOffMainThread());
        ASSERT_TRUE(mGame->StartPlaying());
        // Registered after the three start steps, so mFrames counts the frames that end from this
        // point on.
        Renderer()->AddEndFrameCallback(this, &GameFrameTest::OnEndFrame);
        WorldGraph()->AddChild(&mWorldNode, false);
        // Both nodes are members of the fixture, so the graph must not delete them; a test that
        // resets the game has to take them out first.
        static_cast<GraphSceneNode*>(mGame->GetUIRoot())->GetGraphNode()->AddChild(&mUINode, false);
    }
    // Static because the renderer calls a plain function with the pointer given at registration.
    // That pointer was a GameFrameTest, so the cast back must name the same type.
    static void OnEndFrame(void* object)
    {
        auto* self = static_cast<GameFrameTest*>(object);
        ++self->mFrames;
        // A frame that ends while the simulation is updating was drawn from inside a script's
        // call; mFramesInsideUpdate keeps count of those.
        if (self->mGame->GetSimulation()->IsUpdating())
            ++self->mFramesInsideUpdate;
    }
    GameRenderer* Renderer() { return mRender->GetGameRenderer(); }
    // Looked up afresh on each call, since a reset replaces the world root; a graph pointer kept
    // across a reset would dangle.
    SceneGraphNode* WorldGraph() { return static_cast<GraphSceneNode*>(mGame->GetWorldRoot())->GetGraphNode(); }

    Settings mSettings;
    ScriptDataFolder mData;
    NullServices mServices;
    HeadlessWindow* mWindow = nullptr;
    std::unique_ptr<GLRenderServices> mRender;
    std::unique_ptr<cWildlornGame> mGame;
    // Declared before the two nodes that hold references to it, so that it is destroyed after
    // them.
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
    // The node gets its quadtree record when it is added to the graph, which shows that it entered
    // the tree and is not merely a plain child.
    EXPECT_NE(mWorldNode.GetQuadTreeInfo(), nullptr);
    ASSERT_TRUE(mGame->Update(1.0f / 60));
    mGame->Render(1.0f / 60, true);
    EXPECT_EQ(mFrames, 1);
    // The world is drawn in the "Bloom" pass into the post processor's
    // bloom target, then in the "Normal" pass.
    EXPECT_EQ(mDrawn, (std::vector<std::string>{"world layer 3 pass 1", "world layer 3 pass 2", "ui layer 6 pass 2"}));

    // Emptied so that the second frame can be compared alone: paused, it holds both world entries
    // and none for the user interface.
    mDrawn.clear();
    mGame->SetPaused(true);
    mGame->Render(1.0f / 60, true);
    EXPECT_EQ(mDrawn, (std::vector<std::string>{"world layer 3 pass 1", "world layer 3 pass 2"}));
    // A depth of 0 after the frame means that each layer pushed while drawing was popped again, in
    // the paused frame as well.
    EXPECT_EQ(Renderer()->GetLayerDepth(), 0u);
    EXPECT_TRUE(sMessageBoxes.empty());
}

TEST_F(GameFrameTest, ScriptTextsDebugTextAndTheOverlayReachTheFrontEndDebugLayerForOneFrame)
{
    Start(R"(
        function WallUpdate(dt) TheSim:DebugStringScreen("hello", 10, 20, 16) end
        function GetDebugString() return "from the script" end
        function Update(dt) end)");
    // The texts are looked at between Update, which fills the layer, and Render, which empties it
    // at the end of the frame.
    const DebugRenderer* debug = Renderer()->GetDebugRenderer(RENDER_LAYER_FRONTEND_DEBUG);
    ASSERT_NE(debug, nullptr);
    // The result points into the renderer's own list, so it must be used before the next Update or
    // Render changes that list.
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
    // Without debug drawing the entity count is missing while the "Rev. " text is already there,
    // so the two do not depend on the same switch.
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
    // A lambda that becomes a plain function pointer cannot capture, so it writes to a static. The
    // static keeps its content when the test is repeated in one process, hence the clear.
    static std::vector<DebugString> seen;
    seen.clear();
    const Renderer::EndFrameFunction keep = [](void* object) {
        // The strings are copied because the layer is emptied soon after the callbacks have run; a
        // pointer to them would show nothing after Render.
        seen = static_cast<const DebugRenderer*>(object)->GetStrings();
    };
    // The cast only satisfies the void pointer of the callback; the lambda turns it back into a
    // const renderer. Removal has to name the same pair of object and function.
    Renderer()->AddEndFrameCallback(const_cast<DebugRenderer*>(debug), keep);
    mGame->Render(1.0f / 60, true);
    Renderer()->RemoveEndFrameCallback(const_cast<DebugRenderer*>(debug), keep);
    // The overlay is centred and at the full height of the 1280 x 720 window: 640 is half the
    // width.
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
    // Held by reference, so that after the resize the same name shows the rebuilt target. The
    // handles inside it change and are read again each time.
    const PrimaryRenderTarget& primary = mGame->GetPrimaryRenderTarget();
    ASSERT_NE(primary.mTarget, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Renderer()->GetTextureManager()->GetResource(primary.mColourTexture)->GetWidth(), 1280u);
    // The desktop resizes the window: the next drain of messages rebuilds it.
    mWindow->PostMessage({WM_SIZE, SIZE_RESTORED, 960 | (540 << 16)});
    // Posting only queues the message. Its last value packs the width in the low 16 bits and the
    // height above them, here 960 and 540.
    mRender->PumpWindowMessages();
    ASSERT_NE(primary.mTarget, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Renderer()->GetTextureManager()->GetResource(primary.mColourTexture)->GetWidth(), 960u);
    float width = 0, height = 0;
    ASSERT_TRUE(mRender->GetWindowSize(width, height));
    EXPECT_EQ(width, 960.0f);
    EXPECT_EQ(height, 540.0f);
    mGame->Render(0, true);
    // Entry 0 is the "Bloom" pass and entry 1 the "Normal" pass; at() throws if the frame drew
    // fewer.
    EXPECT_EQ(mDrawn.at(1), "world layer 3 pass 2");
}

TEST_F(GameFrameTest, TheFrameGoesThroughTheLightBufferAndThePostProcessorToTheBackBuffer)
{
    // As bytes the ambient colour is 0.2 * 255 = 51 (0x33), 102 (0x66) and 153 (0x99), which gives
    // the 0x336699FF expected from the light buffer.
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
        // The back buffer is read first, because switching the render target sends the later read
        // to the light buffer. The reset afterwards gives the renderer its usual target back
        // before the frame is presented.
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
    // The node lives on the stack of the test while the graph lives until TearDown, so it has to
    // be taken out here.
    WorldGraph()->RemoveChild(&paint);
}

TEST_F(GameFrameTest, TheLightsOfEntitiesReachTheLightBufferWhileEnabled)
{
    Start(R"LUA(
        function Start()
            TheSim:SetAmbientColour(0.2, 0.2, 0.2)
            lamp = TheSim:CreateEntity()
            lamp:AddTransform():SetPosition(0, 0, 0)
            light = lamp:AddLight()
            light:SetColour(1, 0, 0)
            light:SetRadius(1000)
            light:SetIntensity(0.99)
        end
    )LUA",
          true);
    struct Seen
    {
        GameRenderer* renderer;
        LightBuffer* lights;
        uint32_t light = 0;
    } seen{Renderer(), mRender->GetLightBuffer()};
    const Renderer::EndFrameFunction read = [](void* object) {
        Seen& s = *static_cast<Seen*>(object);
        s.renderer->SetRenderTarget(s.lights->GetTarget(), 0);
        // The light buffer is half the window in each direction, 640 x 360, so this is its centre.
        s.light = ReadPixel(320, 180);
        s.renderer->ResetRenderTarget();
    };
    Renderer()->AddEndFrameCallback(&seen, read);
    ASSERT_TRUE(mGame->Update(1.0f / 30));
    mGame->Render(1.0f / 30, true);
    // Red is added to the ambient grey; green and blue stay.
    EXPECT_GT(seen.light >> 24, 0x80u) << std::hex << seen.light;
    // The mask keeps green and blue, which must stay at the ambient 0.2 * 255 = 51, or 0x33; the
    // lamp has no share of either.
    EXPECT_EQ(seen.light & 0x00FFFF00u, 0x00333300u) << std::hex << seen.light;
    lua_State* L = mGame->GetSimulation()->GetLuaState();
    // The script left light a global so that this chunk can reach it. No Update follows: the next
    // Render alone must already leave the lamp out.
    ASSERT_EQ(luaL_dostring(L, "light:Enable(false)"), 0);
    mGame->Render(1.0f / 30, true);
    EXPECT_EQ(seen.light, 0x333333FFu) << std::hex << seen.light;
    Renderer()->RemoveEndFrameCallback(&seen, read);
    EXPECT_TRUE(sMessageBoxes.empty());
}

TEST_F(GameFrameTest, AWaveRegionDrawsItsBandInOneDrawAndScrollsWithTheCamera)
{
    std::filesystem::create_directories(mData.Folder() / "images");
    const std::string make = "python3 -c \"import sys; sys.path.insert(0, '" WL_TOOLS_DIR "'); import vtex; open('" +
                             (mData.Folder() / "images/white.tex") +
                             "', 'wb').write(vtex.solid('rgba', 4, 4, (255, 255, 255, 255)))\"";
    // Needs python3 on the path; a status of 0 means that the tool ran and wrote the texture.
    ASSERT_EQ(system(make.c_str()), 0);
    Start(R"LUA(
        function Start()
            world = TheSim:CreateEntity()
            waves = world:AddWaveComponent()
            clouds = world:AddCloudComponent()
        end
    )LUA",
          true);
    // Loading both assets up front makes a missing file fail here, under its own name, and not
    // later as a band that draws nothing.
    ASSERT_NE(Renderer()->GetTextureManager()->Load("images/white.tex"), INVALID_RESOURCE_HANDLE);
    ASSERT_NE(Renderer()->GetEffectManager()->Load("shaders/wave.vsh"), INVALID_RESOURCE_HANDLE);
    lua_State* L = mGame->GetSimulation()->GetLuaState();
    // Sizes, texture, effect and colours are set before Init, which builds the region from them.
    // The multiply colour turns the white texture pure green, the colour counted later.
    ASSERT_EQ(luaL_dostring(L, R"LUA(
        waves:SetRegionSize(8, 2)
        waves:SetWaveSize(16, 6)
        waves:SetWaveTexture("images/white.tex")
        waves:SetWaveEffect("shaders/wave.vsh")
        waves:SetMultColour(0, 1, 0, 1)
        waves:SetAddColour(0, 0, 0, 0)
        waves:Init(0, 0)
    )LUA"),
              0)
        << lua_tostring(L, -1);
    Entity* world = nullptr;
    for (Component* c : *mGame->GetSimulation()->GetEntityManager()->GetComponents<WaveComponent>())
        world = c->GetEntity();
    ASSERT_NE(world, nullptr);
    WaveComponent& waves = *world->GetComponent<WaveComponent>();
    ASSERT_TRUE(waves.IsBuilt());

    // A second Init leaves as many vertex buffers as the first.
    auto liveBuffers = [&] {
        // Released buffers can stay valid for a while, so those pending release are left out;
        // otherwise the second Init would seem to add some. Handles from 4096 up are not looked
        // at.
        size_t n = 0;
        for (ResourceHandle h = 0; h < 4096; ++h)
            n += Renderer()->GetVertexBufferManager()->IsValid(h) &&
                         !Renderer()->GetVertexBufferManager()->IsPendingRelease(h)
                     ? 1
                     : 0;
        return n;
    };
    const size_t buffers = liveBuffers();
    ASSERT_TRUE(waves.Init(0, 0));
    EXPECT_EQ(liveBuffers(), buffers);

    CameraView& view = mGame->GetSimulation()->GetCamera()->GetView();
    // The view is a reference to the live camera, so writing the position moves it for the next
    // Render. The test calls no Update, so the scrolling comes from these moves alone.
    view.mPosition = Vector3(0.0f, 2.0f, 0.0f);
    RegionNode node(waves);
    WorldGraph()->AddChild(&node, false);
    struct Seen
    {
        size_t green = 0;
    } seen;
    const Renderer::EndFrameFunction read = [](void* object) {
        // One frame takes 1280 * 720 * 4 bytes; rows of four-byte pixels need no padding at GL's
        // default alignment.
        std::vector<uint8_t> pixels(1280 * 720 * 4);
        gl.ReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        size_t green = 0;
        // The limits of 40 and 215 allow for small changes in filtering and grading, while blended
        // edge pixels mostly fall outside.
        for (size_t i = 0; i < pixels.size(); i += 4)
            green += pixels[i] < 40 && pixels[i + 1] > 215 && pixels[i + 2] < 40 ? 1 : 0;
        static_cast<Seen*>(object)->green = green;
    };
    Renderer()->AddEndFrameCallback(&seen, read);
    {
        // The recorder covers this one frame, and its block ends it before the scroll checks. The
        // text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        GLRecorder recorder;
        node.mRecorder = &recorder;
        mGame->Render(1.0f / 30, true);
        node.mRecorder = nullptr;
        EXPECT_TRUE(recorder.Errors().empty()) << recorder.Errors().front();
        EXPECT_TRUE(recorder.Refused().empty());
    }
    EXPECT_EQ(node.mDraws, 1u);
    EXPECT_GT(seen.green, 1280u * 20) << "the band covers part of the frame";
    EXPECT_EQ(waves.GetForwardScroll(), 0.0f);

    // Straight ahead by one unit (ry = 2), then 39 more: back to 0. A unit
    // region width to the side scrolls the texture by one.
    view.mPosition.z += 1.0f;
    mGame->Render(1.0f / 30, true);
    EXPECT_FLOAT_EQ(waves.GetForwardScroll(), 1.0f);
    // The total is now 1 + 39 = 40 units, twenty rows of 2, where the scroll starts over. The
    // tolerance allows for rounding in the wrap.
    view.mPosition.z += 39.0f;
    mGame->Render(1.0f / 30, true);
    EXPECT_NEAR(waves.GetForwardScroll(), 0.0f, 1e-5);
    view.mPosition.x += 8.0f;
    mGame->Render(1.0f / 30, true);
    EXPECT_FLOAT_EQ(waves.GetSidewaysScroll(), -1.0f);
    // The sway table follows the rows: one row ahead moves each entry one slot.
    std::vector<float> sway(waves.GetSway(), waves.GetSway() + 40);
    view.mPosition.z += 2.0f;
    mGame->Render(1.0f / 30, true);
    // The table holds twenty pairs of floats and the first of each pair is compared. Slot 0 moves
    // to slot 1, and slot 19 wraps round to slot 0.
    for (int i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ(waves.GetSway()[((i + 1) % 20) * 2], sway[i * 2]) << i;
    Renderer()->RemoveEndFrameCallback(&seen, read);
    WorldGraph()->RemoveChild(&node);
    EXPECT_TRUE(sMessageBoxes.empty());
}

TEST_F(GameFrameTest, AResizeRemakesTheLightAndBlurBuffersButKeepsTheBloomBuffers)
{
    Start("function Update(dt) end", true);
    PostProcessor* post = mRender->GetPostProcessor();
    LightBuffer* light = mRender->GetLightBuffer();
    ASSERT_NE(post, nullptr);
    ASSERT_NE(light, nullptr);
    // For the window of 1280 the bloom buffer is a quarter as wide, 320, and the blur buffer half
    // as wide, 640.
    EXPECT_EQ(post->GetBloomBufferWidth(), 320.0f);
    EXPECT_EQ(post->GetBlurBufferWidth(), 640.0f);
    mWindow->PostMessage({WM_SIZE, SIZE_RESTORED, 960 | (540 << 16)});
    mRender->PumpWindowMessages();
    EXPECT_EQ(post->GetBlurBufferWidth(), 480.0f);
    EXPECT_EQ(post->GetBlurBufferHeight(), 270.0f);
    EXPECT_EQ(post->GetBloomBufferWidth(), 320.0f) << "bloom keeps its size until switched off and on";
    // The texture handle is asked for after the resize, because the light buffer was remade; at
    // 480 it is half of 960, like the blur buffer.
    EXPECT_EQ(Renderer()->GetTextureManager()->GetResource(light->GetTexture())->GetWidth(), 480u);
    mGame->Render(0, true);
    // Display events 3 and 4 switch bloom and distortion.
    mGame->GetDisplayEventDispatcher()->Dispatch(ValueGameEvent(DISPLAY_EVENT_BLOOM, 0));
    mGame->GetDisplayEventDispatcher()->Dispatch(ValueGameEvent(DISPLAY_EVENT_DISTORTION, 0));
    EXPECT_EQ(post->GetFlags(), 0u);
    EXPECT_EQ(post->GetBloomTarget(), INVALID_RESOURCE_HANDLE);
    mGame->GetDisplayEventDispatcher()->Dispatch(ValueGameEvent(DISPLAY_EVENT_BLOOM, 1));
    // Switching bloom on again makes its buffers for the current window: 960 / 4 = 240.
    EXPECT_EQ(post->GetBloomBufferWidth(), 240.0f);
    mGame->Render(0, true);
    EXPECT_TRUE(sMessageBoxes.empty());
}

TEST_F(GameFrameTest, AResetWithMapLightingRequestedDrawsOnCleanly)
{
    Start("function Update(dt) end", true);
    mRender->GetLightBuffer()->EnableMapLighting();
    // The second round resets a game that has already been through a reset, so anything the first
    // one left behind gets a chance to show.
    for (int round = 0; round < 2; ++round)
    {
        mGame->Render(1.0f / 60, true);
        // The test's nodes leave the roots the reset destroys.
        WorldGraph()->RemoveChild(&mWorldNode);
        static_cast<GraphSceneNode*>(mGame->GetUIRoot())->GetGraphNode()->RemoveChild(&mUINode);
        // The request is only noted here; the next Update carries it out, which is why the nodes
        // are added again after it, to the new roots.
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
    // The light buffer belongs to the render services, which stay alive across both resets, and so
    // does the request made before them.
    EXPECT_TRUE(mRender->GetLightBuffer()->IsMapLightingRequested());
    EXPECT_TRUE(sMessageBoxes.empty());
}

TEST_F(GameFrameTest, ATextureWhoseDataCannotFillItDrawsAsNoTextureAndTheGameGoesOn)
{
    Start("function Update(dt) end");
    // Three bytes cannot fill a 4 x 4 texture: the queued upload fails. One
    // broken asset must not end the game: the frame is drawn and the game
    // keeps running.
    HWTexture* texture = new HWTexture(4, 4, PixelFormat::RGBA8, TextureType::TEXTURE_2D, 0, "broken");
    const uint8_t bytes[3] = {1, 2, 3};
    // The upload is only queued, and a full texture would need 4 * 4 * 4 = 64 bytes. The failure
    // therefore comes up during the Render below.
    Renderer()->InitializeTexture(texture, 3, bytes);
    mGame->Render(0, true);
    EXPECT_FALSE(mDrawn.empty());
    EXPECT_TRUE(sMessageBoxes.empty());
    EXPECT_TRUE(mGame->Update(1.0f / 60));
    // The test still owns the texture and frees it only after the frame that worked through the
    // queued upload.
    delete texture;
}

TEST_F(GameFrameTest, FramesAndStepsAskedForByScriptsWaitForTheUpdateOrResetToEnd)
{
    // The counter stops the script after two requests, so that the last two of the four updates
    // ask for nothing and add no frame.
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
    // The extra frames pass through the same end-of-frame callback as those of the loop, so a
    // frame drawn during a script's update would show up here.
    EXPECT_EQ(mFramesInsideUpdate, 0);
    // Four frames of the loop, and one after each update in which a frame
    // was asked for (the request of Start waits with the first).
    EXPECT_EQ(mFrames, 6);
    EXPECT_EQ(ScriptNumber(*mGame->GetSimulation(), "asked"), 2.0);
}
} // namespace
