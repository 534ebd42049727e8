/*
 * Runs the game's window, display modes, cursor and clipboard over one X11 connection.
 * OpenX11Window connects and hands the connection to the object, which closes it at the end.
 * TakeMessages drains the event queue into Win32-style messages, sending sizes and places through
 * ReportGeometry and keys and buttons through TranslateInput. Display queries read the server
 * afresh through ReadOutputs, and ChangeDisplayMode saves what RestoreDisplayModes later puts
 * back. A zero mWindow means there is no window, and calls that need one then do nothing. Requests
 * that may be refused clear sLastError, synchronise, then read it.
 */
#include "renderlib/x11/x11window.h"

#include "renderlib/windowsizing.h"
#include "renderlib/x11/x11keys.h"

#include "systemlib/logger.h"
#include "systemlib/timer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
// Xlib's default handler ends the process on any protocol error; a refused
// mode change or pointer grab must only fail the call that caused it.
int sLastError = 0;
// Runs inside Xlib while it reads replies, so it only records the code. The handler is set for the
// whole process, and the value stays until a caller clears it before its next checked request.
int OnXError(Display*, XErrorEvent* event)
{
    sLastError = event->error_code;
    return 0;
}

// Packs two values as the low and high 16-bit words of an lParam. Negative places survive as two's
// complement words: (-1, 20) becomes 0x0014FFFF, so a reader must sign-extend each half to get -1
// back.
int64_t PackPair(int32_t low, int32_t high)
{
    return static_cast<int64_t>((static_cast<uint32_t>(low) & 0xFFFFu) | (static_cast<uint32_t>(high) & 0xFFFFu) << 16);
}

uint32_t RefreshOf(const XRRModeInfo& mode)
{
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan)
        lines *= 2;
    if (mode.modeFlags & RR_Interlace)
        lines /= 2;
    // A mode that states no timing (virtual servers list such) counts as the
    // usual 60 Hz, the rate a full-screen request of the game asks for.
    if (mode.hTotal == 0 || lines <= 0 || mode.dotClock == 0)
        return 60;
    return static_cast<uint32_t>(std::lround(static_cast<double>(mode.dotClock) / (mode.hTotal * lines)));
}

// Owns the X connection and the resources made on it: the game window, the helper window and the
// blank cursor. The server is asked again on each display query, so a monitor plugged in or a mode
// changed elsewhere shows up without any cache to refresh.
class X11Window : public PlatformWindow
{
public:
    explicit X11Window(Display* display);
    ~X11Window() override;

    const char* GetName() const override { return "X11"; }
    bool GetDisplayDevice(uint32_t index, DisplayDeviceInfo& out) const override;
    bool GetDisplayMode(const std::string& device, uint32_t number, DisplayModeInfo& out) const override;
    bool GetCurrentDisplayMode(const std::string& device, DisplayModeInfo& mode, ScreenRect& area) const override;
    bool GetWorkArea(const std::string& device, ScreenRect& out) const override;
    bool ChangeDisplayMode(const std::string& device, const DisplayModeInfo& mode) override;
    bool RestoreDisplayModes() override;

    bool Create(const char* title, uint32_t clientWidth, uint32_t clientHeight) override;
    void Destroy() override;
    NativeSurface GetNativeSurface() const override;
    void SetFullscreenStyle(bool fullscreen) override;
    void SetClientSize(uint32_t width, uint32_t height) override;
    void MoveWindow(int32_t x, int32_t y) override;
    void SetClientRect(const ScreenRect& rect) override;
    ScreenRect GetWindowRect() const override;
    ScreenRect GetClientRect() const override;
    void TakeMessages(std::vector<Message>& out) override;
    bool HasInputFocus() const override;
    bool IsShown() const override;

    void SetCursorVisible(bool visible) override;
    void SetCursorScreenPosition(int32_t x, int32_t y) override;
    void GetCursorScreenPosition(int32_t& x, int32_t& y) const override;
    void ConfineCursor(bool confine) override;
    std::string GetClipboardText() override;

private:
    // One RandR output with its modes, or the whole screen when RandR is not usable. mModes and
    // mModeIds run in parallel: the mode at an index has its server id at the same index, so both
    // must grow together.
    struct Output
    {
        DisplayDeviceInfo mInfo;
        RROutput mOutput = 0;
        RRCrtc mCrtc = 0;
        std::vector<DisplayModeInfo> mModes;
        std::vector<RRMode> mModeIds;
        DisplayModeInfo mCurrent;
        ScreenRect mArea;
    };
    // What a CRTC showed before this object first changed it, with everything XRRSetCrtcConfig
    // needs to put it back. The outputs are copied because the server's reply is freed right
    // after.
    struct SavedCrtc
    {
        RRCrtc mCrtc;
        RRMode mMode;
        int mX, mY;
        Rotation mRotation;
        std::vector<RROutput> mOutputs;
    };

