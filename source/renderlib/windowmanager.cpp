/*
 * Opens the GL window and keeps its size, place and full-screen state in step with the platform
 * window, the renderer and the saved settings. The constructor lists the displays and their modes,
 * and Initialize then creates the window from the settings. PumpMessages hands platform messages
 * to WindowProc, which turns size and move messages into display events; OnEvent listens for
 * these, applies them and saves the windowed values. SetFullscreen and SetWindowed make the actual
 * switch and announce the new size with a resize event. Displays are named by their index in the
 * constructor's list, and modes by a running index over one display's sizes and rates.
 */
#include "renderlib/windowmanager.h"

#include "renderlib/platformwindow.h"
#include "renderlib/renderer.h"

#include "systemlib/logger.h"
#include "systemlib/settings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
const char* const kSection = "graphics";

// Without a settings object this gives null, which callers treat as a key that is not set.
const char* Setting(const Settings* settings, const char* key)
{
    return settings ? settings->GetValue(kSection, key, SETTINGS_FILE_USER) : nullptr;
}

// The fallback stands in for a missing key only. Text that does not start with a number reads as
// 0, and "60Hz" reads as 60.
int32_t IntSetting(const Settings* settings, const char* key, int32_t fallback)
{
    const char* value = Setting(settings, key);
    return value ? static_cast<int32_t>(strtol(value, nullptr, 10)) : fallback;
}

void Save(Settings* settings, const char* key, const char* value)
{
    if (settings)
        settings->SetValue(kSection, key, value, SETTINGS_FILE_USER);
}

void SaveInt(Settings* settings, const char* key, int32_t value)
{
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes hold any
    // int32_t.
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    Save(settings, key, text);
}

// Packs a size into one map key, width in the upper 16 bits and height in the lower: 1920 by 1080
// gives 125830200. Both must stay below 65536, as GetDisplayMode unpacks the key again.
uint32_t ModeKey(int32_t width, int32_t height)
{
    return (static_cast<uint32_t>(width) << 16) + static_cast<uint32_t>(height);
}

// The squared gap between two rectangles, 0 along an axis where they touch or overlap. A gap of
// 100 across and 50 down gives 12500. The square is enough for comparing distances, and 64 bits
// keep it from overflowing.
int64_t RectDistance(const ScreenRect& a, const ScreenRect& b)
{
    const int64_t dx = std::max<int64_t>({0, int64_t(b.mLeft) - a.mRight, int64_t(a.mLeft) - b.mRight});
    const int64_t dy = std::max<int64_t>({0, int64_t(b.mTop) - a.mBottom, int64_t(a.mTop) - b.mBottom});
    return dx * dx + dy * dy;
}

int64_t Overlap(const ScreenRect& a, const ScreenRect& b)
{
    const int64_t w = std::min(a.mRight, b.mRight) - std::max(a.mLeft, b.mLeft);
    const int64_t h = std::min(a.mBottom, b.mBottom) - std::max(a.mTop, b.mTop);
    // Both extents must be positive. Rectangles apart on both axes have two negative extents,
    // whose product would look like a real area.
    return w > 0 && h > 0 ? w * h : 0;
}
} // namespace

// The platform must not be null, as it is queried at once. The event dispatcher, the settings and
// the renderer may be null and are tested before each use.
WindowManager::WindowManager(Renderer* renderer, EventDispatcher* displayEvents, PlatformWindow* platform,
                             Settings* settings)
    : mRenderer(renderer), mDisplayEvents(displayEvents), mPlatform(platform), mSettings(settings)
{
    mWindow.mOwner = this;
    mWindow.mWindow = platform;
    if (mDisplayEvents)
        for (int32_t type : {DISPLAY_EVENT_FULLSCREEN, DISPLAY_EVENT_RESIZE, DISPLAY_EVENT_MOVE})
            mDisplayEvents->AddListener(this, type);

    DisplayDeviceInfo device;
    for (uint32_t index = 0; mPlatform->GetDisplayDevice(index, device); ++index)
    {
        // Detached devices get no record, so a display index counts attached displays only and can
        // differ from the platform's device index.
        if (!device.mAttached)
            continue;
        DisplayRecord record;
        record.mName = device.mName;
        record.mDescription = device.mDescription;
        DisplayModeInfo mode;
        for (uint32_t number = 0; mPlatform->GetDisplayMode(device.mName, number, mode); ++number)
        {
            if (mode.mBitsPerPixel != 32)
                continue;
            record.mModes[ModeKey(static_cast<int32_t>(mode.mWidth), static_cast<int32_t>(mode.mHeight))].push_back(
                {static_cast<int32_t>(mode.mRefreshRate), number});
        }
        for (auto& [key, rates] : record.mModes)
        {
            // Sorting stably before removing duplicates keeps, for each rate, the mode the
            // platform listed first. Rates 60, 144 and 60 with mode numbers 4, 5 and 9 become 60
            // with number 4 and 144 with number 5.
            std::stable_sort(rates.begin(), rates.end(),
                             [](const RefreshRate& a, const RefreshRate& b) { return a.mRate < b.mRate; });
            rates.erase(std::unique(rates.begin(), rates.end(),
                                    [](const RefreshRate& a, const RefreshRate& b) { return a.mRate == b.mRate; }),
                        rates.end());
        }
        mDisplays.push_back(std::move(record));
    }
}

