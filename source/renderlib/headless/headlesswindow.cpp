/*
 * Imitates a desktop in memory: displays with modes, one window rectangle, a cursor and a message
 * queue. Calls that change the window's size or position update mClient and queue the messages a
 * desktop would send, which TakeMessages later hands over in order. Display changes work on
 * mDisplays, with the modes to go back to kept in mChanged until they are restored. Create and
 * Destroy bound the life of a window, while the displays outlast it.
 */
#include "renderlib/headless/headlesswindow.h"

#include "renderlib/windowtext.h"
#include "systemlib/logger.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>

namespace
{
// Packs two 16-bit halves as a message parameter: 1920 and 1080 give 0x04380780. A negative
// coordinate keeps its low 16 bits, -8 becoming 0xFFF8, so the receiver has to sign-extend each
// half.
int64_t PackPair(int32_t low, int32_t high)
{
    return static_cast<int64_t>((static_cast<uint32_t>(low) & 0xFFFFu) | (static_cast<uint32_t>(high) & 0xFFFFu) << 16);
}
} // namespace

HeadlessWindow::HeadlessWindow()
{
    Display display;
    display.mInfo = {"HEADLESS0", "Headless display", true};
    // A mode's place in this list is its number for GetDisplayMode; the current mode below is
    // number 7.
    display.mModes = {{640, 480, 60, 32},   {800, 600, 60, 32},   {1024, 768, 60, 32}, {1280, 720, 60, 32},
                      {1280, 720, 50, 32},  {1366, 768, 60, 32},  {1600, 900, 60, 32}, {1920, 1080, 60, 32},
                      {1920, 1080, 59, 32}, {1920, 1080, 50, 32}, {1920, 1080, 60, 16}};
    display.mCurrent = {1920, 1080, 60, 32};
    display.mArea = {0, 0, 1920, 1080};
    display.mWorkArea = {0, 0, 1920, 1080};
    mDisplays.push_back(display);
}

HeadlessWindow::~HeadlessWindow()
{
    Destroy();
}

// The pointer leads into mDisplays, so it holds only until SetDisplays replaces the list.
HeadlessWindow::Display* HeadlessWindow::Find(const std::string& device)
{
    for (Display& display : mDisplays)
        if (display.mInfo.mName == device)
            return &display;
    return nullptr;
}

const HeadlessWindow::Display* HeadlessWindow::Find(const std::string& device) const
{
    return const_cast<HeadlessWindow*>(this)->Find(device);
}

bool HeadlessWindow::GetDisplayDevice(uint32_t index, DisplayDeviceInfo& out) const
{
    // False past the end lets a caller count the index up until the displays run out.
    if (index >= mDisplays.size())
        return false;
    out = mDisplays[index].mInfo;
    return true;
}

bool HeadlessWindow::GetDisplayMode(const std::string& device, uint32_t number, DisplayModeInfo& out) const
{
    const Display* display = Find(device);
    if (!display || number >= display->mModes.size())
        return false;
    out = display->mModes[number];
    return true;
}

bool HeadlessWindow::GetCurrentDisplayMode(const std::string& device, DisplayModeInfo& mode, ScreenRect& area) const
{
    const Display* display = Find(device);
    if (!display)
        return false;
    // Both outputs are written together, and neither is touched for an unknown device.
    mode = display->mCurrent;
    area = display->mArea;
    return true;
}

bool HeadlessWindow::GetWorkArea(const std::string& device, ScreenRect& out) const
{
    const Display* display = Find(device);
    if (!display)
        return false;
    out = display->mWorkArea;
    return true;
}

bool HeadlessWindow::ChangeDisplayMode(const std::string& device, const DisplayModeInfo& mode)
{
    Display* display = Find(device);
    if (!display || mRefuseModeChanges)
        return false;
    // Size and refresh rate must match exactly. The depth comes from the list, where only 32-bit
    // entries qualify, and not from the request.
    const auto listed = std::find_if(display->mModes.begin(), display->mModes.end(), [&](const DisplayModeInfo& m) {
        return m.mWidth == mode.mWidth && m.mHeight == mode.mHeight && m.mRefreshRate == mode.mRefreshRate &&
               m.mBitsPerPixel == 32;
    });
    if (listed == display->mModes.end())
        return false;
    // Only the first change of a display is remembered, so going from 1920 x 1080 to 1280 x 720
    // and then 800 x 600 still restores 1920 x 1080.
    const bool known = std::any_of(mChanged.begin(), mChanged.end(), [&](const auto& c) { return c.first == device; });
    if (!known)
        mChanged.emplace_back(device, display->mCurrent);
    display->mCurrent = *listed;
    // The top-left corner stays put: a display whose left edge is 1920 ends at 3200 once it is
    // 1280 wide.
    display->mArea.mRight = display->mArea.mLeft + static_cast<int32_t>(listed->mWidth);
    display->mArea.mBottom = display->mArea.mTop + static_cast<int32_t>(listed->mHeight);
    display->mWorkArea = display->mArea;
    return true;
}

