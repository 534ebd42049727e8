// The window manager on the X11 back-end, each test on a private Xvfb:
// geometry and title as the X tools see them, resizes by another client held
// to the sizing rule, the close protocol, the clipboard through xclip, the
// displays through XRandR and the presented frame read back with xwd.
#include "windowtest.h"

#include "renderlib/text/atlas.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/text/bitmapfontrenderer.h"
#include "renderlib/scene/imagenode.h"
#include "renderlib/scene/scenegraphrenderer.h"
#include "renderlib/passes/uirenderer.h"
#include "renderlib/x11/x11window.h"

#include "support/xvfb.h"

#include <X11/Xlib.h>

#include <unistd.h>

#include <functional>
#include <sstream>

namespace
{
// Runs the window manager against a real X server and checks each effect from two sides: the
// display events, settings and log that the game sees, and the answers of separate X clients run
// as shell commands. SetUp opens the platform window and hands it to the manager, but a test that
// needs the window on screen must call Initialize itself. X delivers its results later, so a test
// pumps messages until the recorder holds the expected event, and only then asks the tools or
// compares state.
class X11WindowTest : public WindowTest
{
protected:
    // The base set-up goes first because MakeManager passes on the renderer and settings it
    // creates. A failed assertion here makes gtest skip the test body, so tests can use mManager
    // without a check.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_FALSE(mServer.Display().empty()) << "Xvfb did not start";
        std::unique_ptr<PlatformWindow> window = OpenX11Window(mServer.Display().c_str());
        ASSERT_NE(window, nullptr);
        MakeManager(std::move(window));
    }
    // Pumps the window's messages until the condition holds; false if it
    // never does while the server keeps answering (about ten seconds).
    bool PumpUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 10000; ++i)
        {
            mManager->PumpMessages();
            if (condition())
                return true;
            usleep(1000);
        }
        return false;
    }
    // The recorder keeps its events until they are cleared, so a size seen earlier satisfies this
    // at once. Clear mEvents before waiting for a size that may already be there.
    bool PumpUntilSize(int w, int h)
    {
        return PumpUntil([&] { return mRecorder.Saw("size " + std::to_string(w) + "x" + std::to_string(h)); });
    }
    // Error output is joined to the result, so a tool's complaint shows up in the failure text of
    // the test.
    std::string Tool(const std::string& command) { return mServer.Run(command + " 2>&1"); }
    // The window's id as xdotool prints it, without the line break.
    std::string WindowId()
    {
        // The pattern is anchored at both ends to match the whole title, and head keeps one id if
        // several windows match.
        std::string id = Tool("xdotool search --name '^Wildlorn$' | head -1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        return id;
    }

    // The base TearDown releases the manager and the window before members are destroyed, so the
    // server outlives its client.
    Xvfb mServer;
};