WindowManager::~WindowManager()
{
    // The desktop gets its own display modes back before the window goes away.
    if (mFullscreen)
        mPlatform->RestoreDisplayModes();
    if (mCreated)
        DestroyGLWindow(mWindow);
    mCreated = false;
}

bool WindowManager::CreateWindowAt(uint32_t width, uint32_t height)
{
    // The flag also tells SetSize that there is a surface to resize, and the destructor that there
    // is a window to destroy.
    mCreated = CreateGLWindow(mWindow, "Wildlorn", width, height, 0);
    return mCreated;
}

// Creates the window first, at the saved size or at 800 by 600, and only then goes full screen or
// puts the window in its saved place. A refused full-screen mode is not fatal as long as the
// windowed mode works. It returns false when no window can be created, when full screen is wanted
// without any display, or when both modes fail.
bool WindowManager::Initialize()
{
    LogMessage(LOG_INFO, LOG_GENERAL, "WindowManager::Initialize");
    const char* fullscreenText = Setting(mSettings, "fullscreen");
    // Compared on its first four characters only.
    const bool fullscreen = fullscreenText && strncmp(fullscreenText, "true", 4) == 0;
    int32_t display = IntSetting(mSettings, "display_id", 0);
    int32_t refresh = IntSetting(mSettings, "refresh_rate", 60);
    int32_t width = IntSetting(mSettings, fullscreen ? "fullscreen_width" : "windowed_width", 1280);
    int32_t height = IntSetting(mSettings, fullscreen ? "fullscreen_height" : "windowed_height", 720);
    const bool savedPosition = Setting(mSettings, "window_x") && Setting(mSettings, "window_y");

    // A size the desktop cannot give (zero, negative or beyond what EGL
    // accepts) fails the first attempt and takes the fallback.
    const bool usable = width > 0 && height > 0 && width <= 16384 && height <= 16384;
    if (!usable || !CreateWindowAt(static_cast<uint32_t>(width), static_cast<uint32_t>(height)))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "WARNING: Unsupported resolution %ix%i.", width, height);
        // The size variables change along with the window, so the steps below work with the size
        // that was really created.
        width = 800;
        height = 600;
        if (!CreateWindowAt(800, 600))
        {
            LogMessage(LOG_ERROR, LOG_GENERAL, "WARNING: Unsupported resolution %ix%i.", width, height);
            LogMessage(LOG_ERROR, LOG_GENERAL,
                       "ERROR: Error initializing OpenGl.  Your monitor does not support the specified resolutions "
                       "or your video drivers do not support OpenGL ES 2.0.");
            return false;
        }
    }

    if (fullscreen)
    {
        if (mDisplays.empty())
        {
            LogMessage(LOG_ERROR, LOG_GENERAL, "No valid display devices (no monitors available).");
            return false;
        }
        // The saved index may come from a session with more displays attached. It must be settled
        // before HasMode, which indexes the list without a check.
        if (!IsValidDisplay(display))
        {
            LogMessage(LOG_WARNING, LOG_GENERAL,
                       "Previously selected display is no longer available. Falling back to primary display "
                       "device.");
            display = 0;
        }
        // A saved combination that the display does not offer is replaced as a whole, rate
        // included, so an old rate is not paired with the new size.
        if (!HasMode(display, width, height, refresh))
        {
            width = 1280;
            height = 720;
            refresh = 60;
        }
        if (!SetFullscreen(display, width, height, refresh))
        {
            // SetWindowed does its own sizing and placing, saves the full-screen setting as
            // "false" and frees the cursor, so the steps at the end are skipped.
            if (!SetWindowed(width, height))
            {
                LogMessage(LOG_ERROR, LOG_GENERAL, "Failed to fallback to 1280x720 windowed mode. Exiting.");
                return false;
            }
            return true;
        }
    }
    else
    {
        SetClientSize(width, height);
        // Without a saved position the window stays where the platform put it. With one, it may
        // lie on a display that is gone, hence the check after the move.
        if (savedPosition)
        {
            RestoreWindowPosition();
            EnsureWindowOnScreen();
        }
    }
    if (fullscreen)
        mPlatform->ConfineCursor(true);
    // After a switch to full screen this size is already set, so the surface is not resized a
    // second time.
    SetSize(width, height);
    return true;
}

