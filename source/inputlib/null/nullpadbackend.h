/*
 * Answers each pad and joystick query with false or zero and leaves the output parameters
 * untouched, so a caller must test the result before reading them.
 */
#pragma once

// The pad layer of a machine with no game pads: nothing attaches.

#include "inputlib/padbackend.h"

class NullPadBackend : public Input::PadBackend
{
public:
    void Poll() override {}
    bool IsPadConnected(uint32_t) const override { return false; }
    bool GetPadState(uint32_t, Input::PadState&) const override { return false; }
    // False reports that no motor took the level.
    bool SetPadRumble(uint32_t, uint16_t, uint16_t) override { return false; }
    uint32_t GetNumJoysticks() const override { return 0; }
    bool GetJoystickInfo(uint32_t, Input::JoystickInfo&) const override { return false; }
    bool IsJoystickAttached(uint32_t) const override { return false; }
    bool GetJoystickState(uint32_t, Input::JoystickState&) const override { return false; }
};
