#pragma once

// The game window as the input devices see it: the desktop window the
// renderer draws into (its input focus and client area).

#include "inputlib/inputwindow.h"
#include "renderlib/platformwindow.h"

class PlatformInputWindow : public Input::InputWindow
{
public:
    // The window is not owned and outlives this object.
    explicit PlatformInputWindow(const PlatformWindow& window) : mWindow(window) {}

    bool IsForeground() const override { return mWindow.HasInputFocus(); }
    void GetClientArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const override
    {
        const ScreenRect area = mWindow.GetClientRect();
        left = area.mLeft;
        top = area.mTop;
        width = area.Width();
        height = area.Height();
    }

private:
    const PlatformWindow& mWindow;
};