// Asks the platform rather than the stored list, so the colour depth plays no part here. Width,
// height and rate must all match exactly, and the caller must have checked the display index.
bool WindowManager::HasMode(int32_t display, int32_t width, int32_t height, int32_t refresh) const
{
    DisplayModeInfo mode;
    const std::string& name = mDisplays[static_cast<size_t>(display)].mName;
    for (uint32_t number = 0; mPlatform->GetDisplayMode(name, number, mode); ++number)
        if (static_cast<int32_t>(mode.mWidth) == width && static_cast<int32_t>(mode.mHeight) == height &&
            static_cast<int32_t>(mode.mRefreshRate) == refresh)
            return true;
    return false;
}

void WindowManager::SetSize(int32_t width, int32_t height)
{
    // Worked out before the members are overwritten, since afterwards the old size is lost.
    // Repeated calls with the same size, as the resize events cause, then leave the surface alone.
    const bool changed = static_cast<float>(width) != mWidth || static_cast<float>(height) != mHeight;
    mWidth = static_cast<float>(width);
    mHeight = static_cast<float>(height);
    if (mRenderer)
        mRenderer->SetBackBufferSize(static_cast<uint32_t>(std::max(width, 0)),
                                     static_cast<uint32_t>(std::max(height, 0)));
    // An off-screen surface does not follow the window on its own.
    if (changed && mCreated && width > 0 && height > 0)
        ResizeGLSurface(mWindow, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

void WindowManager::SetClientSize(int32_t width, int32_t height)
{
    // A negative size would become a huge unsigned one, -1 turning into 4294967295, so such a
    // request is dropped.
    if (width > 0 && height > 0)
        mPlatform->SetClientSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// Changes the display mode first and touches the window, the settings and the flag only once that
// has worked, so a refused request leaves them as they were.
bool WindowManager::SetFullscreen(int32_t display, int32_t width, int32_t height, int32_t refresh)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "WindowManager::SetFullscreen(%d, %d, %d, %d)", display, width, height, refresh);
    // The display and the mode come from scripts and saved settings: an id
    // that names no display or a size that names no mode is refused.
    const bool valid = IsValidDisplay(display) && width > 0 && height > 0 && refresh >= 0;
    DisplayModeInfo mode{static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(refresh),
                         32};
    // The validity test stands first so that the display list is not indexed with a bad id, and a
    // mode built from negative numbers does not reach the platform.
    if (!valid || !mPlatform->ChangeDisplayMode(mDisplays[static_cast<size_t>(display)].mName, mode))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed to set %dx%d@%dHz fullscreen on display %d", width, height, refresh,
                   display);
        return false;
    }
    SaveInt(mSettings, "display_id", display);
    SaveInt(mSettings, "refresh_rate", refresh);
    Save(mSettings, "fullscreen", "true");
    // Set before the resize event goes out, because OnEvent saves the size of a resize as the
    // windowed size while this flag is clear.
    mFullscreen = true;
    mPlatform->SetFullscreenStyle(true);
    DisplayModeInfo current;
    ScreenRect area;
    // The display's area gives its place on the desktop. A display whose area starts at 1920, 0
    // gets a 1920 by 1080 window from 1920, 0 to 3840, 1080.
    if (!mPlatform->GetCurrentDisplayMode(mDisplays[static_cast<size_t>(display)].mName, current, area))
        area = {};
    mPlatform->SetClientRect({area.mLeft, area.mTop, area.mLeft + width, area.mTop + height});
    SetSize(width, height);
    // The manager listens for this event itself; its handler finds the size already set and does
    // not resize the surface again.
    if (mDisplayEvents)
        mDisplayEvents->Dispatch(PairGameEvent(DISPLAY_EVENT_RESIZE, width, height));
    mPlatform->ConfineCursor(true);
    return true;
}

