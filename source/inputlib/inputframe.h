#pragma once

// A device's state as the game reads it: which of the 66 logical digital
// inputs are on, four analog values and a cursor. Devices fill frames from
// their mappings; the manager merges them; the game input handler binds its
// controls to the merged one. Also the records of what devices raise.

#include <cstdint>

namespace Input
{
enum : uint32_t
{
    // Logical digital inputs 0 to 65, in 9 bytes of bits.
    NumDigitalInputs = 66,
    NumDigitalBytes = 9,
    // Analog values 0 to 3, each driven by one pair of inputs.
    NumInputs = 4,
};

// Mouse inputs after the 255 virtual keys: buttons, then the wheel's two steps.
enum
{
    MB_First = 1000,
    MB_Left = 1000,
    MB_Right = 1001,
    MB_Middle = 1002,
    MB_WheelUp = 1003,
    MB_WheelDown = 1004,
    MB_Last = 1005,
};

// InputEvent types.
enum : uint32_t
{
    EVENT_PAD_PRESS = 1,
    EVENT_PAD_RELEASE = 2,
    EVENT_PAD_REPEAT = 3,
    EVENT_KEY_DOWN = 4,
    EVENT_KEY_UP = 5,
    EVENT_KEY_REPEAT = 6,
    EVENT_MOUSE_DOWN = 7,
    EVENT_MOUSE_UP = 8,
    EVENT_MOUSE_MOVE = 9,
    EVENT_MOUSE_WHEEL = 10,
};

// Device types (GetType): the keyboard and mouse, a game pad, any other game controller.
enum : uint32_t
{
    DEVICE_KEYBOARD_MOUSE = 0,
    DEVICE_GAMEPAD = 1,
    DEVICE_JOYSTICK = 4,
};
} // namespace Input

struct InputFrame
{
    uint8_t mDigital[Input::NumDigitalBytes] = {};
    float mAnalog[Input::NumInputs] = {};
    // Word 0: cursor x in bits 0-14, moved recently in bit 15. Flag word 0:
    // cursor y in bits 0-14, has a cursor in bit 15. Slot 1 is never filled.
    uint16_t mCursor[2] = {};
    uint16_t mFlags[2] = {};

    // Input i is bit (i & 7) of byte (i >> 3); an index past the bytes is never on.
    bool GetDigital(uint32_t input) const;
    void SetDigital(uint32_t input, bool on);
    float GetAnalog(uint32_t index) const;
    // Clamped to [-1, 1].
    void SetAnalog(uint32_t index, float value);
    // Digital bytes ORed, analog values added (unclamped), and each cursor
    // slot replaced by the source's when the source has a cursor there.
    void Merge(const InputFrame& source);
    void Clear() { *this = InputFrame(); }

    bool SameDigital(const InputFrame& other) const;
    bool SameAnalog(const InputFrame& other) const;
    bool SameCursor(const InputFrame& other) const;
};

// What a device raises: seven 32-bit fields.
struct InputEvent
{
    uint32_t mType = 0;
    uint32_t mDeviceId = 0;
    uint32_t mCode = 0;
    float mExtra = 0.0f;
    int32_t mX = 0;
    int32_t mY = 0;
    uint32_t mReserved = 0;
};
static_assert(sizeof(InputEvent) == 28, "seven 32-bit fields");
