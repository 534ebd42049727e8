#pragma once

// What the script class InputProxy does, through the game input handler,
// its input manager and its control mapper: device queries, rebinding by
// capture, saved controls, localized controls, the operating system's
// cursor and vibration. Devices are addressed by index 0 to 31; saved
// controls name a device by its key (the hash of its name). Out-of-range
// indices and control ids are refused with the condition logged.

#include <cstdint>
#include <string>

class WildlornInputHandler;

// Seven numbers describing what is bound to a control on a device: kind,
// count, four values and extra (all ones: none).
struct LocalizedControl
{
    uint32_t mKind = 0;
    uint32_t mCount = 0;
    uint32_t mValues[4] = {};
    uint32_t mExtra = 0xFFFFFFFFu;
};

class InputProxy
{
public:
    static constexpr uint32_t kNoDevice = 6;

    explicit InputProxy(WildlornInputHandler* handler) : mHandler(handler) {}

    uint32_t GetInputDeviceCount() const;
    // False (refused) for an index of 32 or more; "" for an empty slot.
    bool GetInputDeviceName(uint32_t index, std::string& out) const;
    uint32_t GetInputDeviceType(uint32_t index) const;
    bool IsAnyInputDeviceConnected() const;
    bool IsInputDeviceConnected(uint32_t index) const;
    bool IsInputDeviceEnabled(uint32_t index) const;
    void EnableInputDevice(uint32_t index, bool enable);

    void StartMappingControls();
    void StopMappingControls();
    bool GetLocalizedControl(uint32_t device, uint32_t control, bool useDefault, LocalizedControl& out) const;
    void MapControl(uint32_t index, uint32_t controlId);
    void CancelMapping();
    bool HasMappingChanged(uint32_t device, uint32_t control) const;
    void LoadCurrentControlMapping();
    void LoadDefaultControlMapping();
    void ApplyControlMapping();

    // Restores a saved mapping on the device with that key; a text that is
    // not one (any damage, version or size) changes nothing.
    void LoadControls(uint32_t key, const std::string& text, bool enabled);
    // The device's key, its current mapping as text and whether it is
    // enabled; 0, "" and false past the devices.
    void SaveControls(uint32_t index, uint32_t& key, std::string& text, bool& enabled) const;

    void FlushInput();
    void SetCursorVisible(bool visible);
    bool GetOSCursorPos(int32_t& x, int32_t& y) const;
    void SetOSCursorPos(int32_t x, int32_t y);

    // A duration of 0 or less is logged and ignored; the magnitude is
    // clamped to [0, 1].
    void AddVibration(uint32_t id, double duration, double magnitude, bool persistent);
    void RemoveVibration(uint32_t id);
    void StopVibration();
    void EnableVibration(bool enable);

private:
    WildlornInputHandler* mHandler;
};