// The order matters. The display modes come back first, so the display areas used for placing are
// the desktop's own. The framed style and the client size follow, because RestoreWindowPosition
// measures the frame and EnsureWindowOnScreen uses the window's centre, which depends on its size.
// If the modes cannot be restored, nothing else is changed.
bool WindowManager::SetWindowed(int32_t width, int32_t height)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "WindowManager::SetWindowed(%d, %d)", width, height);
    if (!mPlatform->RestoreDisplayModes())
        return false;
    mPlatform->SetFullscreenStyle(false);
    SetClientSize(width, height);
    RestoreWindowPosition();
    EnsureWindowOnScreen();
    SetSize(width, height);
    if (mDisplayEvents)
        mDisplayEvents->Dispatch(PairGameEvent(DISPLAY_EVENT_RESIZE, width, height));
    Save(mSettings, "fullscreen", "false");
    mFullscreen = false;
    mPlatform->ConfineCursor(false);
    return true;
}

bool WindowManager::SetDisplayMode(int32_t display, int32_t modeIndex, bool fullscreen)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "SetDisplayMode");
    // For a window the display and mode index are ignored and the saved windowed size is used.
    if (!fullscreen)
        return SetWindowed(IntSetting(mSettings, "windowed_width", 1280),
                           IntSetting(mSettings, "windowed_height", 720));
    LogMessage(LOG_INFO, LOG_GENERAL, "fullscreen==true");
    int32_t width, height, refresh;
    GetDisplayMode(display, modeIndex, width, height, refresh);
    // A mode index that names no mode is refused before anything is saved:
    // the next start would otherwise open a window of size -1.
    if (width < 0)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed to set %dx%d@%dHz fullscreen on display %d", width, height, refresh,
                   display);
        return false;
    }
    // SetFullscreen saves the display and the rate but not the size, which Initialize and the
    // full-screen event read from these keys.
    SaveInt(mSettings, "fullscreen_width", width);
    SaveInt(mSettings, "fullscreen_height", height);
    return SetFullscreen(display, width, height, refresh);
}

// The casts trust the event type: a full-screen event must be a ValueGameEvent, and resize and
// move events must be PairGameEvents.
bool WindowManager::OnEvent(const GameEvent& event)
{
    switch (event.GetType())
    {
    case DISPLAY_EVENT_FULLSCREEN:
    {
        const bool wanted = static_cast<const ValueGameEvent&>(event).GetValue() != 0;
        const int32_t width = IntSetting(mSettings, wanted ? "fullscreen_width" : "windowed_width", 1280);
        const int32_t height = IntSetting(mSettings, wanted ? "fullscreen_height" : "windowed_height", 720);
        const int32_t refresh = IntSetting(mSettings, "refresh_rate", 60);
        // Full screen is entered on the display that holds the window's top left corner, not on
        // the one saved last.
        int32_t display = GetCurrentDisplay();
        // The window's corner on no listed display: the display last used
        // for full screen, else the first.
        if (display < 0)
            display = IsValidDisplay(GetFullscreenDisplayID()) ? GetFullscreenDisplayID() : 0;
        if (!wanted)
            return SetWindowed(width, height);
        return SetFullscreen(display, width, height, refresh);
    }
    case DISPLAY_EVENT_RESIZE:
    {
        const auto& size = static_cast<const PairGameEvent&>(event);
        // A full-screen size is not saved here, so the windowed size is still there when the
        // player leaves full screen.
        if (!mFullscreen)
        {
            SetClientSize(size.GetFirst(), size.GetSecond());
            SaveInt(mSettings, "windowed_width", size.GetFirst());
            SaveInt(mSettings, "windowed_height", size.GetSecond());
        }
        SetSize(size.GetFirst(), size.GetSecond());
        return false;
    }
    case DISPLAY_EVENT_MOVE:
    {
        const auto& place = static_cast<const PairGameEvent&>(event);
        // This is the place of the client area, which RestoreWindowPosition later corrects for the
        // frame. In full screen the last windowed place is kept.
        if (!mFullscreen)
        {
            SaveInt(mSettings, "window_x", place.GetFirst());
            SaveInt(mSettings, "window_y", place.GetSecond());
        }
        return false;
    }
    default:
        return false;
    }
}