    // The server's displays as they are now, the primary one first.
    std::vector<Output> ReadOutputs() const;
    // Looks an output up by name and copies it out; out is untouched when the name is not found.
    bool FindOutput(const std::string& device, Output& out) const;
    // Reports a new size (held to the sizing rule) and a new place as messages.
    void ReportGeometry(int32_t width, int32_t height, std::vector<Message>& out);
    // Widths of the window manager's frame in the order left, right, top, bottom; zeros when none
    // are published.
    void GetFrameExtents(long extents[4]) const;
    // Asks the clipboard's owner for one format and waits for the answer. True means that an
    // answer came, not that it holds text: a refusal arrives with property None.
    bool WaitForSelection(Atom target, XEvent& out);
    // Turns one key, button or motion event into at most one message.
    void TranslateInput(XEvent& event, std::vector<Message>& out);

    Display* mDisplay;
    int mScreen;
    ::Window mRoot;
    ::Window mWindow = 0;
    // Requests selections; exists whether or not the game window does.
    ::Window mHelper = 0;
    // Made on the first hide and kept for later windows, as a cursor belongs to the connection and
    // not to a window.
    Cursor mBlankCursor = 0;
    bool mHasRandr = false;
    uint32_t mBitsPerPixel = 32;
    // One entry per changed CRTC, holding its state before the first change; empty when there is
    // nothing to restore.
    std::vector<SavedCrtc> mSaved;
    // Suspends the sizing rule in ReportGeometry, so that a full-screen size that is not 16:9 is
    // left alone.
    bool mFullscreen = false;
    // Kept even without a window, so that Create can hide the cursor on the next one.
    bool mCursorHidden = false;
    bool mGrabbed = false;
    // The last size and place told as messages, the size last asked for, and
    // the size last corrected by the sizing rule.
    ClientSize mReported{-1, -1};
    // INT32_MIN stands for no place told yet, so the first place is reported even when it is (0,
    // 0).
    int32_t mReportedX = INT32_MIN, mReportedY = INT32_MIN;
    ClientSize mRequested{-1, -1};
    ClientSize mCorrectedFrom{-1, -1};

    Atom mProtocols, mDeleteWindow, mNetWmName, mUtf8String, mNetWmState, mNetWmStateFullscreen, mNetFrameExtents,
        mNetWorkArea, mClipboard, mSelectionProperty, mIncr;
};

// Takes over an open connection. The error handler goes in first, so that errors from the requests
// below are recorded instead of ending the process. Atoms are the server's numbers for names and
// hold for the life of the connection, so they are fetched once.
X11Window::X11Window(Display* display) : mDisplay(display)
{
    XSetErrorHandler(&OnXError);
    mScreen = DefaultScreen(display);
    mRoot = RootWindow(display, mScreen);
    mProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    mDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    mNetWmName = XInternAtom(display, "_NET_WM_NAME", False);
    mUtf8String = XInternAtom(display, "UTF8_STRING", False);
    mNetWmState = XInternAtom(display, "_NET_WM_STATE", False);
    mNetWmStateFullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    mNetFrameExtents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    mNetWorkArea = XInternAtom(display, "_NET_WORKAREA", False);
    mClipboard = XInternAtom(display, "CLIPBOARD", False);
    mSelectionProperty = XInternAtom(display, "WILDLORN_SELECTION", False);
    mIncr = XInternAtom(display, "INCR", False);

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // RandR 1.3 is the least that has both XRRGetScreenResourcesCurrent and XRRGetOutputPrimary,
    // which ReadOutputs calls. 1.2 therefore falls back to the single-screen answer, while 1.3 and
    // 2.0 pass.
    mHasRandr = XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
                (major > 1 || minor >= 3);

    int count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count))
    {
        // Modes are listed by bits stored per pixel, not by colour depth: a screen of depth 24
        // commonly stores 32 bits. With no matching format the default of 32 stays.
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == DefaultDepth(display, mScreen))
                mBitsPerPixel = formats[i].bits_per_pixel;
        XFree(formats);
    }
    // InputOnly windows have no depth or border, hence the zeros. This one is never mapped, so the
    // user never sees it.
    mHelper = XCreateWindow(display, mRoot, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    // A held key repeats as presses alone, not as release and press pairs.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
}

// The order matters: modes are restored and resources freed while the connection is still open,
// and closing it comes last.
X11Window::~X11Window()
{
    Destroy();
    RestoreDisplayModes();
    if (mBlankCursor)
        XFreeCursor(mDisplay, mBlankCursor);
    if (mHelper)
        XDestroyWindow(mDisplay, mHelper);
    XCloseDisplay(mDisplay);
}

