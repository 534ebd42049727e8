// The window manager on the headless back-end: the window and its GL context
// on Mesa's surfaceless platform, the retry after an EGL failure, the display
// tables, the full-screen fallbacks and the window messages.
#include "windowtest.h"

#include "renderlib/glwindow.h"
#include "renderlib/headless/headlesswindow.h"
#include "renderlib/windowsizing.h"

#include "support/logcapture.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>

namespace
{
using Display = HeadlessWindow::Display;

// The first mode of the list becomes the current one, and an empty list gives a zeroed mode. The
// work area equals the whole area, as on a desktop without a task bar.
Display MakeDisplay(const std::string& name, std::vector<DisplayModeInfo> modes, ScreenRect area, bool attached = true)
{
    Display display;
    display.mInfo = {name, name + " monitor", attached};
    display.mModes = std::move(modes);
    // Reads display.mModes because the parameter was moved from on the line before.
    display.mCurrent = display.mModes.empty() ? DisplayModeInfo{} : display.mModes.front();
    display.mArea = display.mWorkArea = area;
    return display;
}

// A test first makes the window with one of the helpers, then writes its settings and refusals,
// and only then calls Initialize, which acts on them.
class HeadlessWindowTest : public WindowTest
{
protected:
    // Valid only after a window was made; before that mHeadless is null.
    HeadlessWindow& Headless() { return *mHeadless; }
    void MakeHeadless(std::vector<Display> displays = {})
    {
        auto window = std::make_unique<HeadlessWindow>();
        // The plain pointer is taken before ownership moves to the manager, so that tests can
        // still steer the window.
        mHeadless = window.get();
        // An empty list keeps the window's own default displays. A test that wants no display at
        // all has to call SetDisplays itself.
        if (!displays.empty())
            mHeadless->SetDisplays(std::move(displays));
        MakeManager(std::move(window));
    }
    // Two displays side by side; the second is where "display_id" 1 points.
    void MakeTwoDisplays()
    {
        // The areas meet at x 1920, so x 2000 lies on RIGHT and x -5000 on neither. Only RIGHT
        // offers 1600x900.
        MakeHeadless({MakeDisplay("LEFT", {{1920, 1080, 60, 32}, {1280, 720, 60, 32}}, {0, 0, 1920, 1080}),
                      MakeDisplay("RIGHT", {{1280, 720, 60, 32}, {1600, 900, 60, 32}}, {1920, 0, 3200, 720})});
    }
    // The message waits in the window's queue; the tests call PumpMessages to have it handled.
    void Post(uint32_t message, uint64_t w, int64_t l) { mHeadless->PostMessage({message, w, l}); }