void WindowManager::Swap()
{
    ScopedMutex lock(mWindowMutex);
    SwapGLWindow(mWindow);
}

void WindowManager::PumpMessages()
{
    std::vector<Message> messages;
    mPlatform->TakeMessages(messages);
    for (const Message& message : messages)
    {
        // The manager handles a message before it is passed on, so its client size and focus are
        // already up to date when the application gets it.
        WindowProc(message);
        PostAppMessage(message);
    }
}

// Records the window's state and translates messages into display events. The resulting resize and
// save are done in OnEvent, so without a dispatcher a size message only updates the stored client
// size.
void WindowManager::WindowProc(const Message& message)
{
    switch (message.mMessage)
    {
    case WM_CLOSE:
    case WM_DESTROY:
        // Closing only announces the wish to quit; the window itself lives until the destructor.
        if (mDisplayEvents)
            mDisplayEvents->Dispatch(GameEvent(DISPLAY_EVENT_QUIT));
        break;
    case WM_MOVE:
    {
        // Each half is read as a signed 16-bit number, because a display left of or above the
        // primary one has negative coordinates: 0xFF38 is -200, not 65336.
        const int32_t x = static_cast<int16_t>(message.mLParam & 0xFFFF);
        const int32_t y = static_cast<int16_t>((message.mLParam >> 16) & 0xFFFF);
        if (mDisplayEvents)
            mDisplayEvents->Dispatch(PairGameEvent(DISPLAY_EVENT_MOVE, x, y));
        break;
    }
    case WM_SIZE:
        // A minimised window reports a size of 0 by 0, which must not reach the renderer or be
        // saved as the windowed size.
        if (message.mWParam == SIZE_RESTORED || message.mWParam == SIZE_MAXIMIZED)
        {
            // The width is in the low half and the height in the high half: 0x02D00500 is 1280 by
            // 720.
            mWindow.mWidth = static_cast<int32_t>(message.mLParam & 0xFFFF);
            mWindow.mHeight = static_cast<int32_t>((message.mLParam >> 16) & 0xFFFF);
            mLastClientWidth = mWindow.mWidth;
            mLastClientHeight = mWindow.mHeight;
            if (mDisplayEvents)
                mDisplayEvents->Dispatch(PairGameEvent(DISPLAY_EVENT_RESIZE, mWindow.mWidth, mWindow.mHeight));
        }
        break;
    case WM_SETFOCUS:
        mHasFocus = true;
        break;
    case WM_KILLFOCUS:
        mHasFocus = false;
        break;
    default:
        break;
    }
}

std::string WindowManager::GetDisplayName(int32_t display) const
{
    return IsValidDisplay(display) ? mDisplays[static_cast<size_t>(display)].mName : std::string();
}

// Counts one mode for each pair of size and rate, so valid indices for GetDisplayMode run from 0
// to one less than this.
int32_t WindowManager::GetNumDisplayModes(int32_t display) const
{
    if (!IsValidDisplay(display))
        return 0;
    size_t count = 0;
    for (const auto& [key, rates] : mDisplays[static_cast<size_t>(display)].mModes)
        count += rates.size();
    return static_cast<int32_t>(count);
}

void WindowManager::GetDisplayMode(int32_t display, int32_t modeIndex, int32_t& width, int32_t& height,
                                   int32_t& refresh) const
{
    // These values stay when the display or the index names nothing; SetDisplayMode recognises the
    // failure by the negative width.
    width = height = refresh = -1;
    if (!IsValidDisplay(display) || modeIndex < 0)
        return;
    // The index runs through all rates of one size before the next size. If the first size has
    // rates 60 and 144 and the second has 60, index 2 is the second size at 60.
    // GetCurrentDisplayModeID counts in the same order, so the indices of both agree.
    int32_t index = 0;
    for (const auto& [key, rates] : mDisplays[static_cast<size_t>(display)].mModes)
    {
        for (const RefreshRate& rate : rates)
        {
            if (index++ != modeIndex)
                continue;
            width = static_cast<int32_t>(key >> 16);
            height = static_cast<int32_t>(key & 0xFFFF);
            refresh = rate.mRate;
            return;
        }
    }
}

