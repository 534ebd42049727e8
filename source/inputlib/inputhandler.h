#pragma once

// The queries the script class Sim and the debug camera make of the game's
// input handler: the key, button and control state of the current frame.
// The simulation always has one (the null back-end answers nothing pressed).

class InputHandler
{
public:
    virtual ~InputHandler() = default;

    // Forgets all pressed keys and buttons.
    virtual void ClearState() = 0;
    // The cursor position in window pixels.
    virtual void GetMousePosition(float& x, float& y) const = 0;
    // 0 for a control it does not know.
    virtual float GetAnalogValue(int control) const = 0;
    virtual bool IsControlPressed(int control) const = 0;
    // Key codes 1 to 402 (32 is the space bar).
    virtual bool IsKeyDown(int key) const = 0;
    // Buttons 1000 to 1004 only.
    virtual bool IsMouseButtonDown(int button) const = 0;
    // True when the button went down since the handler's last update.
    virtual bool WasMouseButtonPressed(int button) const = 0;
};
