#pragma once

// The input library's manager: owns every device, merges their frames into
// one on request, hands every window message to the keyboard and mouse,
// routes vibration and control capture to devices and forwards the devices'
// events to one callback. One object per process, made by the application.
// Main thread, except that its lock serialises the devices' mapping changes.

#include "inputlib/inputframe.h"
#include "inputlib/padbackend.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <memory>

class InputDevice;
class MappedInput;
struct PlayerInfo;
struct Message;
struct Vibration;

namespace Input
{
class InputWindow;

using EventFunction = void (*)(void* context, const InputEvent& event);

class IInputManager : public PolymorphicBase
{
public:
    static constexpr uint32_t MaxDeviceId = 32;
    static constexpr uint32_t MaxNumDevices = MaxDeviceId;

    // At game start-up and shutdown: the system's accessibility shortcut
    // keys are remembered at start and put back at join (nothing here).
    virtual void Start() { OnStart(); }
    virtual void StopAndJoin() { OnJoin(); }

    // Every window message the main loop takes, quit included.
    virtual void HandleMessage(const Message& message) = 0;
    // The game service's current player (ignored); true.
    virtual bool SetPlayer(PlayerInfo* player) = 0;
    // All connected devices' frames merged into out; out is left as it was
    // while the game window is not in the foreground.
    virtual void GetMergedInputFrame(InputFrame& out) = 0;
    // One device's frame (its last good one when a read fails).
    virtual void GetDeviceFrame(InputFrame& frame, uint32_t id) = 0;
    // Clears the cached frames and every device's pending input.
    virtual void FlushInput() = 0;
    virtual void SetSampleRate(float hz) = 0;

    virtual void AddVibration(uint32_t id, const Vibration& vibration) = 0;
    virtual void AddVibration(const Vibration& vibration) = 0;
    virtual void RemoveVibration(uint32_t id, uint32_t vibrationId) = 0;
    virtual void RemoveVibration(uint32_t vibrationId) = 0;
    virtual void StopVibration(uint32_t id) = 0;
    virtual void StopVibration() = 0;
    virtual void EnableVibration(bool enabled) = 0;
    virtual void EnableVibration(uint32_t id, bool enabled) = 0;

    virtual uint32_t GetNumDevices() const = 0;
    // Null for an empty slot or an index of 32 or more.
    virtual InputDevice* GetDevice(uint32_t index) const = 0;
    virtual void SetCaptureCallback(uint32_t id, void* context, void (*function)(void*, MappedInput*)) = 0;
    virtual void CancelCapture(uint32_t id) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Whether the handler should poll again (never, here).
    virtual bool HasMoreFrames() const { return false; }

    // The one receiver of the devices' events (null removes it).
    void SetEventCallback(void* context, EventFunction function)
    {
        mEventContext = context;
        mEventFunction = function;
    }
    // Removes the receiver when it is still the one with that context.
    void RemoveEventCallback(void* context)
    {
        if (mEventContext == context)
            SetEventCallback(nullptr, nullptr);
    }
    // A device's event, dropped when events are blocked or nobody listens.
    void DeliverEvent(const InputEvent& event) const
    {
        if (!mEventsBlocked && mEventFunction)
            mEventFunction(mEventContext, event);
    }
    uint32_t GetConnectedMask() const { return mConnectedMask; }

protected:
    virtual void OnStart() {}
    virtual void OnJoin() {}

    uint32_t mConnectedMask = 0;
    void* mEventContext = nullptr;
    EventFunction mEventFunction = nullptr;
    bool mEventsBlocked = false;
};

// The manager over the game window's messages: the keyboard and mouse as
// device 0, then the pads of the pad layer. The window is not owned and
// outlives the manager; the pad layer is owned (none: no pads).
IInputManager* CreateInputManager(float sampleRate, InputWindow* window, std::unique_ptr<PadBackend> pads = nullptr);
void DestroyInputManager(IInputManager* manager);
} // namespace Input