    // Not owned: the manager holds the window, so this is good only as long as that manager lives.
    HeadlessWindow* mHeadless = nullptr;
};

TEST_F(HeadlessWindowTest, WithNoSettingsTheWindowOpensAt1280x720WithAWorkingContext)
{
    MakeHeadless();
    ASSERT_TRUE(mManager->Initialize());
    // eglGetError returns the last call's error, so this shows that the start did not end on a
    // failed EGL call.
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_TRUE(Headless().IsCreated());
    EXPECT_EQ(Headless().GetTitle(), "Wildlorn");
    EXPECT_EQ(Headless().GetClientRect().Width(), 1280);
    EXPECT_EQ(Headless().GetClientRect().Height(), 720);
    EXPECT_EQ(mRenderer->GetBackBufferWidth(), 1280u);
    EXPECT_EQ(mRenderer->GetBackBufferHeight(), 720u);
    EXPECT_FALSE(mManager->IsFullscreen());
    // Placed where new windows go: nothing restored without a saved place.
    EXPECT_FALSE(Logged("RestoreWindowPosition"));
    EXPECT_TRUE(Logged("WindowManager::Initialize"));

    StartRenderer();
    ASSERT_TRUE(mRenderer->BeginFrame(mManager->GetWidth(), mManager->GetHeight()));
    mRenderer->SetClearColour(PackedColour(10, 200, 30, 255));
    mRenderer->Clear();
    // The bytes run red, green, blue, alpha from the top: 10, 200, 30, 255 is 0A C8 1E FF.
    EXPECT_EQ(ReadPixel(0, 0), 0x0AC81EFFu);
    // The opposite corner shows that the clear covered the whole back buffer and not just a
    // smaller viewport.
    EXPECT_EQ(ReadPixel(1279, 719), 0x0AC81EFFu);
    mRenderer->EndFrame();
    // The swap comes after the pixel reads, since a swap may leave the back buffer's content
    // undefined.
    mManager->Swap();
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
}

TEST_F(HeadlessWindowTest, InjectedTextBecomesCharactersAndWhatIsNotUtf8IsDroppedAndLoggedOnce)
{
    MakeHeadless();
    std::vector<Message> messages;
    // Takes away whatever the window had queued already, so that only the injected text is counted
    // below.
    Headless().TakeMessages(messages);
    messages.clear();
    // C3 9F, E2 82 AC and F0 9F 94 A5 are whole sequences of two, three and four bytes. FF never
    // occurs in UTF-8 and has to be skipped without losing what follows, and the backspace must
    // not come out as a character.
    Headless().InjectText("\xC3\x9F\xFF\xE2\x82\xAC\b\xF0\x9F\x94\xA5");
    // A lead byte with nothing after it: the text ends inside a sequence.
    Headless().InjectText("\xC3");
    Headless().TakeMessages(messages);
    std::vector<uint64_t> characters;
    for (const Message& m : messages)
        if (m.mMessage == WM_CHAR)
            characters.push_back(m.mWParam);
    // 0x1F525 does not fit in 16 bits, so it has to arrive as one whole code point and not as a
    // surrogate pair.
    EXPECT_EQ(characters, (std::vector<uint64_t>{0xDF, 0x20AC, 0x1F525}));
    // Two calls held bad bytes, yet the log has one line.
    EXPECT_EQ(CountOf(Log(), "injected text that is not UTF-8 is dropped"), 1u);
}

TEST_F(HeadlessWindowTest, AnEGLFailureIsRetriedOnceAt800x600)
{
    MakeHeadless();
    // Only the first attempt, at 1280x720, fails.
    Headless().FailNextSurfaces(1);
    ASSERT_TRUE(mManager->Initialize());
    EXPECT_TRUE(Logged("EGL: eglGetPlatformDisplay failed"));
    EXPECT_TRUE(Logged("WARNING: Unsupported resolution 1280x720.\n"));
    // The warning belongs to a failed size, and 800x600 worked.
    EXPECT_FALSE(Logged("WARNING: Unsupported resolution 800x600."));
    // The window is created anew for the second attempt, not just its surface.
    EXPECT_EQ(Headless().GetCreateCount(), 2u);
    EXPECT_EQ(mRenderer->GetBackBufferWidth(), 800u);
    EXPECT_EQ(mRenderer->GetBackBufferHeight(), 600u);
    EXPECT_TRUE(IsGLApiLoaded());
}

TEST_F(HeadlessWindowTest, TwoEGLFailuresLogTheErrorAndFailCleanly)
{
    MakeHeadless();
    // Both the first size and the fallback fail, which uses up the attempts.
    Headless().FailNextSurfaces(2);
    EXPECT_FALSE(mManager->Initialize());
    const std::string log = Log();
    // The second attempt's EGL line follows the first warning directly, so the search string
    // checks the order as well as the text.
    EXPECT_NE(log.find("WARNING: Unsupported resolution 1280x720.\nEGL: "), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING: Unsupported resolution 800x600.\nERROR: Error initializing OpenGl.  Your monitor "
                       "does not support the specified resolutions or your video drivers do not support OpenGL "
                       "ES 2.0.\n"),
              std::string::npos)
        << log;
    // Nothing of the attempts is left behind.
    EXPECT_FALSE(Headless().IsCreated());
    // The function table and the context must both be gone, or later code could take the failed
    // start for a working one.
    EXPECT_FALSE(IsGLApiLoaded());
    EXPECT_EQ(mManager->GetGLWindow().mContext, nullptr);
}

