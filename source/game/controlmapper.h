#pragma once

// Rebinding a control by capture: working copies of every device's mapping,
// the capture of the next input of one device into one control's slot or
// axis half, and the report of what was captured. Part of the game input
// handler; main thread (the capture arrives inside the input manager's merge).

#include "inputlib/inputmapping.h"

#include <cstdint>
#include <memory>

namespace Input
{
class IInputManager;
}

// What a control is bound to: a digital input (type Input::Digital, input
// 0 to 65) or an axis half (type 2, axis 0 to 3, direction 0 negative or 1
// positive).
struct ControlBinding
{
    uint32_t mId = 66;
    uint32_t mType = 5;
    uint32_t mInput = 0;
    uint32_t mDirection = 0;
};

class ControlMapper
{
public:
    static constexpr uint32_t kAnalog = 2;

    explicit ControlMapper(Input::IInputManager* input);
    // A capture still pending is cancelled: the device must not call a mapper that is gone.
    ~ControlMapper();
    ControlMapper(const ControlMapper&) = delete;
    ControlMapper& operator=(const ControlMapper&) = delete;

    // Working copies of every device's current mapping, none changed.
    void Start();
    // Back to idle with no working copies.
    void Stop();
    bool IsInitialized() const { return mCopies != nullptr; }
    // Captures the next input of the device for the control; refused (logged)
    // when not started, already mapping or for a device past the copies.
    void MapControl(uint32_t deviceId, const ControlBinding& control);
    // Removes the capture from the device; stays started.
    void Cancel();
    // Working copies from the current (none changed) or default (all changed) mappings.
    void LoadCurrent();
    void LoadDefault();
    // Changed copies become their devices' current mappings.
    void Apply();
    bool HasMappingChanged(uint32_t deviceId, const ControlBinding& control) const;
    // The working copy of a device; null when not started or past the copies.
    const InputMapping* GetWorkingCopy(uint32_t deviceId) const;

    bool IsMapping() const { return mIsMapping; }
    // A capture completed and is not yet reported.
    bool IsFinished() const { return mFinished; }
    uint32_t GetDeviceId() const { return mDeviceId; }
    uint32_t GetControlId() const { return mControl.mId; }
    uint32_t GetCapturedCode() const { return mCapturedCode; }
    bool WasChanged() const { return mChanged; }
    // After the report: idle, the working copies kept.
    void Reset();

private:
    static void OnCapture(void* context, MappedInput* input);
    void Capture(MappedInput* input);
    void CancelPending();

    Input::IInputManager* mInput;
    bool mIsMapping = false;
    bool mFinished = false;
    uint32_t mDeviceId;
    ControlBinding mControl;
    uint32_t mCapturedCode = 0xFFFFFFFFu;
    bool mChanged = false;
    uint32_t mNumDevices = 0;
    std::unique_ptr<InputMapping[]> mCopies;
    std::unique_ptr<uint8_t[]> mDeviceChanged;
};