// Builds the list from the server's present state. Each output's mode ids are matched against the
// screen's shared mode table to get sizes and timings. Detached outputs are listed too, with
// mAttached false. An empty list means that the server gave no resources.
std::vector<X11Window::Output> X11Window::ReadOutputs() const
{
    std::vector<Output> outputs;
    if (!mHasRandr)
    {
        // One screen, one mode: what the core protocol knows.
        Output screen;
        screen.mInfo = {"SCREEN0", "X screen", true};
        const uint32_t width = static_cast<uint32_t>(DisplayWidth(mDisplay, mScreen));
        const uint32_t height = static_cast<uint32_t>(DisplayHeight(mDisplay, mScreen));
        screen.mCurrent = {width, height, 60, mBitsPerPixel};
        screen.mModes.push_back(screen.mCurrent);
        screen.mModeIds.push_back(0);
        screen.mArea = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        outputs.push_back(screen);
        return outputs;
    }
    // The Current variant returns what the server already knows without probing the monitors
    // again, which can be slow; these queries are made often enough for that to matter.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(mDisplay, mRoot);
    if (!resources)
        return outputs;
    const RROutput primary = XRRGetOutputPrimary(mDisplay, mRoot);
    for (int i = 0; i < resources->noutput; ++i)
    {
        XRROutputInfo* info = XRRGetOutputInfo(mDisplay, resources, resources->outputs[i]);
        if (!info)
            continue;
        Output output;
        output.mOutput = resources->outputs[i];
        output.mInfo.mName = std::string(info->name, static_cast<size_t>(info->nameLen));
        output.mInfo.mDescription = "X11 output " + output.mInfo.mName;
        // A monitor that is plugged in but switched off has no CRTC and so counts as detached: it
        // has no area on the desktop to place a window in.
        output.mInfo.mAttached = info->connection == RR_Connected && info->crtc != 0;
        output.mCrtc = info->crtc;
        for (int m = 0; m < info->nmode; ++m)
        {
            for (int k = 0; k < resources->nmode; ++k)
            {
                const XRRModeInfo& mode = resources->modes[k];
                if (mode.id != info->modes[m])
                    continue;
                output.mModes.push_back({mode.width, mode.height, RefreshOf(mode), mBitsPerPixel});
                output.mModeIds.push_back(mode.id);
            }
        }
        if (info->crtc)
        {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(mDisplay, resources, info->crtc))
            {
                output.mArea = {crtc->x, crtc->y, crtc->x + static_cast<int32_t>(crtc->width),
                                crtc->y + static_cast<int32_t>(crtc->height)};
                // The rate starts at 0 and is filled in from the mode table below; it stays 0 if
                // the CRTC's mode is not found there.
                output.mCurrent = {crtc->width, crtc->height, 0, mBitsPerPixel};
                for (int k = 0; k < resources->nmode; ++k)
                    if (resources->modes[k].id == crtc->mode)
                        output.mCurrent.mRefreshRate = RefreshOf(resources->modes[k]);
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(info);
        // With no primary output set, nothing matches and the server's own order stands.
        if (output.mOutput == primary)
            outputs.insert(outputs.begin(), output);
        else
            outputs.push_back(output);
    }
    XRRFreeScreenResources(resources);
    return outputs;
}

bool X11Window::FindOutput(const std::string& device, Output& out) const
{
    for (Output& output : ReadOutputs())
    {
        if (output.mInfo.mName != device)
            continue;
        out = output;
        return true;
    }
    return false;
}

// The index counts in the order of ReadOutputs, so 0 is the primary display when one is set. A
// false return past the end lets a caller enumerate until it fails.
bool X11Window::GetDisplayDevice(uint32_t index, DisplayDeviceInfo& out) const
{
    const std::vector<Output> outputs = ReadOutputs();
    if (index >= outputs.size())
        return false;
    out = outputs[index].mInfo;
    return true;
}

bool X11Window::GetDisplayMode(const std::string& device, uint32_t number, DisplayModeInfo& out) const
{
    Output output;
    if (!FindOutput(device, output) || number >= output.mModes.size())
        return false;
    out = output.mModes[number];
    return true;
}

// Fails for a detached output, whose current mode and area would be empty.
bool X11Window::GetCurrentDisplayMode(const std::string& device, DisplayModeInfo& mode, ScreenRect& area) const
{
    Output output;
    if (!FindOutput(device, output) || !output.mInfo.mAttached)
        return false;
    mode = output.mCurrent;
    area = output.mArea;
    return true;
}

// Starts from the display's full area and narrows it. A display of 1920 x 1080 at (0, 0) with a
// published area of 0, 27, 1920, 1053 gives top 27 and bottom 1080. Where the two do not overlap
// the full area stands, so the result is not empty on that account.
bool X11Window::GetWorkArea(const std::string& device, ScreenRect& out) const
{
    DisplayModeInfo mode;
    if (!GetCurrentDisplayMode(device, mode, out))
        return false;
    // The desktop's work area, where a window manager publishes one, less
    // whatever of it lies off this display.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(mDisplay, mRoot, mNetWorkArea, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 4)
    {
        // Xlib hands out format 32 data as an array of long, even where long has 64 bits, so
        // reading it as int32_t would mix up the values. The property holds x, y, width, height
        // for each desktop; the first four are read.
        const long* area = reinterpret_cast<const long*>(data);
        const ScreenRect work{static_cast<int32_t>(area[0]), static_cast<int32_t>(area[1]),
                              static_cast<int32_t>(area[0] + area[2]), static_cast<int32_t>(area[1] + area[3])};
        const ScreenRect both{std::max(out.mLeft, work.mLeft), std::max(out.mTop, work.mTop),
                              std::min(out.mRight, work.mRight), std::min(out.mBottom, work.mBottom)};
        if (both.Width() > 0 && both.Height() > 0)
            out = both;
    }
    if (data)
        XFree(data);
    return true;
}

// Switches a display to a listed mode that matches in width, height and rounded refresh rate; an
// unlisted mode fails without touching the server. The display keeps its position, rotation and
// outputs. Asking for the mode already shown succeeds and saves nothing.
bool X11Window::ChangeDisplayMode(const std::string& device, const DisplayModeInfo& mode)
{
    Output output;
    if (!mHasRandr || !FindOutput(device, output) || !output.mInfo.mAttached)
        return false;
    RRMode wanted = 0;
    for (size_t i = 0; i < output.mModes.size() && !wanted; ++i)
        if (output.mModes[i].mWidth == mode.mWidth && output.mModes[i].mHeight == mode.mHeight &&
            output.mModes[i].mRefreshRate == mode.mRefreshRate)
            wanted = output.mModeIds[i];
    if (!wanted)
        return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(mDisplay, mRoot);
    if (!resources)
        return false;
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(mDisplay, resources, output.mCrtc);
    bool ok = crtc != nullptr;
    if (ok && crtc->mode != wanted)
    {
        // Only the first change of a CRTC is saved. Going from 1920 x 1080 to 1280 x 720 and then
        // to 800 x 600 must still restore 1920 x 1080, not 1280 x 720.
        const bool saved =
            std::any_of(mSaved.begin(), mSaved.end(), [&](const SavedCrtc& s) { return s.mCrtc == output.mCrtc; });
        if (!saved)
            mSaved.push_back({output.mCrtc, crtc->mode, crtc->x, crtc->y, crtc->rotation,
                              std::vector<RROutput>(crtc->outputs, crtc->outputs + crtc->noutput)});
        sLastError = 0;
        const Status status = XRRSetCrtcConfig(mDisplay, resources, output.mCrtc, CurrentTime, crtc->x, crtc->y, wanted,
                                               crtc->rotation, crtc->outputs, crtc->noutput);
        // Errors arrive asynchronously; the synchronisation makes sure that one caused by this
        // change has reached OnXError before sLastError is read.
        XSync(mDisplay, False);
        ok = status == RRSetConfigSuccess && sLastError == 0;
    }
    if (crtc)
        XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(resources);
    return ok;
}

// Puts back the CRTCs that ChangeDisplayMode saved. A failure on one does not stop the others, and
// the list is kept unless all succeed, so that a later call can try again. With nothing saved it
// succeeds at once.
bool X11Window::RestoreDisplayModes()
{
    if (mSaved.empty())
        return true;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(mDisplay, mRoot);
    if (!resources)
        return false;
    bool ok = true;
    for (SavedCrtc& saved : mSaved)
    {
        sLastError = 0;
        const Status status =
            XRRSetCrtcConfig(mDisplay, resources, saved.mCrtc, CurrentTime, saved.mX, saved.mY, saved.mMode,
                             saved.mRotation, saved.mOutputs.data(), static_cast<int>(saved.mOutputs.size()));
        XSync(mDisplay, False);
        ok = ok && status == RRSetConfigSuccess && sLastError == 0;
    }
    XRRFreeScreenResources(resources);
    if (ok)
        mSaved.clear();
    return ok;
}

// Replaces any existing window with a new one that is mapped but not yet confirmed: its first size
// and place come later as messages, when TakeMessages sees the MapNotify or ConfigureNotify.
bool X11Window::Create(const char* title, uint32_t clientWidth, uint32_t clientHeight)
{
    Destroy();
    XSetWindowAttributes attributes = {};
    // No background: the server never paints over what GL presented.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.event_mask = StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask;
    sLastError = 0;
    // X refuses a window of width or height 0, so 0 becomes 1.
    mWindow = XCreateWindow(mDisplay, mRoot, 0, 0, clientWidth ? clientWidth : 1, clientHeight ? clientHeight : 1, 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWBorderPixel | CWEventMask,
                            &attributes);
    // Creation is sent without waiting, and XCreateWindow returns an id even when the server will
    // refuse it. Only after this round trip does sLastError tell whether the window exists.
    XSync(mDisplay, False);
    if (!mWindow || sLastError != 0)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "X11: the window could not be created (error %d)", sLastError);
        mWindow = 0;
        return false;
    }
    const char* text = title ? title : "";
    XStoreName(mDisplay, mWindow, text);
    // XStoreName sets the older title property, whose encoding is not UTF-8; this one carries the
    // title as UTF-8 for window managers that read it.
    XChangeProperty(mDisplay, mWindow, mNetWmName, mUtf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), static_cast<int>(strlen(text)));
    XClassHint classHint = {const_cast<char*>("wildlorn"), const_cast<char*>("Wildlorn")};
    XSetClassHint(mDisplay, mWindow, &classHint);
    // Asks for a close request as a message. Without it a window manager usually closes the window
    // by cutting the client's connection.
    XSetWMProtocols(mDisplay, mWindow, &mDeleteWindow, 1);
    // Window managers keep the dragged frame at 16:9 and no smaller than 640 x 360.
    if (XSizeHints* hints = XAllocSizeHints())
    {
        hints->flags = PMinSize | PAspect;
        hints->min_width = 640;
        hints->min_height = 360;
        hints->min_aspect.x = hints->max_aspect.x = 16;
        hints->min_aspect.y = hints->max_aspect.y = 9;
        XSetWMNormalHints(mDisplay, mWindow, hints);
        XFree(hints);
    }
    // Values that no real window has, so that the first geometry is always told as new.
    mReported = {-1, -1};
    mReportedX = mReportedY = INT32_MIN;
    // The starting size counts as asked for, which exempts it from the sizing rule: a window
    // created at 800 x 600 stays so and is not corrected to 800 x 450.
    mRequested = {static_cast<int32_t>(clientWidth), static_cast<int32_t>(clientHeight)};
    mCorrectedFrom = {-1, -1};
    mFullscreen = false;
    // The cursor is set per window, so a new window would show it again.
    if (mCursorHidden)
        SetCursorVisible(false);
    XMapWindow(mDisplay, mWindow);
    XFlush(mDisplay);
    return true;
}

