#pragma once

// The game window as the desktop offers it: one top-level window that GL
// draws into, the displays and their modes, the cursor and the clipboard.
// The window manager is written against this interface; x11/ puts the window
// on an X server, headless/ keeps everything in memory over an off-screen
// surface. Coordinates are desktop pixels with y growing downward;
// rectangles exclude their right and bottom edges. Main thread only.

#include "systemlib/messages.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>
#include <vector>

struct ScreenRect
{
    int32_t mLeft = 0;
    int32_t mTop = 0;
    int32_t mRight = 0;
    int32_t mBottom = 0;

    int32_t Width() const { return mRight - mLeft; }
    int32_t Height() const { return mBottom - mTop; }
    // Left and top inclusive, right and bottom exclusive.
    bool Contains(int32_t x, int32_t y) const { return x >= mLeft && x < mRight && y >= mTop && y < mBottom; }
};

// One display device (a screen of the desktop).
struct DisplayDeviceInfo
{
    std::string mName;        // unique per display
    std::string mDescription; // what the desktop calls it
    bool mAttached = false;   // part of the desktop
};

struct DisplayModeInfo
{
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mRefreshRate = 0; // whole hertz
    uint32_t mBitsPerPixel = 0;
};

// Where EGL finds the window: an EGL platform, its native display and the
// native window. Without a window the surface is an off-screen buffer of
// the client size.
struct NativeSurface
{
    uint32_t mPlatform = 0; // EGL_PLATFORM_* of EGL 1.5 or its extensions
    void* mDisplay = nullptr;
    // Points at the native window handle (as eglCreatePlatformWindowSurface takes it); null for none.
    void* mWindow = nullptr;
    // The visual of the window, which the surface's config should share; 0 for any.
    uint32_t mVisualId = 0;
};

class PlatformWindow : public PolymorphicBase
{
public:
    // "X11" or "headless", for the log.
    virtual const char* GetName() const = 0;

    // Displays by index from 0 until false.
    virtual bool GetDisplayDevice(uint32_t index, DisplayDeviceInfo& out) const = 0;
    // A display's modes by number from 0 until false.
    virtual bool GetDisplayMode(const std::string& device, uint32_t number, DisplayModeInfo& out) const = 0;
    // The mode a display shows now and its place on the desktop.
    virtual bool GetCurrentDisplayMode(const std::string& device, DisplayModeInfo& mode, ScreenRect& area) const = 0;
    // The part of a display that windows may cover (panels and docks left out).
    virtual bool GetWorkArea(const std::string& device, ScreenRect& out) const = 0;
    // Switches a display to the mode's size and refresh rate for full screen;
    // false when the display refuses it.
    virtual bool ChangeDisplayMode(const std::string& device, const DisplayModeInfo& mode) = 0;
    // Every display changed by ChangeDisplayMode back to its desktop mode; false when refused.
    virtual bool RestoreDisplayModes() = 0;

    // Creates and shows the window with a client area of that size, where
    // the desktop places new windows. Its messages start with its size and place.
    virtual bool Create(const char* title, uint32_t clientWidth, uint32_t clientHeight) = 0;
    // Destroys the window and drops its pending messages; nothing when there is none.
    virtual void Destroy() = 0;
    virtual NativeSurface GetNativeSurface() const = 0;

    // Borderless over its display (full screen) or framed.
    virtual void SetFullscreenStyle(bool fullscreen) = 0;
    virtual void SetClientSize(uint32_t width, uint32_t height) = 0;
    // Puts the outer top-left corner of the window (its frame's) at the point.
    virtual void MoveWindow(int32_t x, int32_t y) = 0;
    // Places and sizes the client area.
    virtual void SetClientRect(const ScreenRect& rect) = 0;
    // The window with its frame, and its client area, on the desktop.
    virtual ScreenRect GetWindowRect() const = 0;
    virtual ScreenRect GetClientRect() const = 0;

    // The window's messages since the last call, in order: WM_SIZE (restored)
    // when the client size changed, WM_MOVE when the client area moved,
    // WM_CLOSE when the user asks to close it, WM_DESTROY when something
    // other than Destroy took it away, WM_SETFOCUS and WM_KILLFOCUS, and
    // the keyboard and mouse messages of the window.
    virtual void TakeMessages(std::vector<Message>& out) = 0;
    // Whether the keyboard types into the window (a desktop's other windows
    // may hold the focus instead).
    virtual bool HasInputFocus() const { return true; }
    // Whether the window is on the screen (mapped and viewable); one with no
    // desktop always is.
    virtual bool IsShown() const { return true; }

    // Hides or shows the cursor over the client area.
    virtual void SetCursorVisible(bool visible) = 0;
    virtual void SetCursorScreenPosition(int32_t x, int32_t y) = 0;
    virtual void GetCursorScreenPosition(int32_t& x, int32_t& y) const = 0;
    // Keeps the cursor inside the window, or lets it go.
    virtual void ConfineCursor(bool confine) = 0;
    // The clipboard's text; empty when it holds none or cannot be read.
    virtual std::string GetClipboardText() = 0;
};
