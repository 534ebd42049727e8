/*
 * Answers the input code's queries straight from public fields, so a test's change to a field
 * shows at the next query. Pads go by fixed slot and controllers by their place in a growing list;
 * a query for one that is missing returns false and leaves the output as it was. Calls in the
 * other direction, polls and rumble, are only recorded for the test to check.
 */
#pragma once

// A pad layer whose pads and controllers a test sets by hand: pad states
// per slot, controllers with their info and state, and the motor values
// last asked for.

#include "inputlib/padbackend.h"

#include <vector>

class FakePadBackend : public Input::PadBackend
{
public:
    struct Joystick
    {
        Input::JoystickInfo mInfo;
        Input::JoystickState mState;
        bool mAttached = true;
    };

    // Counts the call and changes no state.
    void Poll() override { ++mPolls; }
    bool IsPadConnected(uint32_t slot) const override { return slot < NumPadSlots && mConnected[slot]; }
    bool GetPadState(uint32_t slot, Input::PadState& out) const override
    {
        if (!IsPadConnected(slot))
            return false;
        out = mPads[slot];
        return true;
    }
    bool SetPadRumble(uint32_t slot, uint16_t low, uint16_t high) override
    {
        // Recorded before the connection check, so a request to an unconnected slot is kept too,
        // though it returns false.
        mRumble.push_back({slot, low, high});
        return IsPadConnected(slot);
    }
    uint32_t GetNumJoysticks() const override { return static_cast<uint32_t>(mJoysticks.size()); }
    bool GetJoystickInfo(uint32_t index, Input::JoystickInfo& out) const override
    {
        if (index >= mJoysticks.size())
            return false;
        // Needs only a valid index: a detached controller still gives its info, while its state is
        // refused.
        out = mJoysticks[index].mInfo;
        return true;
    }
    bool IsJoystickAttached(uint32_t index) const override
    {
        return index < mJoysticks.size() && mJoysticks[index].mAttached;
    }
    bool GetJoystickState(uint32_t index, Input::JoystickState& out) const override
    {
        if (!IsJoystickAttached(index))
            return false;
        out = mJoysticks[index].mState;
        return true;
    }

    // A controller of eight full axes (0 to 65535, centred), four hats and 32 buttons.
    Joystick& AddJoystick(uint32_t vendor, uint32_t product, const char* name = "Test Stick")
    {
        Joystick joystick;
        joystick.mInfo.mName = joystick.mInfo.mProductName = name;
        // Product in the high 16 bits, vendor in the low: vendor 0x1234 and product 0x5678 give
        // 0x56781234.
        joystick.mInfo.mProductId = (product << 16) | vendor;
        joystick.mInfo.mNumAxes = 8;
        joystick.mInfo.mNumButtons = 32;
        for (uint32_t axis = 0; axis < 8; ++axis)
        {
            joystick.mInfo.mAxisPresent[axis] = true;
            joystick.mInfo.mAxisMax[axis] = 65535;
            joystick.mState.mAxes[axis] = 32768;
        }
        mJoysticks.push_back(joystick);
        // The reference points into the vector, so another AddJoystick may leave it dangling.
        return mJoysticks.back();
    }

    struct Rumble
    {
        uint32_t mSlot;
        uint16_t mLow, mHigh;
    };
    bool mConnected[NumPadSlots] = {};
    Input::PadState mPads[NumPadSlots];
    std::vector<Joystick> mJoysticks;
    std::vector<Rumble> mRumble;
    int mPolls = 0;
};
