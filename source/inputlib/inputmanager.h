#pragma once

// The input library's manager as the main loop and the game object use it:
// it owns the devices, takes every window message for the keyboard and
// mouse, and samples the devices at the game's frame rate. One object per
// process, made by the application. Main thread only.

#include "systemlib/polymorphicbase.h"

struct PlayerInfo;
struct Message;

class InputManager : public PolymorphicBase
{
public:
    // Every window message the main loop takes, quit included.
    virtual void HandleWindowMessage(const Message& message) = 0;
    // Clears every device's frame and state (the window regained the focus).
    virtual void ClearInputState() = 0;
    // The sampling rate in Hz: the frame rate, 60 or 30 in netbook mode.
    virtual void SetSampleRate(float hz) = 0;
    // The game service's current player (may be null); true.
    virtual bool SetPlayer(PlayerInfo* player) = 0;
};
