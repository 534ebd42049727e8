#pragma once

// A game pad in one of the four pad slots (devices 1 to 4): buttons, two
// sticks and two triggers read from the pad layer, a keystroke stream made
// from the changes of its state (presses, releases and repeats of buttons,
// triggers and stick directions) raised as pad events, capture of a button,
// trigger or stick half on release, and two motors.

#include "inputlib/inputdevice.h"
#include "inputlib/padbackend.h"

#include <chrono>

class GamePadDevice : public InputDevice
{
public:
    // Keystrokes: a trigger is down above this (of 255); a stick direction
    // counts beyond this share of a full push; a held key repeats after the
    // delay, then at the rate.
    static constexpr uint8_t kTriggerThreshold = 30;
    static constexpr float kStickDeadZone = 0.5f;
    static constexpr double kRepeatDelay = 0.5;
    static constexpr double kRepeatInterval = 0.1;
    // A digital input is on above this.
    static constexpr float kThreshold = 0.3f;

    // User slot 0 to 3; the backend is not owned and outlives the device.
    GamePadDevice(Input::IInputManager* manager, uint32_t id, Input::PadBackend& pads, uint32_t user);

    bool GetFrame(bool unused, InputFrame& frame) override;
    bool CheckDisconnected() override;
    const char* GetName() const override { return mName; }
    uint32_t GetType() const override { return Input::DEVICE_GAMEPAD; }
    bool SupportsVibration() const override { return true; }
    void SetVibration(double level) override;

    // A mapped input's value from a state (0 to 1).
    static float ValueOf(const MappedInput& input, const Input::PadState& state);
    // The pad's default mapping.
    static void BuildDefaultMapping(InputMapping& mapping);

    // Keystrokes as of a time in seconds (tests drive the clock).
    void SetClock(double (*clock)()) { mClock = clock; }

private:
    struct Key
    {
        bool mDown = false;
        double mNextRepeat = 0.0;
    };
    static constexpr uint32_t kNumKeys = 33; // event codes 0 to 32
    void MakeKeystrokes(const Input::PadState& state);
    void Keystroke(uint32_t type, uint32_t code);

    char mName[32];
    Input::PadBackend& mPads;
    uint32_t mUser;
    Input::PadState mState;
    Key mKeys[kNumKeys];
    double (*mClock)();
};