TEST_F(HeadlessWindowTest, ASavedSizeTheDesktopCannotGiveTakesTheFallback)
{
    MakeHeadless();
    // Only the width is saved; the height keeps its default, hence -5x720 in the warning.
    Set("windowed_width", "-5");
    ASSERT_TRUE(mManager->Initialize());
    EXPECT_TRUE(Logged("WARNING: Unsupported resolution -5x720."));
    EXPECT_EQ(mRenderer->GetBackBufferWidth(), 800u);
}

TEST_F(HeadlessWindowTest, DisplayTablesListDesktopDisplaysWithSortedUniqueRefreshRates)
{
    // Of MAIN's eight modes two are 16-bit and one 1920x1080 at 60 is a repeat, which leaves five.
    // The order is mixed so that the sorting has work to do.
    MakeHeadless({MakeDisplay("MAIN",
                              {{1920, 1080, 60, 32},
                               {1366, 768, 60, 32},
                               {1920, 1080, 59, 32},
                               {1920, 1080, 60, 32},
                               {1280, 1024, 75, 32},
                               {1280, 1024, 60, 32},
                               {800, 600, 60, 16},
                               {1920, 1080, 50, 16}},
                              {0, 0, 1920, 1080}),
                  MakeDisplay("DETACHED", {{1024, 768, 60, 32}}, {0, 0, 1024, 768}, false)});
    // DETACHED is not part of the desktop and gets no id.
    ASSERT_EQ(mManager->GetNumDisplays(), 1);
    EXPECT_EQ(mManager->GetDisplayName(0), "MAIN");
    // (w << 16) + h: 1280x1024 comes before 1366x768; 16-bit modes are not listed.
    struct Mode
    {
        int32_t w, h, hz;
    };
    // Within one size the refresh rates rise. The shift by 16 makes the width decide first and the
    // height only between equal widths.
    const Mode expected[] = {{1280, 1024, 60}, {1280, 1024, 75}, {1366, 768, 60}, {1920, 1080, 59}, {1920, 1080, 60}};
    ASSERT_EQ(mManager->GetNumDisplayModes(0), 5);
    for (int32_t i = 0; i < 5; ++i)
    {
        int32_t w, h, hz;
        mManager->GetDisplayMode(0, i, w, h, hz);
        EXPECT_EQ(w, expected[i].w) << i;
        EXPECT_EQ(h, expected[i].h) << i;
        EXPECT_EQ(hz, expected[i].hz) << i;
    }
    // The 50 Hz mode is 16-bit only, so 59 and 60 remain.
    EXPECT_EQ(mManager->GetNumRefreshRates(0, 1920, 1080), 2);
    EXPECT_EQ(mManager->GetRefreshRate(0, 1920, 1080, 0), 59);
    EXPECT_EQ(mManager->GetRefreshRate(0, 1920, 1080, 1), 60);
    // A size that is not listed still counts one rate, and that rate is 0, so a caller always has
    // an entry to read.
    EXPECT_EQ(mManager->GetNumRefreshRates(0, 640, 480), 1);
    EXPECT_EQ(mManager->GetRefreshRate(0, 640, 480, 0), 0);
    EXPECT_EQ(mManager->GetRefreshRate(0, 1920, 1080, 2), 0);
    // The id counts in the sorted table: the current 1920x1080 at 60 was given first but stands
    // last, at 4.
    EXPECT_EQ(mManager->GetCurrentDisplayModeID(0), 4);
    EXPECT_TRUE(Logged("CURRENT: 1920, 1080, 60"));

    // Ids and indexes out of range answer the empty values.
    int32_t w = 0, h = 0, hz = 0;
    // The table holds indexes 0 to 4, so 5 is the first one past its end.
    mManager->GetDisplayMode(0, 5, w, h, hz);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(hz, -1);
    mManager->GetDisplayMode(-1, 0, w, h, hz);
    EXPECT_EQ(w, -1);
    // Id 1 is the first past the only listed display. The empty values differ by call: no name, 0
    // modes, mode id 0, but 1 refresh rate.
    for (int32_t bad : {-1, 1, 3})
    {
        EXPECT_EQ(mManager->GetDisplayName(bad), "") << bad;
        EXPECT_EQ(mManager->GetNumDisplayModes(bad), 0) << bad;
        EXPECT_EQ(mManager->GetNumRefreshRates(bad, 1920, 1080), 1) << bad;
        EXPECT_EQ(mManager->GetCurrentDisplayModeID(bad), 0) << bad;
    }
}

