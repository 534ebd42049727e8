#pragma once

// Device 0: the keyboard and the mouse together, fed by the game window's
// messages. Per key and button it queues pending transitions, so that each
// poll applies at most one transition per key and no quick tap is lost; it
// raises key and mouse events, builds its frame from its mapping with exact
// modifier matching and conflict masks, tracks the cursor, and captures a
// key or button on release for control mapping.

#include "inputlib/inputdevice.h"
#include "inputlib/keycodes.h"

struct Message;

namespace Input
{
class InputWindow;
}

class KeyboardMouseDevice : public InputDevice
{
public:
    KeyboardMouseDevice(Input::IInputManager* manager, uint32_t id);

    // One window message of the game window: keys, mouse buttons, moves and the wheel.
    void HandleMessage(const Input::InputWindow& window, const Message& message);

    bool GetFrame(bool unused, InputFrame& frame) override;
    void Flush() override;
    const char* GetName() const override { return "Keyboard and Mouse"; }
    uint32_t GetType() const override { return Input::DEVICE_KEYBOARD_MOUSE; }
    // Keeps the cursor across the flush.
    void SetCaptureCallback(void* context, CaptureFunction function) override;
    void DescribeInput(const MappedInput* input, InputDescription& out) const override;

    // The state of a virtual key (0 to 254) or mouse input (1000 to 1004) after the last poll.
    bool IsDown(uint32_t code) const;

private:
    // Pending states (0 or 1) of one key: four cells holding at most three.
    struct KeyState
    {
        uint8_t mQueue[4] = {};
        uint8_t mHead = 0;
        uint8_t mCount = 0;
        uint8_t mCurrent = 0;
        uint8_t mPrevious = 0;

        void Push(uint8_t value);
        uint8_t Pop();
        bool EndsWith(uint8_t value) const { return mCount && mQueue[(mHead + mCount - 1) & 3] == value; }
        // At most one transition per poll.
        void Advance();
    };
    static constexpr uint32_t kMouseStates = 5;
    static constexpr uint32_t kNumStates = Input::NumVirtualKeys + kMouseStates;

    KeyState* StateOf(uint32_t code);
    const KeyState* StateOf(uint32_t code) const;
    void KeyTransition(bool down, uint32_t virtualKey);
    void MouseMessage(const Input::InputWindow& window, const Message& message);
    void Raise(uint32_t type, uint32_t code, float extra = 0.0f);
    // Whether a mapped input is held now (modifier bits must match exactly).
    bool IsInputDown(const MappedInput* input, uint32_t heldModifiers) const;
    uint32_t HeldModifiers() const;
    void ServeCapture();
    void BuildDefaultMapping();

    KeyState mStates[kNumStates];
    int32_t mMessageX = 0, mMessageY = 0;
    int32_t mCursorX = 0, mCursorY = 0;
    uint32_t mPollsSinceMove = 0;
};
