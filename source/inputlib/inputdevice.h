#pragma once

// The base of every input device: its slot in the manager, its current and
// default mappings, a pending control capture and its vibrator. Devices are
// polled on the main thread under the manager's lock.

#include "inputlib/inputframe.h"
#include "inputlib/inputmapping.h"
#include "inputlib/vibrator.h"

#include <cstdint>

class MemoryReader;
class VectorWriter;

namespace Input
{
class IInputManager;
}

// How an input reads to a player: the device and input kind, the code (a
// key code for keys), the axis or hat value, and up to three modifier keys.
struct InputDescription
{
    uint32_t mDeviceType = 0;
    uint32_t mInputType = 0;
    uint32_t mCode = 0;
    uint32_t mValue = 0;
    uint32_t mNumModifiers = 0;
    uint32_t mModifiers[3] = {};
};

// Receives the one input a capture recognised (owned by the callee; null
// when it could not be made).
using CaptureFunction = void (*)(void* context, MappedInput* input);

class InputDevice
{
public:
    InputDevice(Input::IInputManager* manager, uint32_t id);
    virtual ~InputDevice() = default;
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

    virtual bool IsEnabled() const { return mEnabled; }
    virtual void SetEnabled(bool enabled) { mEnabled = enabled; }
    virtual bool SupportsVibration() const { return false; }
    virtual void AddVibration(const Vibration& vibration) { mVibrator.Add(vibration); }
    virtual void RemoveVibration(uint32_t id) { mVibrator.Remove(id); }
    virtual void StopVibration() { mVibrator.Clear(); }
    // Only a connected device that vibrates.
    virtual void EnableVibration(bool enabled);
    virtual void UpdateVibration(double seconds) { mVibrator.Update(seconds); }
    // Reads the hardware, raises events, serves a pending capture and fills
    // the frame; false when disconnected or the read failed.
    virtual bool GetFrame(bool unused, InputFrame& frame) = 0;
    // Re-checks the hardware; the disconnected flag.
    virtual bool CheckDisconnected() { return mDisconnected; }
    // Forgets pending input transitions.
    virtual void Flush() {}
    virtual const char* GetName() const = 0;
    virtual const char* GetProductName() const { return GetName(); }
    virtual uint32_t GetType() const = 0;
    virtual void RestoreDefaultMapping() { SetMapping(mDefaultMapping); }
    // Deep copies, under the manager's lock.
    virtual void SetMapping(const InputMapping& mapping);
    virtual void SetDefaultMapping(const InputMapping& mapping);
    virtual const InputMapping& GetMapping() const { return mMapping; }
    virtual const InputMapping& GetDefaultMapping() const { return mDefaultMapping; }
    // The current mapping from its stored form; false (mapping unchanged)
    // when the form is refused.
    virtual bool LoadMapping(MemoryReader& reader);
    virtual void SaveMapping(VectorWriter& writer) const { mMapping.Write(writer); }
    // Flushes, then installs the callback (one input per capture).
    virtual void SetCaptureCallback(void* context, CaptureFunction function);
    virtual void CancelCapture();
    virtual void DescribeInput(const MappedInput* input, InputDescription& out) const;
    // Drives the motors; nothing in the base.
    virtual void SetVibration(double level) {}

    // The key under which saved controls find the device.
    uint32_t GetNameHash() const;
    // One conversion step of a stored mapping into the current one.
    InputMapping::UpgradeResult UpgradeMapping(MemoryReader& reader, VectorWriter& writer);
    // To the manager's event callback, unless a capture is pending.
    void SendEvent(const InputEvent& event);

    uint32_t GetId() const { return mId; }
    bool IsDisconnected() const { return mDisconnected; }
    bool IsCapturePending() const { return mCaptureFunction != nullptr; }
    const Vibrator& GetVibrator() const { return mVibrator; }

protected:
    // Hands the captured input to the callback and clears it.
    void DeliverCapture(MappedInput* input);

    uint32_t mId;
    bool mDisconnected = true;
    bool mEnabled = true;
    Input::IInputManager* mManager;
    InputMapping mMapping;
    InputMapping mDefaultMapping;
    void* mCaptureContext = nullptr;
    CaptureFunction mCaptureFunction = nullptr;
    Vibrator mVibrator;
};