bool HeadlessWindow::RestoreDisplayModes()
{
    // mChanged is kept on a refusal, so a later call can still restore.
    if (mRefuseRestore)
        return false;
    for (const auto& [device, mode] : mChanged)
    {
        // A display that SetDisplays has removed meanwhile is skipped.
        if (Display* display = Find(device))
        {
            display->mCurrent = mode;
            display->mArea.mRight = display->mArea.mLeft + static_cast<int32_t>(mode.mWidth);
            display->mArea.mBottom = display->mArea.mTop + static_cast<int32_t>(mode.mHeight);
            display->mWorkArea = display->mArea;
        }
    }
    mChanged.clear();
    return true;
}

bool HeadlessWindow::Create(const char* title, uint32_t clientWidth, uint32_t clientHeight)
{
    // An existing window goes first, taking its queued messages with it.
    Destroy();
    mTitle = title ? title : "";
    // A 1280 x 720 client becomes the rectangle 64, 48, 1344, 768.
    mClient = {kDefaultX, kDefaultY, kDefaultX + static_cast<int32_t>(clientWidth),
               kDefaultY + static_cast<int32_t>(clientHeight)};
    mCreated = true;
    ++mCreateCount;
    // Decided once per window, so repeated GetNativeSurface calls agree. After FailNextSurfaces(2)
    // the next two windows fail and the third works.
    mSurfaceFails = mFailSurfaces > 0;
    if (mSurfaceFails)
        --mFailSurfaces;
    QueueSize();
    QueueMove();
    mMessages.push_back({WM_SETFOCUS, 0, 0});
    return true;
}

void HeadlessWindow::Destroy()
{
    if (!mCreated)
        return;
    // Destroyed by its owner: the owner is not told, and nothing the old
    // window queued reaches a later one.
    mCreated = false;
    mCursorConfined = false;
    mMessages.clear();
}

NativeSurface HeadlessWindow::GetNativeSurface() const
{
    NativeSurface surface;
    // Platform 0 names no EGL platform, so InitializeEGL fails at its first step.
    surface.mPlatform = mSurfaceFails ? 0u : static_cast<uint32_t>(EGL_PLATFORM_SURFACELESS_MESA);
    return surface;
}

void HeadlessWindow::QueueSize()
{
    mMessages.push_back({WM_SIZE, SIZE_RESTORED, PackPair(mClient.Width(), mClient.Height())});
}

void HeadlessWindow::QueueMove()
{
    mMessages.push_back({WM_MOVE, 0, PackPair(mClient.mLeft, mClient.mTop)});
}

void HeadlessWindow::SetClientSize(uint32_t width, uint32_t height)
{
    // Asking for the present size queues nothing, so a WM_SIZE handler that sets the same size
    // again starts no loop.
    if (mClient.Width() == static_cast<int32_t>(width) && mClient.Height() == static_cast<int32_t>(height))
        return;
    mClient.mRight = mClient.mLeft + static_cast<int32_t>(width);
    mClient.mBottom = mClient.mTop + static_cast<int32_t>(height);
    QueueSize();
}

void HeadlessWindow::MoveWindow(int32_t x, int32_t y)
{
    if (mClient.mLeft == x && mClient.mTop == y)
        return;
    // Taken before mClient is overwritten, since both derive from its edges.
    const int32_t width = mClient.Width(), height = mClient.Height();
    mClient = {x, y, x + width, y + height};
    QueueMove();
}

void HeadlessWindow::SetClientRect(const ScreenRect& rect)
{
    // Both comparisons need the old rectangle, so they come before the assignment. Size is queued
    // ahead of position, as in Create.
    const bool moved = rect.mLeft != mClient.mLeft || rect.mTop != mClient.mTop;
    const bool sized = rect.Width() != mClient.Width() || rect.Height() != mClient.Height();
    mClient = rect;
    if (sized)
        QueueSize();
    if (moved)
        QueueMove();
}

void HeadlessWindow::InjectText(const std::string& utf8)
{
    std::vector<Message> characters;
    // The conversion stands first in the condition so that it runs even after the warning has been
    // logged. Whatever characters it produced are queued below, also when it returns false.
    if (!AppendTextMessages(utf8.data(), utf8.size(), characters) && !mBadTextLogged)
    {
        mBadTextLogged = true;
        LogMessage(LOG_WARNING, LOG_RENDER, "headless: injected text that is not UTF-8 is dropped (logged once)");
    }
    mMessages.insert(mMessages.end(), characters.begin(), characters.end());
}

void HeadlessWindow::TakeMessages(std::vector<Message>& out)
{
    // Appends to what the caller already holds; emptying the queue afterwards means a message is
    // handed over once.
    out.insert(out.end(), mMessages.begin(), mMessages.end());
    mMessages.clear();
}

void HeadlessWindow::SetCursorScreenPosition(int32_t x, int32_t y)
{
    mCursorX = x;
    mCursorY = y;
    if (mCursorConfined)
    {
        // The right and bottom edges lie outside the client area, hence the - 1: a client from 64
        // to 1344 keeps x between 64 and 1343.
        mCursorX = std::clamp(mCursorX, mClient.mLeft, mClient.mRight - 1);
        mCursorY = std::clamp(mCursorY, mClient.mTop, mClient.mBottom - 1);
    }
}

void HeadlessWindow::GetCursorScreenPosition(int32_t& x, int32_t& y) const
{
    x = mCursorX;
    y = mCursorY;
}
