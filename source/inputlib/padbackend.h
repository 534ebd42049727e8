#pragma once

// What the game-pad devices ask of the system's pad layer: four game-pad
// slots that bind to pads as they attach, each read as one state record,
// with two motors; and the other game controllers found at start, each read
// as a state record of eight ranged axes, four hats and 32 buttons. The
// application picks the back-end (sdl/, or null/ with no pads); tests use
// fakes. Polled on the main thread inside the input manager's merge.

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>

namespace Input
{
// Game-pad buttons, as bits of PadState::mButtons.
enum : uint16_t
{
    PAD_DPAD_UP = 0x0001,
    PAD_DPAD_DOWN = 0x0002,
    PAD_DPAD_LEFT = 0x0004,
    PAD_DPAD_RIGHT = 0x0008,
    PAD_START = 0x0010,
    PAD_BACK = 0x0020,
    PAD_LEFT_THUMB = 0x0040,
    PAD_RIGHT_THUMB = 0x0080,
    PAD_LEFT_SHOULDER = 0x0100,
    PAD_RIGHT_SHOULDER = 0x0200,
    PAD_A = 0x1000,
    PAD_B = 0x2000,
    PAD_X = 0x4000,
    PAD_Y = 0x8000,
};

// One game pad: the button word, sticks -32768 to 32768 with y up (a
// stick fully up is 32768) and triggers 0 to 255.
struct PadState
{
    uint16_t mButtons = 0;
    uint8_t mLeftTrigger = 0;
    uint8_t mRightTrigger = 0;
    int32_t mThumbLX = 0;
    int32_t mThumbLY = 0;
    int32_t mThumbRX = 0;
    int32_t mThumbRY = 0;
};

// One other controller: axes X, Y, Z, X rotation, Y rotation, Z rotation,
// slider 0 and slider 1 in their ranges; hats in hundredths of a degree
// clockwise from up (0xFFFFFFFF centred); buttons 0 or 128.
struct JoystickState
{
    static constexpr uint32_t NumAxes = 8;
    static constexpr uint32_t NumHats = 4;
    static constexpr uint32_t NumButtons = 32;
    int32_t mAxes[NumAxes] = {};
    uint32_t mHats[NumHats] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t mButtons[NumButtons] = {};
};
static_assert(sizeof(JoystickState) == 80, "the controller state's layout");

// What a controller is: its names, (product << 16) | vendor, its counts and
// each axis's range (an axis of no width counts as absent).
struct JoystickInfo
{
    std::string mName;
    std::string mProductName;
    uint32_t mProductId = 0;
    uint32_t mNumAxes = 0;
    uint32_t mNumButtons = 0;
    bool mAxisPresent[JoystickState::NumAxes] = {};
    int32_t mAxisMin[JoystickState::NumAxes] = {};
    int32_t mAxisMax[JoystickState::NumAxes] = {};
};

class PadBackend : public PolymorphicBase
{
public:
    static constexpr uint32_t NumPadSlots = 4;

    // Once per merge, before any device reads: takes in new pads and the
    // latest state of every device.
    virtual void Poll() = 0;

    // Game-pad slot 0 to 3; false when no pad is in the slot.
    virtual bool IsPadConnected(uint32_t slot) const = 0;
    virtual bool GetPadState(uint32_t slot, PadState& out) const = 0;
    // Both motors 0 to 65535 (0 stops them); false when nothing took it.
    virtual bool SetPadRumble(uint32_t slot, uint16_t low, uint16_t high) = 0;

    // The other controllers, numbered from 0 in the order found at start.
    virtual uint32_t GetNumJoysticks() const = 0;
    virtual bool GetJoystickInfo(uint32_t index, JoystickInfo& out) const = 0;
    virtual bool IsJoystickAttached(uint32_t index) const = 0;
    virtual bool GetJoystickState(uint32_t index, JoystickState& out) const = 0;
};
} // namespace Input