TEST_F(X11WindowTest, TheWindowOpensAt1280x720WithItsTitleAndSizeHints)
{
    ASSERT_TRUE(mManager->Initialize());
    // The size event shows that the window's first messages have been handled, so the tools below
    // find a window with its final geometry.
    ASSERT_TRUE(PumpUntilSize(1280, 720));
    const std::string info = Tool("xwininfo -name Wildlorn");
    EXPECT_NE(info.find("Width: 1280\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 720\n"), std::string::npos) << info;
    const std::string props = Tool("xprop -name Wildlorn WM_NAME _NET_WM_NAME WM_NORMAL_HINTS WM_PROTOCOLS");
    EXPECT_NE(props.find("WM_NAME(STRING) = \"Wildlorn\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_NAME(UTF8_STRING) = \"Wildlorn\""), std::string::npos) << props;
    EXPECT_NE(props.find("minimum size: 640 by 360"), std::string::npos) << props;
    EXPECT_NE(props.find("16/9"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_DELETE_WINDOW"), std::string::npos) << props;
    EXPECT_EQ(mRenderer->GetBackBufferWidth(), 1280u);
    EXPECT_TRUE(Logged("window 1280x720"));
}

TEST_F(X11WindowTest, AResizeByAnotherClientFollowsTheSizingRule)
{
    ASSERT_TRUE(mManager->Initialize());
    ASSERT_TRUE(PumpUntilSize(1280, 720));
    const std::string id = WindowId();
    ASSERT_FALSE(id.empty());
    struct Case
    {
        int w, h, ruledW, ruledH;
    };
    // The expected sizes fit 16:9 inside the request and hold it to at least 640x360. 1000x700
    // keeps its width and gets 1000 * 9 / 16 = 562.5, cut to 562. 500x500 would give 500x281 and
    // 1000x300 would give 533x300, both under the minimum, so both end at 640x360.
    const Case cases[] = {{500, 500, 640, 360}, {1000, 700, 1000, 562}, {1000, 300, 640, 360}};
    for (const Case& c : cases)
    {
        // The first and third cases expect the same size; without this the third wait would end on
        // the first case's event.
        mRecorder.mEvents.clear();
        Tool("xdotool windowsize " + id + " " + std::to_string(c.w) + " " + std::to_string(c.h));
        EXPECT_TRUE(PumpUntilSize(c.ruledW, c.ruledH)) << c.w << "x" << c.h;
        // The size asked for must not be reported on the way to the ruled one, or the game would
        // size its buffers twice.
        EXPECT_FALSE(mRecorder.Saw("size " + std::to_string(c.w) + "x" + std::to_string(c.h)));
        EXPECT_EQ(mRenderer->GetBackBufferWidth(), static_cast<uint32_t>(c.ruledW));
        EXPECT_EQ(Get("windowed_width"), std::to_string(c.ruledW));
        EXPECT_EQ(Get("windowed_height"), std::to_string(c.ruledH));
    }
    // The server's own geometry is checked too, so the rule has to reach the real window and not
    // just the events and settings.
    const std::string info = Tool("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: 640\n"), std::string::npos) << info;
}

// Counts the interface's resize events of the game's dispatcher.
struct InterfaceResizeCounter : EventListener
{
    bool OnEvent(const GameEvent& event) override
    {
        // The comparison adds 1 for a matching event and 0 for another type.
        mCount += event.GetType() == GAME_EVENT_UI;
        return false;
    }
    int mCount = 0;
};

TEST_F(X11WindowTest, ANewClientSizeTellsTheGameEventsOnce)
{
    EventDispatcher gameEvents;
    InterfaceResizeCounter counter;
    gameEvents.AddListener(&counter, GAME_EVENT_UI);
    mManager->SetGameEventDispatcher(&gameEvents);
    ASSERT_TRUE(mManager->Initialize());
    ASSERT_TRUE(PumpUntilSize(1280, 720));
    // Start-up may already have sent such events, so the test counts from this value instead of
    // from zero.
    const int first = counter.mCount;
    // 1024x576 is exactly 16:9 and above the minimum, so the sizing rule leaves it alone and one
    // request means one new size.
    Tool("xdotool windowsize " + WindowId() + " 1024 576");
    ASSERT_TRUE(PumpUntilSize(1024, 576));
    EXPECT_EQ(counter.mCount, first + 1);
    // A move alone is no new size.
    mRecorder.mEvents.clear();
    Tool("xdotool windowmove " + WindowId() + " 40 30");
    ASSERT_TRUE(PumpUntil([&] { return mRecorder.Saw("move 40,30"); }));
    EXPECT_EQ(counter.mCount, first + 1);
    // The dispatcher and counter are locals, while the manager lives until TearDown, so it must
    // let go of the pointer before they are destroyed.
    mManager->SetGameEventDispatcher(nullptr);
}

TEST_F(X11WindowTest, TheCloseProtocolAsksTheGameToQuit)
{
    ASSERT_TRUE(mManager->Initialize());
    ASSERT_TRUE(PumpUntilSize(1280, 720));
    // xdotool prints the id in decimal, which is the base std::stoul assumes.
    const unsigned long id = std::stoul(WindowId());
    ::Display* other = XOpenDisplay(mServer.Display().c_str());
    ASSERT_NE(other, nullptr);
    // This is the message a window manager sends for a click on the close button: type
    // WM_PROTOCOLS, format 32, with the protocol atom in the first long and a time in the second.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(other, id, False, NoEventMask, &event);
    // XSendEvent only queues the request; closing the connection flushes it to the server, so this
    // must come before the wait.
    XCloseDisplay(other);
    EXPECT_TRUE(PumpUntil([&] { return mRecorder.Saw("quit"); }));
}

TEST_F(X11WindowTest, ADestroyedWindowAsksTheGameToQuit)
{
    ASSERT_TRUE(mManager->Initialize());
    ASSERT_TRUE(PumpUntilSize(1280, 720));
    // Here the window is destroyed outright with no close message, so the quit has to come from
    // the notice of its destruction.
    Tool("xdotool windowclose " + WindowId());
    EXPECT_TRUE(PumpUntil([&] { return mRecorder.Saw("quit"); }));
}

TEST_F(X11WindowTest, ClipboardTextSetByXclipIsReadBack)
{
    ASSERT_TRUE(mManager->Initialize());
    // Nothing owns the clipboard on a fresh server, and that reads as an empty string.
    EXPECT_EQ(mManager->GetClipboardText(), "");
    // The second text holds two-byte and three-byte UTF-8 characters, to show that the bytes come
    // back unchanged. The texts are put between single quotes for the shell, so they must not
    // contain one.
    const std::string texts[] = {"pasted from elsewhere", "gr\xc3\xbc\xc3\x9f dich, \xe2\x82\xac 5"};
    for (const std::string& text : texts)
    {
        // xclip takes the selection from a child it forks, and serves it
        // until another owner takes it or the server goes.
        mServer.Run("printf '%s' '" + text + "' | xclip -selection clipboard -i >/dev/null 2>&1");
        // A second xclip reads the selection until the new text is served; before that the
        // previous owner may still answer with the old one.
        ASSERT_TRUE(PumpUntil([&] { return Tool("xclip -selection clipboard -o") == text; }));
        EXPECT_EQ(mManager->GetClipboardText(), text);
    }
}

TEST_F(X11WindowTest, TheDisplaysAreTheServersOutputsWithTheirModes)
{
    // The display queries run before Initialize, so they must work without a created window.
    ASSERT_GE(mManager->GetNumDisplays(), 1);
    EXPECT_FALSE(mManager->GetDisplayName(0).empty());
    // An index equal to the count is one past the last display and gives an empty name.
    EXPECT_EQ(mManager->GetDisplayName(mManager->GetNumDisplays()), "");
    ASSERT_GE(mManager->GetNumDisplayModes(0), 1);
    const int32_t current = mManager->GetCurrentDisplayModeID(0);
    int32_t w, h, hz;
    mManager->GetDisplayMode(0, current, w, h, hz);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_GT(hz, 0);
    ASSERT_TRUE(mManager->Initialize());
    EXPECT_EQ(mManager->GetCurrentDisplay(), 0);
}

TEST_F(X11WindowTest, ThePointerIsWarpedAndReadInUpwardClientCoordinates)
{
    ASSERT_TRUE(mManager->Initialize());
    ASSERT_TRUE(PumpUntilSize(1280, 720));
    mManager->SetCursorPosition(100, 20);
    int32_t x = -1, y = -1;
    mManager->GetCursorPosition(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 20);
    mManager->SetCursorVisible(false);
    mManager->SetCursorVisible(true);
    // Client y counts up from the bottom row, so 20 is row 720 - 1 - 20 = 699 from the top.
    // xdotool reports screen coordinates, so the match also relies on the window lying at the
    // screen's top left corner.
    EXPECT_EQ(Tool("xdotool getmouselocation --shell | head -2"), "X=100\nY=699\n");
}

TEST_F(X11WindowTest, ThePresentedFrameIsWhatTheServerShows)
{
    ASSERT_TRUE(mManager->Initialize());
    ASSERT_TRUE(PumpUntilSize(1280, 720));
    // The renderer starts on the window's context, so this has to follow Initialize.
    StartRenderer();
    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_TRUE(mRenderer->BeginFrame(mManager->GetWidth(), mManager->GetHeight()));
        mRenderer->SetClearColour(PackedColour(200, 40, 90, 255));
        mRenderer->Clear();
        mRenderer->EndFrame();
        mManager->Swap();
    }
    // Waits for the GL commands to complete before another process reads the window.
    gl.Finish();
    // xwd's pixels at the window's middle and corner, through the project's reader.
    const std::string pixels =
        Tool("xwd -silent -id " + WindowId() + " | python3 '" WL_TOOLS_DIR "/xwdpixel.py' - 640,360 0,0 1279,719");
    // 200, 40, 90 is c8, 28, 5a in hex, once for each of the three points.
    EXPECT_EQ(pixels, "c8285a c8285a c8285a\n");
}