// Clearing mWindow here makes TakeMessages drop the window's remaining events, so a destruction
// through this call posts no WM_DESTROY; that message tells of a window destroyed from outside.
// Calling it without a window is harmless.
void X11Window::Destroy()
{
    if (!mWindow)
        return;
    if (mGrabbed)
        XUngrabPointer(mDisplay, CurrentTime);
    mGrabbed = false;
    XDestroyWindow(mDisplay, mWindow);
    mWindow = 0;
    XSync(mDisplay, False);
    // Its events are dropped as they come: they name a window that is gone.
}

// EGL's X11 platform takes a pointer to the window id rather than the id itself, so the result
// points into this object and must not outlive it. Without a window mWindow is null. The visual is
// the screen's default, which the window gets by copying from the root.
NativeSurface X11Window::GetNativeSurface() const
{
    NativeSurface surface;
    surface.mPlatform = EGL_PLATFORM_X11_KHR;
    surface.mDisplay = mDisplay;
    surface.mWindow = mWindow ? const_cast<::Window*>(&mWindow) : nullptr;
    surface.mVisualId = static_cast<uint32_t>(XVisualIDFromVisual(DefaultVisual(mDisplay, mScreen)));
    return surface;
}

void X11Window::SetFullscreenStyle(bool fullscreen)
{
    // Set before the request goes out, so that the resize the window manager sends in answer is
    // not held to 16:9.
    mFullscreen = fullscreen;
    if (!mWindow)
        return;
    // Asks the window manager (when there is one) for the full-screen state.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = mWindow;
    event.xclient.message_type = mNetWmState;
    event.xclient.format = 32;
    // 1 adds the state and 0 removes it. The 1 in the fourth field marks the request as coming
    // from a normal application.
    event.xclient.data.l[0] = fullscreen ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(mNetWmStateFullscreen);
    event.xclient.data.l[3] = 1;
    // Such requests go to the root window with these two masks, where a window manager listens for
    // them. Without one nothing happens, and the caller sets the size and place itself.
    XSendEvent(mDisplay, mRoot, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(mDisplay);
}

void X11Window::SetClientSize(uint32_t width, uint32_t height)
{
    if (!mWindow)
        return;
    // Recorded before the resize is sent, so that the event answering it is recognised as asked
    // for. It is also updated when no resize is needed, because an older request no longer
    // applies.
    mRequested = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
    if (mRequested == mReported)
        return;
    XResizeWindow(mDisplay, mWindow, width ? width : 1, height ? height : 1);
    XFlush(mDisplay);
}

void X11Window::MoveWindow(int32_t x, int32_t y)
{
    if (!mWindow)
        return;
    XMoveWindow(mDisplay, mWindow, x, y);
    XFlush(mDisplay);
}

// Moves and resizes in one request, which avoids an intermediate state with the new place and the
// old size. The size counts as asked for, so the sizing rule leaves it alone.
void X11Window::SetClientRect(const ScreenRect& rect)
{
    if (!mWindow)
        return;
    mRequested = {rect.Width(), rect.Height()};
    XMoveResizeWindow(mDisplay, mWindow, rect.mLeft, rect.mTop, static_cast<unsigned>(std::max(rect.Width(), 1)),
                      static_cast<unsigned>(std::max(rect.Height(), 1)));
    XFlush(mDisplay);
}

void X11Window::GetFrameExtents(long extents[4]) const
{
    extents[0] = extents[1] = extents[2] = extents[3] = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The property is set by the window manager and may be absent; extents then stay at the zeros
    // set above, and the window's rectangle equals its client area.
    if (XGetWindowProperty(mDisplay, mWindow, mNetFrameExtents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 4)
        memcpy(extents, data, 4 * sizeof(long));
    if (data)
        XFree(data);
}

ScreenRect X11Window::GetClientRect() const
{
    if (!mWindow)
        return {};
    XWindowAttributes attributes = {};
    XGetWindowAttributes(mDisplay, mWindow, &attributes);
    int x = 0, y = 0;
    ::Window child = 0;
    // Translating the window's own origin to the root gives its place on the desktop even when a
    // window manager has put it inside a frame, where the attributes' x and y would be relative to
    // that frame.
    XTranslateCoordinates(mDisplay, mWindow, mRoot, 0, 0, &x, &y, &child);
    return {x, y, x + attributes.width, y + attributes.height};
}

// The client area grown by the frame. A client area from (100, 130) to (1380, 850) with extents 2,
// 2, 30, 2 gives (98, 100) to (1382, 852).
ScreenRect X11Window::GetWindowRect() const
{
    ScreenRect rect = GetClientRect();
    if (!mWindow)
        return rect;
    long extents[4];
    GetFrameExtents(extents);
    rect.mLeft -= static_cast<int32_t>(extents[0]);
    rect.mRight += static_cast<int32_t>(extents[1]);
    rect.mTop -= static_cast<int32_t>(extents[2]);
    rect.mBottom += static_cast<int32_t>(extents[3]);
    return rect;
}

// Compares the geometry with what was last told and posts only changes, so repeated events cost no
// messages. A size that breaks the rule is answered with a resize and not reported; the event for
// the corrected size comes back through here and is then reported as asked for.
void X11Window::ReportGeometry(int32_t width, int32_t height, std::vector<Message>& out)
{
    const ClientSize size{width, height};
    if (!(size == mReported))
    {
        // A size this window did not ask for came from the user or another
        // client: it is held to the sizing rule unless full screen. A size the
        // window manager insists on after one correction is accepted, so the
        // two never fight.
        const bool asked = size == mRequested;
        if (!mFullscreen && !asked && !(size == mCorrectedFrom))
        {
            // A changed width makes the width lead, also when both changed. Dragging 1280 x 720 to
            // 1000 x 720 gives 1000 x 562; dragging it to 1280 x 900 makes the height lead and
            // gives 1600 x 900.
            const SizingEdge edge = size.mWidth != mReported.mWidth ? SizingEdge::Width : SizingEdge::Height;
            const ClientSize ruled = ApplySizingRule(edge, size);
            if (!(ruled == size))
            {
                // Remembers the refused size: if it comes back after the correction, it is
                // accepted and reported instead of being corrected again.
                mCorrectedFrom = size;
                mRequested = ruled;
                XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(ruled.mWidth),
                              static_cast<unsigned>(ruled.mHeight));
                XFlush(mDisplay);
                // The place is skipped as well; the event that follows the correction reports it.
                return;
            }
        }
        mReported = size;
        out.push_back({WM_SIZE, SIZE_RESTORED, PackPair(size.mWidth, size.mHeight)});
    }
    // The event's place is relative to a window manager's frame; the root's
    // coordinates are what the messages carry.
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(mDisplay, mWindow, mRoot, 0, 0, &x, &y, &child);
    if (x != mReportedX || y != mReportedY)
    {
        mReportedX = x;
        mReportedY = y;
        out.push_back({WM_MOVE, 0, PackPair(x, y)});
    }
}

// Empties the queue without blocking: XPending sends what is buffered and counts the events that
// have arrived. Messages are appended in event order.
void X11Window::TakeMessages(std::vector<Message>& out)
{
    while (XPending(mDisplay) > 0)
    {
        XEvent event;
        XNextEvent(mDisplay, &event);
        // Drops events of a destroyed window and those of the helper. Clipboard answers are taken
        // directly by WaitForSelection, so one met here has no one waiting for it.
        if (!mWindow || event.xany.window != mWindow)
            continue;
        switch (event.type)
        {
        case ConfigureNotify:
            ReportGeometry(event.xconfigure.width, event.xconfigure.height, out);
            break;
        case MapNotify:
        {
            // A new window's first size and place, which no configure event
            // reports when no window manager moves it.
            XWindowAttributes attributes = {};
            XGetWindowAttributes(mDisplay, mWindow, &attributes);
            ReportGeometry(attributes.width, attributes.height, out);
            break;
        }
        case ClientMessage:
            // The window manager only asks; the window stays until someone calls Destroy.
            if (event.xclient.message_type == mProtocols && static_cast<Atom>(event.xclient.data.l[0]) == mDeleteWindow)
                out.push_back({WM_CLOSE, 0, 0});
            break;
        case DestroyNotify:
            // The window went away without Destroy being called. Clearing the id stops later calls
            // from naming it and skips the rest of its queued events; the grab ended with it.
            if (event.xdestroywindow.window == mWindow)
            {
                mWindow = 0;
                mGrabbed = false;
                out.push_back({WM_DESTROY, 0, 0});
            }
            break;
        case FocusIn:
        case FocusOut:
            // Focus moving with a pointer grab or inside the window is no change of window.
            if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab ||
                event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior)
                break;
            out.push_back({event.type == FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0});
            break;
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
            TranslateInput(event, out);
            break;
        default:
            break;
        }
    }
}

