#pragma once

// The game's one window: the displays and their modes, the window with its
// GL context, windowed and full-screen modes, the window's size, place,
// display and refresh rate kept in the [graphics] settings, the renderer's
// back-buffer size kept equal to the window, the cursor, the clipboard and
// the presenting of each frame. Main thread only, except that Swap and a
// capture of the window's pixels exclude each other through the window mutex.

#include "renderlib/glwindow.h"

#include "systemlib/eventdispatcher.h"
#include "systemlib/messages.h"
#include "systemlib/mutex.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PlatformWindow;
class Renderer;
class Settings;
struct ScreenRect;

class WindowManager : public EventListener
{
public:
    // Listens to display events 0, 1 and 2 on the dispatcher and lists the
    // platform's displays attached to the desktop with their 32-bit modes.
    // The window's place, size and mode come from the [graphics] section of
    // the settings and go back there (null: the defaults, nothing kept).
    // Nothing is owned.
    WindowManager(Renderer* renderer, EventDispatcher* displayEvents, PlatformWindow* platform, Settings* settings);
    ~WindowManager() override;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Creates the window and its context from the settings (one retry at
    // 800 x 600) and enters the saved mode; false when the game cannot start.
    bool Initialize();
    bool SetFullscreen(int32_t display, int32_t width, int32_t height, int32_t refresh);
    bool SetWindowed(int32_t width, int32_t height);
    // The display's mode by index (full screen) or the saved windowed size.
    bool SetDisplayMode(int32_t display, int32_t modeIndex, bool fullscreen);

    // Display events 0 (apply the settings), 1 (the size) and 2 (the place).
    bool OnEvent(const GameEvent& event) override;

    // Presents the frame under the window mutex.
    void Swap();
    Mutex& GetWindowMutex() { return mWindowMutex; }

    // Handles the window's messages since the last call, each then posted
    // to the application's queue for the input manager.
    void PumpMessages();
    // One window message: close, destroy, size, move and focus.
    void WindowProc(const Message& message);

    // Display queries; a display id or an index out of range answers the
    // empty value (empty name, no modes, -1 for a mode).
    int32_t GetNumDisplays() const { return static_cast<int32_t>(mDisplays.size()); }
    std::string GetDisplayName(int32_t display) const;
    int32_t GetNumDisplayModes(int32_t display) const;
    void GetDisplayMode(int32_t display, int32_t modeIndex, int32_t& width, int32_t& height, int32_t& refresh) const;
    // 1 when the resolution is not listed.
    int32_t GetNumRefreshRates(int32_t display, int32_t width, int32_t height) const;
    // 0 when the resolution or the index is not listed.
    int32_t GetRefreshRate(int32_t display, int32_t width, int32_t height, int32_t index) const;
    // The mode index of what the display shows now; 0 when not listed.
    int32_t GetCurrentDisplayModeID(int32_t display) const;
    int32_t GetFullscreenDisplayID() const;
    int32_t GetFullscreenDisplayRefreshRate() const;
    // The first display holding the window's top-left corner; -1 for none.
    int32_t GetCurrentDisplay() const;

    // The cursor, with y counted upward from the client area's bottom.
    void SetCursorVisible(bool visible);
    bool IsCursorVisible() const { return mCursorVisible; }
    void SetCursorPosition(int32_t x, int32_t y);
    void GetCursorPosition(int32_t& x, int32_t& y) const;
    std::string GetClipboardText() const;

    PlatformWindow* GetWindowHandle() const { return mPlatform; }
    const GLWindow& GetGLWindow() const { return mWindow; }
    // The last size given to the renderer.
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    bool HasFocus() const { return mHasFocus; }
    bool IsFullscreen() const { return mFullscreen; }

private:
    struct RefreshRate
    {
        int32_t mRate;
        uint32_t mModeNumber;
    };
    struct DisplayRecord
    {
        std::string mName;
        std::string mDescription;
        // By (width << 16) + height.
        std::map<uint32_t, std::vector<RefreshRate>> mModes;
    };

    bool CreateWindowAt(uint32_t width, uint32_t height);
    void SetClientSize(int32_t width, int32_t height);
    void RestoreWindowPosition();
    void EnsureWindowOnScreen();
    // The display whose area is nearest the window (containing it first).
    int32_t GetNearestDisplay() const;
    bool GetWorkArea(int32_t display, ScreenRect& out) const;
    void SetSize(int32_t width, int32_t height);
    bool IsValidDisplay(int32_t display) const { return display >= 0 && display < GetNumDisplays(); }
    bool HasMode(int32_t display, int32_t width, int32_t height, int32_t refresh) const;

    Mutex mWindowMutex;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    Renderer* mRenderer;
    GLWindow mWindow;
    EventDispatcher* mDisplayEvents;
    PlatformWindow* mPlatform;
    Settings* mSettings;
    std::vector<DisplayRecord> mDisplays;
    bool mHasFocus = true;
    bool mCursorVisible = true;
    bool mFullscreen = false;
    bool mCreated = false;
    int32_t mLastClientWidth = 0;
    int32_t mLastClientHeight = 0;
};