TEST_F(X11WindowTest, AnAtlasImageAndTextOfTheSampleDataShowInTheWindow)
{
    ASSERT_TRUE(mManager->Initialize());
    ASSERT_TRUE(PumpUntilSize(1280, 720));
    InitializeFileSystem();
    ASSERT_NE(RegisterFileSystem(new LocalFileSystem(), std::string("DEV=") + WL_DATA_DIR, false), nullptr);
    StartRenderer();
    const ResourceHandle atlas = mRenderer->GetAtlasManager()->Load("images/ui.xml");
    const ResourceHandle font = mRenderer->GetFontManager()->Load("fonts/sans.zip");
    ASSERT_NE(atlas, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(font, INVALID_RESOURCE_HANDLE);
    {
        SceneGraphNode root(HashedString("UI_ROOT"));
        ImageNode image(mRenderer.get(), HashedString("panel"));
        image.SetTexture(HashedString("images/ui.xml"), HashedString("red"));
        image.SetSize(200, 100);
        Matrix4 at;
        // The translation places the image's middle: 200 wide around x = 300, it starts at x =
        // 200, so the point at 199 lies just outside. Its y of 200 is row 719 - 200 = 519 in the
        // window dump.
        image.SetLocalTransform(*Matrix4::Translation(&at, 300, 200, 0));
        root.AddChild(&image, false);
        TextParams text;
        text.mFont = font;
        text.mSize = 40;
        text.mRegionWidth = 600;
        text.mRegionHeight = 40;
        for (int frame = 0; frame < 2; ++frame)
        {
            ASSERT_TRUE(mRenderer->BeginFrame(mManager->GetWidth(), mManager->GetHeight()));
            mRenderer->SetCullMode(2);
            mRenderer->SetClearColour(PackedColour(0, 0, 0, 255));
            mRenderer->Clear();
            mRenderer->PushRenderLayer(RENDER_LAYER_UI);
            SceneGraphRenderer scene;
            scene.RenderUI(*mRenderer, mRenderer->GetLayerMatrix(1), mRenderer->GetLayerMatrix(0), root);
            // The batched quads are drawn here, while the interface layer is still pushed and
            // before the text goes on.
            mRenderer->GetUIRenderer()->GetQuadBatch()->Flush();
            // The line hangs from y = 440: its capitals cross y = 420.
            mRenderer->GetBitmapFontRenderer()->DrawText(text, {700, 400, 0}, "Hello");
            mRenderer->PopRenderLayer();
            mRenderer->EndFrame();
            mManager->Swap();
        }
        gl.Finish();
    }
    // The image's middle and a point beside it (X counts rows from the top).
    std::string points = "300,519 199,519";
    // Row 299 is y = 719 - 299 = 420, the height at which the line crosses the capitals; the 60
    // columns begin at the text's left edge.
    for (int x = 700; x < 760; ++x)
        points += " " + std::to_string(x) + ",299";
    std::istringstream pixels(
        Tool("xwd -silent -id " + WindowId() + " | python3 '" WL_TOOLS_DIR "/xwdpixel.py' - 690,299 " + points));
    // The colours come back in the order of the points, so these three reads must match the order
    // in the command; the text columns are what remains in the stream.
    std::string left, middle, beside;
    pixels >> left >> middle >> beside;
    EXPECT_EQ(left, "000000") << "nothing left of the text";
    EXPECT_EQ(middle, "c82828") << "the sample atlas's red cell";
    EXPECT_EQ(beside, "000000");
    int lit = 0;
    // The pixel is compared as one hex number, so a grey one counts when its channels reach 192 of
    // 255, and faint glyph edges are left out.
    for (std::string p; pixels >> p;)
        lit += std::stoul(p, nullptr, 16) >= 0xc0c0c0;
    EXPECT_GE(lit, 4) << "the glyph stems of the line";
    // The nodes that used the atlas went out of scope with the block above, so nothing in the
    // scene refers to it any more.
    mRenderer->GetAtlasManager()->Unload(atlas);
    mRenderer->GetFontManager()->Unload(font);
}

TEST_F(X11WindowTest, APostSubBufferRequestStillGivesASurface)
{
    // The manager is not initialized in this test; the record creates its surface directly on the
    // fixture's window.
    GLWindow record;
    record.mWindow = mWindow.get();
    ASSERT_TRUE(CreateGLWindow(record, "Wildlorn", 640, 360, GLWINDOW_POST_SUB_BUFFER));
    EXPECT_NE(record.mSurface, nullptr);
    EXPECT_FALSE(record.mOffscreen);
    // The record holds a plain pointer to the window, so it is destroyed before TearDown frees
    // that window.
    DestroyGLWindow(record);
}
} // namespace