void X11Window::TranslateInput(XEvent& event, std::vector<Message>& out)
{
    switch (event.type)
    {
    case KeyPress:
    case KeyRelease:
    {
        // The key as printed without modifiers, except the keypad, whose
        // keys follow Num Lock (and Shift) as they do on the desktop.
        KeySym keysym = XLookupKeysym(&event.xkey, 0);
        if (IsKeypadKey(keysym) || IsPrivateKeypadKey(keysym))
        {
            char text[8];
            // Called for the keysym with modifiers applied; the text is thrown away. Keypad 7 thus
            // becomes XK_KP_7 with Num Lock on and XK_KP_Home with it off.
            XLookupString(&event.xkey, text, sizeof(text), &keysym, nullptr);
        }
        WindowsKey key;
        if (!TranslateKeysym(keysym, key))
            return;
        // X gives the modifiers as they were before the event, which is what MakeKeyMessage
        // expects: pressing Alt itself arrives with Mod1Mask clear.
        out.push_back(MakeKeyMessage(key, event.type == KeyPress, (event.xkey.state & Mod1Mask) != 0));
        return;
    }
    case MotionNotify:
        out.push_back({WM_MOUSEMOVE, MouseKeyState(event.xmotion.state), PackPair(event.xmotion.x, event.xmotion.y)});
        return;
    case ButtonPress:
    case ButtonRelease:
    {
        const XButtonEvent& button = event.xbutton;
        const bool press = event.type == ButtonPress;
        // The state is that before the event: the button itself changes now.
        const uint32_t mask = button.button >= 1 && button.button <= 3 ? (Button1Mask << (button.button - 1)) : 0;
        const uint32_t state = MouseKeyState(press ? (button.state | mask) : (button.state & ~mask));
        const int64_t place = PackPair(button.x, button.y);
        switch (button.button)
        {
        case Button1:
            out.push_back({press ? WM_LBUTTONDOWN : WM_LBUTTONUP, state, place});
            return;
        case Button2:
            out.push_back({press ? WM_MBUTTONDOWN : WM_MBUTTONUP, state, place});
            return;
        case Button3:
            out.push_back({press ? WM_RBUTTONDOWN : WM_RBUTTONUP, state, place});
            return;
        case Button4:
        case Button5:
        {
            // A wheel notch is a press (and a release that says nothing);
            // the wheel's message carries the pointer's place on the desktop.
            if (!press)
                return;
            const int32_t delta = button.button == Button4 ? 120 : -120;
            // The signed delta sits in the high word, as in Win32. One notch down is -120, or
            // 0xFF88, giving 0xFF880000 plus the key state; the cast to 16 bits keeps the sign
            // from spilling above the word.
            const uint64_t word = (static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16) | state;
            out.push_back({WM_MOUSEWHEEL, word, PackPair(button.x_root, button.y_root)});
            return;
        }
        default:
            return;
        }
    }
    default:
        return;
    }
}