TEST_F(HeadlessWindowTest, AVanishedFullScreenDisplayFallsBackToTheFirst)
{
    MakeTwoDisplays();
    Set("fullscreen", "true");
    // With two displays the valid ids are 0 and 1.
    Set("display_id", "3");
    Set("fullscreen_width", "1920");
    Set("fullscreen_height", "1080");
    ASSERT_TRUE(mManager->Initialize());
    EXPECT_TRUE(Logged("Previously selected display is no longer available. Falling back to primary display "
                       "device."));
    EXPECT_TRUE(Logged("WindowManager::SetFullscreen(0, 1920, 1080, 60)"));
    EXPECT_TRUE(mManager->IsFullscreen());
    EXPECT_TRUE(Headless().IsFullscreenStyle());
    EXPECT_TRUE(Headless().IsCursorConfined());
    // The fallback is written back, so the setting no longer names the missing display.
    EXPECT_EQ(Get("display_id"), "0");
    EXPECT_EQ(Get("fullscreen"), "true");
    EXPECT_EQ(mRenderer->GetBackBufferWidth(), 1920u);
    EXPECT_TRUE(mRecorder.Saw("size 1920x1080"));
}

TEST_F(HeadlessWindowTest, FullScreenFallbacks)
{
    struct Case
    {
        const char* name;
        bool refuseMode, refuseRestore;
        const char* width;
        bool started;
        // Log lines that must appear; unused places are null and skipped.
        const char* lines[3];
    };
    // RIGHT has no 1024x900, so the first case lands on 1280x720. 1600x900 is listed, so in the
    // other two it is the refused mode change that starts the fallback.
    const Case cases[] = {
        {"an unlisted mode becomes 1280x720 at 60",
         false,
         false,
         "1024",
         true,
         {"WindowManager::SetFullscreen(1, 1280, 720, 60)", nullptr, nullptr}},
        {"a refused mode falls back to windowed",
         true,
         false,
         "1600",
         true,
         {"Failed to set 1600x900@60Hz fullscreen on display 1", "WindowManager::SetWindowed(1600, 900)", nullptr}},
        {"a refused windowed fallback stops the start",
         true,
         true,
         "1600",
         false,
         {"Failed to set 1600x900@60Hz fullscreen on display 1",
          "Failed to fallback to 1280x720 windowed mode. Exiting.", nullptr}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fixture, since a log line or setting left by the case
        // before could satisfy a check. The window goes with it and has to be made again.
        TearDown();
        SetUp();
        MakeTwoDisplays();
        // Refusals are set before Initialize, because the mode change happens inside it.
        Headless().SetRefuseModeChanges(c.refuseMode);
        Headless().SetRefuseRestore(c.refuseRestore);
        Set("fullscreen", "true");
        Set("display_id", "1");
        Set("fullscreen_width", c.width);
        Set("fullscreen_height", "900");
        EXPECT_EQ(mManager->Initialize(), c.started);
        for (const char* line : c.lines)
        {
            if (!line)
                continue;
            EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
        }
        if (c.started)
        {
            // A start can succeed in either state: full screen if the mode was taken, windowed if
            // it was refused.
            EXPECT_EQ(mManager->IsFullscreen(), !c.refuseMode);
        }
    }
}

TEST_F(HeadlessWindowTest, FullScreenWithNoDisplayStopsTheStart)
{
    auto window = std::make_unique<HeadlessWindow>();
    mHeadless = window.get();
    // MakeHeadless would take an empty list as a wish for the default displays, so the window is
    // put together by hand here.
    window->SetDisplays({});
    MakeManager(std::move(window));
    Set("fullscreen", "true");
    // Without a display there is no windowed fallback either: the start fails.
    EXPECT_FALSE(mManager->Initialize());
    EXPECT_TRUE(Logged("No valid display devices (no monitors available)."));
}

TEST_F(HeadlessWindowTest, FullScreenDrawsIntoABackBufferOfTheModesSize)
{
    MakeTwoDisplays();
    ASSERT_TRUE(mManager->Initialize());
    StartRenderer();
    // The renderer is already running at the window's size here, so the back buffer has to grow
    // with the switch.
    ASSERT_TRUE(mManager->SetFullscreen(0, 1920, 1080, 60));
    ASSERT_TRUE(mRenderer->BeginFrame(mManager->GetWidth(), mManager->GetHeight()));
    mRenderer->SetClearColour(PackedColour(1, 2, 3, 255));
    mRenderer->Clear();
    // This pixel exists only in a buffer of the full 1920x1080.
    EXPECT_EQ(ReadPixel(1919, 1079), 0x010203FFu);
    mRenderer->EndFrame();
    // Back to the window: the desktop mode returns.
    ASSERT_TRUE(mManager->SetWindowed(1280, 720));
    EXPECT_FALSE(Headless().IsFullscreenStyle());
    EXPECT_FALSE(Headless().IsCursorConfined());
    EXPECT_EQ(Get("fullscreen"), "false");
    DisplayModeInfo mode;
    ScreenRect area;
    ASSERT_TRUE(Headless().GetCurrentDisplayMode("LEFT", mode, area));
    EXPECT_EQ(mode.mWidth, 1920u);
}

TEST_F(HeadlessWindowTest, SettingADisplayModeByIndexSavesItsSizeAndAnUnknownIndexIsRefused)
{
    MakeTwoDisplays();
    ASSERT_TRUE(mManager->Initialize());
    // The arguments are display, mode index and full screen. Sorted, RIGHT lists 1280x720 at 0 and
    // 1600x900 at 1.
    ASSERT_TRUE(mManager->SetDisplayMode(1, 1, true));
    EXPECT_EQ(Get("fullscreen_width"), "1600");
    EXPECT_EQ(Get("fullscreen_height"), "900");
    EXPECT_EQ(Get("display_id"), "1");
    // RIGHT has two modes, so index 7 is refused, as is display 5 below. Neither may touch the
    // settings saved before.
    EXPECT_FALSE(mManager->SetDisplayMode(1, 7, true));
    EXPECT_FALSE(mManager->SetFullscreen(5, 1280, 720, 60));
    EXPECT_TRUE(Logged("Failed to set 1280x720@60Hz fullscreen on display 5"));
    EXPECT_EQ(Get("fullscreen_width"), "1600");
    // With the last argument false the same call leaves full screen.
    EXPECT_TRUE(mManager->SetDisplayMode(0, 0, false));
    EXPECT_FALSE(mManager->IsFullscreen());
}

TEST_F(HeadlessWindowTest, WindowMessagesBecomeDisplayEventsAndSettings)
{
    MakeHeadless();
    ASSERT_TRUE(mManager->Initialize());
    // Handles the messages the window queued when it was created, apart from those posted below.
    mManager->PumpMessages();
    // The new window's own size and place.
    EXPECT_TRUE(mRecorder.Saw("size 1280x720"));
    EXPECT_TRUE(mRecorder.Saw("move 64,48"));
    EXPECT_EQ(Get("window_x"), "64");

    // WM_SIZE carries the width in the low 16 bits and the height in the next 16.
    Post(WM_SIZE, SIZE_RESTORED, 900 | (506 << 16));
    // The mask keeps the sign bits of -20 out of the y half: the low word is 0xFFEC, which has to
    // be read back as a signed 16-bit number.
    Post(WM_MOVE, 0, (0xFFFF & -20) | (30 << 16));
    // A minimised window reports 0x0. That must reach neither the settings nor the back buffer,
    // which stay at 900x506.
    Post(WM_SIZE, SIZE_MINIMIZED, 0);
    Post(WM_KILLFOCUS, 0, 0);
    mManager->PumpMessages();
    EXPECT_EQ(Get("windowed_width"), "900");
    EXPECT_EQ(Get("windowed_height"), "506");
    EXPECT_EQ(Get("window_x"), "-20");
    EXPECT_EQ(Get("window_y"), "30");
    EXPECT_EQ(mRenderer->GetBackBufferWidth(), 900u);
    EXPECT_FALSE(mRecorder.Saw("size 0x0"));
    EXPECT_FALSE(mManager->HasFocus());
    // Every message also reaches the application's queue, for input.
    Message first;
    ASSERT_TRUE(PeekAppMessage(first));
    EXPECT_EQ(first.mMessage, static_cast<uint32_t>(WM_SIZE));

    Post(WM_SETFOCUS, 0, 0);
    // Closing reaches the listener as a quit event.
    Post(WM_CLOSE, 0, 0);
    mManager->PumpMessages();
    EXPECT_TRUE(mManager->HasFocus());
    EXPECT_TRUE(mRecorder.Saw("quit"));
}

TEST_F(HeadlessWindowTest, ResizingWhileFullScreenSavesNothing)
{
    MakeTwoDisplays();
    ASSERT_TRUE(mManager->Initialize());
    // The creation messages are handled while still windowed, so the window's own size and place
    // are saved before the switch.
    mManager->PumpMessages();
    ASSERT_TRUE(mManager->SetFullscreen(0, 1280, 720, 60));
    // Read after the switch, so that only the two messages below could change them.
    const std::string width = Get("windowed_width"), x = Get("window_x");
    Post(WM_SIZE, SIZE_RESTORED, 1000 | (700 << 16));
    Post(WM_MOVE, 0, 5 | (5 << 16));
    mManager->PumpMessages();
    EXPECT_EQ(Get("windowed_width"), width);
    EXPECT_EQ(Get("window_x"), x);
    // The back buffer still follows the new size; only the saving is held back, which keeps the
    // windowed size for the return.
    EXPECT_EQ(mRenderer->GetBackBufferWidth(), 1000u);
}

TEST_F(HeadlessWindowTest, ASavedPlaceIsRestoredAndAPlaceOffEveryDisplayIsBroughtBack)
{
    MakeTwoDisplays();
    // x 2000 lies within RIGHT's 1920 to 3200, so the place is kept and display 1 is the current
    // one.
    Set("window_x", "2000");
    Set("window_y", "100");
    ASSERT_TRUE(mManager->Initialize());
    EXPECT_TRUE(Logged("   Saved Client Pos (2000 x 100)\n   Adjusted Window Pos (2000 x 100)\nEnsureWindowOnScreen\n"
                       "   All good."));
    EXPECT_EQ(Headless().GetClientRect().mLeft, 2000);
    EXPECT_EQ(mManager->GetCurrentDisplay(), 1);

    // A fresh fixture, so that the log and settings of the first half cannot answer for the
    // second.
    TearDown();
    SetUp();
    MakeTwoDisplays();
    Set("window_x", "-5000");
    Set("window_y", "100");
    ASSERT_TRUE(mManager->Initialize());
    EXPECT_TRUE(Logged("EnsureWindowOnScreen\n   It's not...\n   Monitor Work Area (0 x 0)"));
    // The window is moved to the left edge of LEFT's work area, so the current display is 0 again.
    EXPECT_EQ(Headless().GetClientRect().mLeft, 0);
    EXPECT_EQ(mManager->GetCurrentDisplay(), 0);
}

TEST_F(HeadlessWindowTest, TheCursorIsReportedUpwardAndClampedToTheClientArea)
{
    MakeHeadless();
    ASSERT_TRUE(mManager->Initialize());
    const ScreenRect client = Headless().GetClientRect();
    struct Case
    {
        int32_t screenX, screenY, x, y;
    };
    // The manager's y is mBottom - 1 - screenY, as mBottom is one past the last row: the bottom
    // row gives 0 and the top row of 720 gives 719. Points outside are clamped to the nearest
    // edge.
    const Case cases[] = {
        {client.mLeft, client.mBottom - 1, 0, 0},
        {client.mLeft + 100, client.mTop, 100, 719},
        {client.mLeft + 100, client.mTop - 50, 100, 719}, // above the window
        {client.mRight + 10, client.mBottom + 10, 1279, 0},
    };
    for (const Case& c : cases)
    {
        Headless().SetCursorScreenPosition(c.screenX, c.screenY);
        // -1 is no possible answer, so an output left unwritten would show.
        int32_t x = -1, y = -1;
        mManager->GetCursorPosition(x, y);
        EXPECT_EQ(x, c.x) << c.screenX << "," << c.screenY;
        EXPECT_EQ(y, c.y) << c.screenX << "," << c.screenY;
    }
    // Setting is the reverse of reading: y 0 goes to the bottom row of the client area.
    mManager->SetCursorPosition(5, 0);
    int32_t sx, sy;
    Headless().GetCursorScreenPosition(sx, sy);
    EXPECT_EQ(sx, client.mLeft + 5);
    EXPECT_EQ(sy, client.mBottom - 1);
    // Clamped before the conversion: -3 becomes 0 and 5000 becomes 719, which is the top row.
    mManager->SetCursorPosition(-3, 5000);
    Headless().GetCursorScreenPosition(sx, sy);
    EXPECT_EQ(sx, client.mLeft);
    EXPECT_EQ(sy, client.mTop);
    mManager->SetCursorVisible(false);
    EXPECT_FALSE(Headless().IsCursorVisible());
    Headless().SetClipboardText("pasted");
    EXPECT_EQ(mManager->GetClipboardText(), "pasted");
}

TEST(WindowSizingTest, TheDraggedSizeKeeps16To9AndTheMinimum)
{
    struct Case
    {
        SizingEdge edge;
        ClientSize dragged, result;
    };
    // The dragged edge decides and the other dragged value is ignored. Width 1000 gives 1000 * 9 /
    // 16 = 562.5, cut to 562, and height 400 gives 400 * 16 / 9 = 711.1, cut to 711. Below 640
    // wide or 360 high the result is 640x360.
    const Case cases[] = {
        {SizingEdge::Width, {500, 900}, {640, 360}},    {SizingEdge::Width, {1280, 100}, {1280, 720}},
        {SizingEdge::Width, {1000, 1000}, {1000, 562}}, {SizingEdge::Width, {1920, 1080}, {1920, 1080}},
        {SizingEdge::Height, {100, 300}, {640, 360}},   {SizingEdge::Height, {2000, 400}, {711, 400}},
        {SizingEdge::Height, {0, 720}, {1280, 720}},
    };
    for (const Case& c : cases)
    {
        const ClientSize out = ApplySizingRule(c.edge, c.dragged);
        EXPECT_EQ(out.mWidth, c.result.mWidth) << c.dragged.mWidth << "x" << c.dragged.mHeight;
        EXPECT_EQ(out.mHeight, c.result.mHeight) << c.dragged.mWidth << "x" << c.dragged.mHeight;
    }
}

// Finds an attribute's value in an EGL_NONE-terminated list; -2 when absent.
int32_t Attribute(const std::vector<int32_t>& list, int32_t name)
{
    // The list holds name and value in turn, so the steps of two compare names only; a value could
    // equal the number of some name. The i + 1 bound keeps the read inside a list that ends on a
    // lone EGL_NONE.
    for (size_t i = 0; i + 1 < list.size() && list[i] != EGL_NONE; i += 2)
        if (list[i] == name)
            return list[i + 1];
    // -2 and not -1, because EGL_DONT_CARE is -1 and is a real value in these lists.
    return -2;
}

TEST(EGLAttributesTest, TheConfigAsksForAnES2ConfigOfTheSurfaceMade)
{
    for (const bool offscreen : {false, true})
    {
        const std::vector<int32_t> config = BuildConfigAttributes(0, offscreen);
        // EGL reads the list up to this end mark, having no length to go by.
        EXPECT_EQ(config.back(), EGL_NONE);
        EXPECT_EQ(Attribute(config, EGL_RENDERABLE_TYPE), EGL_OPENGL_ES2_BIT);
        // A config can only make the kinds of surface named in its type bits, so the off-screen
        // case has to ask for pbuffers.
        EXPECT_EQ(Attribute(config, EGL_SURFACE_TYPE), offscreen ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT);
        EXPECT_EQ(Attribute(config, EGL_RED_SIZE), 5);
        EXPECT_EQ(Attribute(config, EGL_ALPHA_SIZE), EGL_DONT_CARE);
        EXPECT_EQ(Attribute(config, EGL_SAMPLE_BUFFERS), 0);
    }
    // With the four flags together, alpha, depth and stencil get 8 bits each and multisampling is
    // on.
    const std::vector<int32_t> all = BuildConfigAttributes(1 | 2 | 4 | 8, false);
    EXPECT_EQ(Attribute(all, EGL_ALPHA_SIZE), 8);
    EXPECT_EQ(Attribute(all, EGL_DEPTH_SIZE), 8);
    EXPECT_EQ(Attribute(all, EGL_STENCIL_SIZE), 8);
    EXPECT_EQ(Attribute(all, EGL_SAMPLE_BUFFERS), 1);
}

TEST(EGLAttributesTest, ThePostSubBufferAttributeGoesOnlyToDisplaysThatNameIt)
{
    const int32_t kPostSubBuffer = 0x30BE;
    struct Case
    {
        const char* extensions;
        uint32_t flags;
        // The attribute's value in the list, or -2 where it must be left out altogether.
        int32_t value;
    };
    // The third list holds only lookalikes: one begins with the full name and goes on, so a plain
    // substring search would accept it. The name has to match as a whole word, at the end of the
    // list or at its start. Flag 16 sets the value; without it a display that names the extension
    // still gets the attribute, as EGL_FALSE.
    const Case cases[] = {
        {nullptr, 16, -2},
        {"EGL_KHR_image_base EGL_MESA_drm_image", 16, -2},
        {"EGL_NV_post_sub_buffer_extra EGL_XNV_post_sub_buffer", 16, -2},
        {"EGL_KHR_image_base EGL_NV_post_sub_buffer", 16, EGL_TRUE},
        {"EGL_NV_post_sub_buffer EGL_KHR_image_base", 0, EGL_FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Attribute(BuildWindowSurfaceAttributes(c.flags, c.extensions), kPostSubBuffer), c.value)
            << (c.extensions ? c.extensions : "(none)");
}
} // namespace
