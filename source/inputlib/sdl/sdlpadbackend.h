#pragma once

// The pad layer over SDL2's game-controller and joystick subsystems, with
// no SDL video: game controllers bind to the four pad slots as they attach
// (a slot frees when its pad goes); every other joystick found at start is
// opened as a controller. Main thread only.

#include "inputlib/padbackend.h"

#include <cstdint>
#include <vector>

struct _SDL_GameController;
struct _SDL_Joystick;

class SdlPadBackend : public Input::PadBackend
{
public:
    // Rumble is asked of SDL for this long and asked again before it ends.
    static constexpr uint32_t kRumbleMilliseconds = 1000;
    static constexpr uint32_t kRumbleRenewMilliseconds = 500;

    // forceJoystick sends game controllers down the joystick path too (their
    // vendor rows stay reachable). When SDL cannot start, nothing attaches.
    explicit SdlPadBackend(bool forceJoystick);
    ~SdlPadBackend() override;
    SdlPadBackend(const SdlPadBackend&) = delete;
    SdlPadBackend& operator=(const SdlPadBackend&) = delete;

    bool IsStarted() const { return mStarted; }

    void Poll() override;
    bool IsPadConnected(uint32_t slot) const override;
    bool GetPadState(uint32_t slot, Input::PadState& out) const override;
    bool SetPadRumble(uint32_t slot, uint16_t low, uint16_t high) override;
    uint32_t GetNumJoysticks() const override { return static_cast<uint32_t>(mJoysticks.size()); }
    bool GetJoystickInfo(uint32_t index, Input::JoystickInfo& out) const override;
    bool IsJoystickAttached(uint32_t index) const override;
    bool GetJoystickState(uint32_t index, Input::JoystickState& out) const override;

private:
    struct Pad
    {
        _SDL_GameController* mController = nullptr;
        int32_t mInstance = -1;
        uint16_t mRumble = 0;
        uint32_t mRumbleSent = 0;
    };
    void BindNewPads();
    void OpenJoysticks();
    bool IsOpen(int32_t instance) const;

    bool mStarted = false;
    bool mForceJoystick;
    Pad mPads[NumPadSlots];
    std::vector<_SDL_Joystick*> mJoysticks;
};
