#pragma once

// Input without a desktop: a game window that always has the focus and a
// client area of a set size, for headless runs and for tests that hand the
// input manager messages of their own; and the handler of a simulation
// without one, which answers nothing pressed.

#include "inputlib/inputhandler.h"
#include "inputlib/inputwindow.h"

class NullInputWindow : public Input::InputWindow
{
public:
    bool IsForeground() const override { return mForeground; }
    void GetClientArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const override
    {
        left = mLeft;
        top = mTop;
        width = mWidth;
        height = mHeight;
    }

    bool mForeground = true;
    int32_t mLeft = 0, mTop = 0;
    int32_t mWidth = 1280, mHeight = 720;
};

class NullInputHandler : public IInputHandler
{
public:
    void ClearState() override {}
    void Update() override {}
    Vector2 GetMousePosition() const override { return Vector2(); }
    float GetAnalogControlValue(int) const override { return 0.0f; }
    bool IsControlPressed(int) const override { return false; }
    bool IsKeyDown(int) const override { return false; }
    bool IsMouseButtonDown(int) const override { return false; }
    bool WasMouseButtonPressed(int) const override { return false; }
};