// Asks the server on each call. The attributes are read only after the query succeeded, as they
// are not initialised before.
bool X11Window::IsShown() const
{
    // Unmapped or minimised (an iconic window is unmapped): nothing to show.
    XWindowAttributes attributes;
    return mWindow && XGetWindowAttributes(mDisplay, mWindow, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool X11Window::HasInputFocus() const
{
    if (!mWindow)
        return false;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(mDisplay, &focus, &revert);
    // PointerRoot is a special value and not a window, so it cannot be compared with mWindow. With
    // a real focus window, or none, the comparison decides.
    if (focus != PointerRoot)
        return focus == mWindow;
    // With the focus following the pointer, the keyboard types into the
    // window under it.
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(mDisplay, mRoot, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    return child == mWindow;
}

// The wish is recorded before the check for a window, so it also holds for one created later.
void X11Window::SetCursorVisible(bool visible)
{
    mCursorHidden = !visible;
    if (!mWindow)
        return;
    if (visible)
        XUndefineCursor(mDisplay, mWindow);
    else
    {
        if (!mBlankCursor)
        {
            static const char kEmpty[1] = {0};
            // One empty bitmap serves as both shape and mask. A mask bit of 0 draws nothing, so
            // the cursor is invisible whatever its colour, and the bitmap can be freed once the
            // cursor exists.
            Pixmap bitmap = XCreateBitmapFromData(mDisplay, mRoot, kEmpty, 1, 1);
            XColor black = {};
            mBlankCursor = XCreatePixmapCursor(mDisplay, bitmap, bitmap, &black, &black, 0, 0);
            XFreePixmap(mDisplay, bitmap);
        }
        XDefineCursor(mDisplay, mWindow, mBlankCursor);
    }
    XFlush(mDisplay);
}

void X11Window::SetCursorScreenPosition(int32_t x, int32_t y)
{
    // With no source window the move is unconditional, and the coordinates are those of the root,
    // matching GetCursorScreenPosition.
    XWarpPointer(mDisplay, None, mRoot, 0, 0, 0, 0, x, y);
    XFlush(mDisplay);
}

void X11Window::GetCursorScreenPosition(int32_t& x, int32_t& y) const
{
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(mDisplay, mRoot, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    x = rootX;
    y = rootY;
}

// Holds the pointer inside the window by grabbing it. The server refuses the grab when, for
// example, another client has one or the window is not viewable; the cursor then stays free and a
// warning is logged.
void X11Window::ConfineCursor(bool confine)
{
    if (!mWindow)
        return;
    if (!confine)
    {
        if (mGrabbed)
            XUngrabPointer(mDisplay, CurrentTime);
        mGrabbed = false;
        XFlush(mDisplay);
        return;
    }
    const int result =
        XGrabPointer(mDisplay, mWindow, True, 0, GrabModeAsync, GrabModeAsync, mWindow, None, CurrentTime);
    mGrabbed = result == GrabSuccess;
    if (!mGrabbed)
        LogMessage(LOG_WARNING, LOG_RENDER, "X11: the cursor could not be confined (%d)", result);
}

bool X11Window::WaitForSelection(Atom target, XEvent& out)
{
    XConvertSelection(mDisplay, mClipboard, target, mSelectionProperty, mHelper, CurrentTime);
    XFlush(mDisplay);
    // The owner answers through the server; one that never does costs a second at most.
    Timer waited;
    while (waited.GetElapsedSeconds() < 1.0)
    {
        // Takes only the helper's answer out of the queue. Key, mouse and window events that
        // arrive meanwhile stay there in order for the next TakeMessages.
        if (XCheckTypedWindowEvent(mDisplay, mHelper, SelectionNotify, &out))
            return true;
        pollfd connection = {ConnectionNumber(mDisplay), POLLIN, 0};
        // Sleeps until the connection has data or 10 ms have passed, so the wait does not spin and
        // the time limit is still checked.
        poll(&connection, 1, 10);
    }
    return false;
}

// Asks for UTF-8 first and for the plain string type only when the owner refuses that. No owner,
// no answer in time, or a second refusal gives an empty string. It blocks the caller while
// waiting, for up to about two seconds when both formats are tried.
std::string X11Window::GetClipboardText()
{
    if (XGetSelectionOwner(mDisplay, mClipboard) == None)
        return std::string();
    XEvent event;
    if (!WaitForSelection(mUtf8String, event))
        return std::string();
    if (event.xselection.property == None && !WaitForSelection(XA_STRING, event))
        return std::string();
    if (event.xselection.property == None)
        return std::string();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is counted in 32-bit units, so a quarter of LONG_MAX asks for the whole property
    // without overflowing in bytes. Reading also deletes it, leaving the helper clean for the next
    // request.
    if (XGetWindowProperty(mDisplay, mHelper, mSelectionProperty, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8 && type != mIncr)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return text;
}
} // namespace

// Null when no X server can be reached, which lets the caller go on without X11. A null name makes
// Xlib use the DISPLAY environment variable. The returned object owns the connection.
std::unique_ptr<PlatformWindow> OpenX11Window(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return nullptr;
    return std::make_unique<X11Window>(display);
}
