#pragma once

// The input manager over the game window: the keyboard and mouse as device
// 0, fed by the window's messages; the four game-pad slots as devices 1 to
// 4 and the other controllers the pad layer found at start from 5.

#include "inputlib/inputmanager.h"
#include "systemlib/criticalsection.h"
#include "systemlib/timer.h"

#include <memory>

class KeyboardMouseDevice;

class WindowsInputManager : public Input::IInputManager
{
public:
    // The window is not owned and outlives the manager; the pad layer is
    // owned (none: a machine without pads).
    WindowsInputManager(float sampleRate, Input::InputWindow* window,
                        std::unique_ptr<Input::PadBackend> pads = nullptr);
    ~WindowsInputManager() override;

    void HandleMessage(const Message& message) override;
    bool SetPlayer(PlayerInfo* player) override { return true; }
    void GetMergedInputFrame(InputFrame& out) override;
    void GetDeviceFrame(InputFrame& frame, uint32_t id) override;
    void FlushInput() override;
    void SetSampleRate(float hz) override;

    void AddVibration(uint32_t id, const Vibration& vibration) override;
    void AddVibration(const Vibration& vibration) override;
    void RemoveVibration(uint32_t id, uint32_t vibrationId) override;
    void RemoveVibration(uint32_t vibrationId) override;
    void StopVibration(uint32_t id) override;
    void StopVibration() override;
    void EnableVibration(bool enabled) override;
    void EnableVibration(uint32_t id, bool enabled) override;

    uint32_t GetNumDevices() const override { return mNumDevices; }
    InputDevice* GetDevice(uint32_t index) const override;
    void SetCaptureCallback(uint32_t id, void* context, void (*function)(void*, MappedInput*)) override;
    void CancelCapture(uint32_t id) override;
    void Lock() override { mLock.Lock(); }
    void Unlock() override { mLock.Unlock(); }

    float GetSamplePeriod() const { return mFrameTimer.GetTargetSeconds(); }

private:
    // The device of a per-device call; null (after the refusal is logged) for a bad id.
    InputDevice* CheckedDevice(uint32_t id) const;

    CriticalSection mLock;
    // Kept for the sample rate; polling follows the game's steps.
    FrameTimer mFrameTimer;
    // The time between two merges: the vibrations' step.
    Timer mVibrationTimer;
    InputFrame mCachedFrames[MaxNumDevices];
    Input::InputWindow* mWindow;
    // Before the devices: they read it until they go.
    std::unique_ptr<Input::PadBackend> mPads;
    std::unique_ptr<InputDevice> mDevices[MaxNumDevices];
    uint32_t mNumDevices = 0;
    KeyboardMouseDevice* mKeyboardMouse = nullptr;
};