// An unknown display or size counts as having one rate, although GetRefreshRate gives 0 for it.
int32_t WindowManager::GetNumRefreshRates(int32_t display, int32_t width, int32_t height) const
{
    if (!IsValidDisplay(display))
        return 1;
    const auto& modes = mDisplays[static_cast<size_t>(display)].mModes;
    const auto it = modes.find(ModeKey(width, height));
    return it == modes.end() ? 1 : static_cast<int32_t>(it->second.size());
}

int32_t WindowManager::GetRefreshRate(int32_t display, int32_t width, int32_t height, int32_t index) const
{
    if (!IsValidDisplay(display))
        return 0;
    const auto& modes = mDisplays[static_cast<size_t>(display)].mModes;
    const auto it = modes.find(ModeKey(width, height));
    if (it == modes.end() || index < 0 || static_cast<size_t>(index) >= it->second.size())
        return 0;
    // The rates were sorted in the constructor, so index 0 is the lowest rate of this size.
    return it->second[static_cast<size_t>(index)].mRate;
}

// Gives the index that GetDisplayMode takes. A result of 0 can mean the first mode, but also a bad
// display, a failed query or a current mode that is not in the list.
int32_t WindowManager::GetCurrentDisplayModeID(int32_t display) const
{
    if (!IsValidDisplay(display))
        return 0;
    const DisplayRecord& record = mDisplays[static_cast<size_t>(display)];
    DisplayModeInfo current;
    ScreenRect area;
    if (!mPlatform->GetCurrentDisplayMode(record.mName, current, area))
        return 0;
    LogMessage(LOG_INFO, LOG_GENERAL, "CURRENT: %d, %d, %d", current.mWidth, current.mHeight, current.mRefreshRate);
    int32_t index = 0;
    for (const auto& [key, rates] : record.mModes)
    {
        for (const RefreshRate& rate : rates)
        {
            if (key == ModeKey(static_cast<int32_t>(current.mWidth), static_cast<int32_t>(current.mHeight)) &&
                rate.mRate == static_cast<int32_t>(current.mRefreshRate))
                return index;
            ++index;
        }
    }
    return 0;
}

// The saved id is returned as it is and may name a display that no longer exists, so it needs a
// validity check before use, as in OnEvent.
int32_t WindowManager::GetFullscreenDisplayID() const
{
    return IntSetting(mSettings, "display_id", 0);
}

int32_t WindowManager::GetFullscreenDisplayRefreshRate() const
{
    return IntSetting(mSettings, "refresh_rate", 60);
}

// Goes by the window's top left corner alone. A window pushed slightly past the desktop's edge can
// therefore give -1 while most of it is visible; GetNearestDisplay covers that case.
int32_t WindowManager::GetCurrentDisplay() const
{
    const ScreenRect window = mPlatform->GetWindowRect();
    for (int32_t display = 0; display < GetNumDisplays(); ++display)
    {
        DisplayModeInfo mode;
        ScreenRect area;
        if (mPlatform->GetCurrentDisplayMode(mDisplays[static_cast<size_t>(display)].mName, mode, area) &&
            area.Contains(window.mLeft, window.mTop))
            return display;
    }
    return -1;
}

// Picks the display that shows the largest part of the window, or the closest one when none shows
// any. Overlaps of 120000 and 360000 pixels choose the second display. The result is -1 only if no
// display reports its area.
int32_t WindowManager::GetNearestDisplay() const
{
    const ScreenRect window = mPlatform->GetWindowRect();
    int32_t best = -1;
    int64_t bestOverlap = -1, bestDistance = INT64_MAX;
    for (int32_t display = 0; display < GetNumDisplays(); ++display)
    {
        DisplayModeInfo mode;
        ScreenRect area;
        if (!mPlatform->GetCurrentDisplayMode(mDisplays[static_cast<size_t>(display)].mName, mode, area))
            continue;
        const int64_t overlap = Overlap(window, area), distance = RectDistance(window, area);
        // Starting from -1, the first display that answers is taken even with no overlap. Distance
        // decides only between displays that both have none, and on a tie the earlier display
        // stays.
        if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && distance < bestDistance))
        {
            best = display;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return best;
}

bool WindowManager::GetWorkArea(int32_t display, ScreenRect& out) const
{
    // An invalid index, such as the -1 from GetNearestDisplay, gives false and leaves the output
    // untouched.
    return IsValidDisplay(display) && mPlatform->GetWorkArea(mDisplays[static_cast<size_t>(display)].mName, out);
}

