#pragma once

// Input without devices. The manager takes window messages and does nothing
// with them. The handler starts with nothing pressed and changes only by the
// events injected into it, so tests drive the script classes' input queries
// as a keyboard, mouse or pad would.

#include "inputlib/inputhandler.h"
#include "inputlib/inputmanager.h"

#include <map>
#include <set>

class NullInputManager : public InputManager
{
public:
    void HandleWindowMessage(const Message& message) override {}
    void ClearInputState() override {}
    void SetSampleRate(float hz) override {}
    bool SetPlayer(PlayerInfo* player) override { return true; }
};

class NullInputHandler : public InputHandler
{
public:
    // Injected events: a key (1 to 402) or mouse button (1000 to 1004) going
    // down or up, the cursor moving, a control taking a value (0 releases it).
    void InjectKey(int key, bool down);
    void InjectMouseButton(int button, bool down);
    void InjectMouseMove(float x, float y);
    void InjectControl(int control, float value);
    // The handler's per-frame update: buttons pressed before it no longer
    // count as pressed since the last update.
    void Update() { mPressed.clear(); }

    void ClearState() override;
    void GetMousePosition(float& x, float& y) const override;
    float GetAnalogValue(int control) const override;
    bool IsControlPressed(int control) const override;
    bool IsKeyDown(int key) const override { return mKeys.count(key) != 0; }
    bool IsMouseButtonDown(int button) const override { return mButtons.count(button) != 0; }
    bool WasMouseButtonPressed(int button) const override { return mPressed.count(button) != 0; }

private:
    std::set<int> mKeys;
    std::set<int> mButtons;
    std::set<int> mPressed;
    std::map<int, float> mControls;
    float mMouseX = 0.0f;
    float mMouseY = 0.0f;
};
