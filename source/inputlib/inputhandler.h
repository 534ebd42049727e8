#pragma once

// What the script class Sim, the debug camera and other engine code ask of
// the game's input handler: the controls, keys, buttons and cursor as of
// the handler's last update. Main thread only.

#include "mathlib/vector.h"

class IInputHandler
{
public:
    virtual ~IInputHandler() = default;

    // Forgets the cursor and all pressed keys and buttons.
    virtual void ClearState() = 0;
    // The per-step update: the merged frame into controls, queued events
    // into script calls.
    virtual void Update() = 0;
    // The cursor as last told to the scripts, y counted from the bottom.
    virtual Vector2 GetMousePosition() const = 0;
    // 0 for a control it does not know.
    virtual float GetAnalogControlValue(int control) const = 0;
    virtual bool IsControlPressed(int control) const = 0;
    // Key codes 0 to 402; 400, 401 and 402 are either Alt, Ctrl and Shift.
    virtual bool IsKeyDown(int key) const = 0;
    // Buttons 1000 to 1004 only (others are refused).
    virtual bool IsMouseButtonDown(int button) const = 0;
    // True when the button went down since the handler's last update.
    virtual bool WasMouseButtonPressed(int button) const = 0;
};