void WindowManager::RestoreWindowPosition()
{
    LogMessage(LOG_INFO, LOG_GENERAL, "RestoreWindowPosition");
    int32_t x = 0, y = 0;
    if (Setting(mSettings, "window_x") && Setting(mSettings, "window_y"))
    {
        x = IntSetting(mSettings, "window_x", 0);
        y = IntSetting(mSettings, "window_y", 0);
        LogMessage(LOG_INFO, LOG_GENERAL, "   Saved Client Pos (%d x %d)", x, y);
        // The saved place is the client area's; the window's frame goes around it.
        const ScreenRect window = mPlatform->GetWindowRect(), client = mPlatform->GetClientRect();
        // MoveWindow takes the outer corner. With a frame 8 wide at the left and 31 high at the
        // top, a saved place of 300, 200 moves the window to 292, 169.
        x -= client.mLeft - window.mLeft;
        y -= client.mTop - window.mTop;
        LogMessage(LOG_INFO, LOG_GENERAL, "   Adjusted Window Pos (%d x %d)", x, y);
    }
    else
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "   No defaults, placing on nearest monitor...");
        ScreenRect work;
        // If no work area can be found, the window goes to 0, 0.
        if (GetWorkArea(GetNearestDisplay(), work))
        {
            x = work.mLeft;
            y = work.mTop;
        }
        LogMessage(LOG_INFO, LOG_GENERAL, "   Monitor Work Area (%d x %d)", x, y);
    }
    mPlatform->MoveWindow(x, y);
}

void WindowManager::EnsureWindowOnScreen()
{
    LogMessage(LOG_INFO, LOG_GENERAL, "EnsureWindowOnScreen");
    const ScreenRect window = mPlatform->GetWindowRect();
    // The centre decides, so a window partly off the edge may stay: one 800 wide at -300 has its
    // centre at 100, which is inside a display that starts at 0.
    const int32_t cx = window.mLeft + window.Width() / 2, cy = window.mTop + window.Height() / 2;
    for (int32_t display = 0; display < GetNumDisplays(); ++display)
    {
        DisplayModeInfo mode;
        ScreenRect area;
        if (mPlatform->GetCurrentDisplayMode(mDisplays[static_cast<size_t>(display)].mName, mode, area) &&
            area.Contains(cx, cy))
        {
            LogMessage(LOG_INFO, LOG_GENERAL, "   All good.");
            return;
        }
    }
    LogMessage(LOG_INFO, LOG_GENERAL, "   It's not...");
    ScreenRect work;
    // The window was found on no display, so it moves to the top left of the nearest display's
    // work area, keeping its size.
    if (!GetWorkArea(GetNearestDisplay(), work))
        work = {};
    LogMessage(LOG_INFO, LOG_GENERAL, "   Monitor Work Area (%d x %d)", work.mLeft, work.mTop);
    mPlatform->MoveWindow(work.mLeft, work.mTop);
}

void WindowManager::SetCursorVisible(bool visible)
{
    mCursorVisible = visible;
    mPlatform->SetCursorVisible(visible);
}

void WindowManager::SetCursorPosition(int32_t x, int32_t y)
{
    const ScreenRect client = mPlatform->GetClientRect();
    // At least 1, so that the upper bounds below do not fall under 0, which std::clamp does not
    // allow, when the client area is empty.
    const int32_t width = std::max(client.Width(), 1), height = std::max(client.Height(), 1);
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // Callers count y from the bottom of the client area, the screen counts from the top. With a
    // height of 720, y 0 lands 719 rows below the client's top and y 719 on its first row.
    mPlatform->SetCursorScreenPosition(client.mLeft + x, client.mTop + (height - y - 1));
}

void WindowManager::GetCursorPosition(int32_t& x, int32_t& y) const
{
    const ScreenRect client = mPlatform->GetClientRect();
    const int32_t width = std::max(client.Width(), 1), height = std::max(client.Height(), 1);
    int32_t screenX = 0, screenY = 0;
    mPlatform->GetCursorScreenPosition(screenX, screenY);
    // A pointer outside the client area is reported at the nearest edge.
    x = std::clamp(screenX - client.mLeft, 0, width - 1);
    // Undoes the flip of SetCursorPosition: with the client's top at 100 and a height of 720,
    // screen row 819 gives 0.
    y = std::clamp(height - (screenY - client.mTop) - 1, 0, height - 1);
}

std::string WindowManager::GetClipboardText() const
{
    return mPlatform->GetClipboardText();
}
