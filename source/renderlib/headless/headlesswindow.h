#pragma once

// The window of a run with no desktop: nothing is shown and GL draws into an
// off-screen surface on the surfaceless EGL platform. The displays are a
// fixed list, the cursor and the clipboard live in memory, and size and
// move messages follow what the window manager asks, as a desktop would
// send them. Tests change the display list, refuse mode changes, make the
// surface fail and post messages as the desktop.

#include "renderlib/platformwindow.h"

#include <deque>

class HeadlessWindow : public PlatformWindow
{
public:
    struct Display
    {
        DisplayDeviceInfo mInfo;
        // In the order the display lists them (mode numbers).
        std::vector<DisplayModeInfo> mModes;
        DisplayModeInfo mCurrent;
        ScreenRect mArea;
        ScreenRect mWorkArea;
    };

    // One display, "HEADLESS0", at 1920 x 1080, 60 Hz, with its usual modes.
    HeadlessWindow();
    ~HeadlessWindow() override;

    const char* GetName() const override { return "headless"; }
    bool GetDisplayDevice(uint32_t index, DisplayDeviceInfo& out) const override;
    bool GetDisplayMode(const std::string& device, uint32_t number, DisplayModeInfo& out) const override;
    bool GetCurrentDisplayMode(const std::string& device, DisplayModeInfo& mode, ScreenRect& area) const override;
    bool GetWorkArea(const std::string& device, ScreenRect& out) const override;
    bool ChangeDisplayMode(const std::string& device, const DisplayModeInfo& mode) override;
    bool RestoreDisplayModes() override;

    bool Create(const char* title, uint32_t clientWidth, uint32_t clientHeight) override;
    void Destroy() override;
    NativeSurface GetNativeSurface() const override;
    void SetFullscreenStyle(bool fullscreen) override { mFullscreen = fullscreen; }
    void SetClientSize(uint32_t width, uint32_t height) override;
    void MoveWindow(int32_t x, int32_t y) override;
    void SetClientRect(const ScreenRect& rect) override;
    ScreenRect GetWindowRect() const override { return mClient; }
    ScreenRect GetClientRect() const override { return mClient; }
    void TakeMessages(std::vector<Message>& out) override;

    void SetCursorVisible(bool visible) override { mCursorVisible = visible; }
    void SetCursorScreenPosition(int32_t x, int32_t y) override;
    void GetCursorScreenPosition(int32_t& x, int32_t& y) const override;
    void ConfineCursor(bool confine) override { mCursorConfined = confine; }
    std::string GetClipboardText() override { return mClipboard; }

    // What tests change.
    void SetDisplays(std::vector<Display> displays) { mDisplays = std::move(displays); }
    const std::vector<Display>& GetDisplays() const { return mDisplays; }
    void SetRefuseModeChanges(bool refuse) { mRefuseModeChanges = refuse; }
    void SetRefuseRestore(bool refuse) { mRefuseRestore = refuse; }
    // The next count surfaces name no EGL platform, so making them fails in EGL.
    void FailNextSurfaces(uint32_t count) { mFailSurfaces = count; }
    // Queues a message as the desktop would send it.
    void PostMessage(const Message& message) { mMessages.push_back(message); }
    // Text as an input method commits it: its characters become messages as
    // the X11 window makes them (what is not UTF-8 dropped, logged once).
    void InjectText(const std::string& utf8);
    void SetClipboardText(std::string text) { mClipboard = std::move(text); }
    bool IsCreated() const { return mCreated; }
    bool IsFullscreenStyle() const { return mFullscreen; }
    bool IsCursorVisible() const { return mCursorVisible; }
    bool IsCursorConfined() const { return mCursorConfined; }
    const std::string& GetTitle() const { return mTitle; }
    uint32_t GetCreateCount() const { return mCreateCount; }

    // Where a new window's client area goes.
    static constexpr int32_t kDefaultX = 64;
    static constexpr int32_t kDefaultY = 48;

private:
    Display* Find(const std::string& device);
    const Display* Find(const std::string& device) const;
    void QueueSize();
    void QueueMove();

    std::vector<Display> mDisplays;
    // The desktop modes of displays changed for full screen.
    std::vector<std::pair<std::string, DisplayModeInfo>> mChanged;
    std::deque<Message> mMessages;
    bool mBadTextLogged = false;
    ScreenRect mClient;
    std::string mTitle;
    std::string mClipboard;
    int32_t mCursorX = 0;
    int32_t mCursorY = 0;
    uint32_t mFailSurfaces = 0;
    bool mSurfaceFails = false;
    uint32_t mCreateCount = 0;
    bool mCreated = false;
    bool mFullscreen = false;
    bool mCursorVisible = true;
    bool mCursorConfined = false;
    bool mRefuseModeChanges = false;
    bool mRefuseRestore = false;
};
