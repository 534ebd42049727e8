#pragma once

// A game controller that is not a game pad (devices from 5): eight ranged
// axes, four hats and 32 buttons read from the pad layer as one state
// record, events for hat directions and buttons 0 to 11, capture of a
// button, hat direction or axis half, and a default mapping chosen by the
// controller's vendor and product ids. Made once at start; no motors.

#include "inputlib/inputdevice.h"
#include "inputlib/padbackend.h"

#include <string>

class JoystickDevice : public InputDevice
{
public:
    static constexpr float kThreshold = 0.16f;
    static constexpr uint32_t kNumEventButtons = 12;

    // The backend is not owned and outlives the device.
    JoystickDevice(Input::IInputManager* manager, uint32_t id, Input::PadBackend& pads, uint32_t index);

    // False (the device is not kept) for a controller with fewer than two
    // axes or eight buttons or one that does not answer.
    bool Initialize();

    bool GetFrame(bool unused, InputFrame& frame) override;
    bool CheckDisconnected() override;
    const char* GetName() const override { return mName.c_str(); }
    const char* GetProductName() const override { return mProductName.c_str(); }
    uint32_t GetType() const override { return Input::DEVICE_JOYSTICK; }
    uint32_t GetProductId() const { return mProductId; }

    // The direction set (1 up, 2 down, 4 left, 8 right) of a hat value.
    static uint32_t HatDirections(uint32_t hundredthsOfDegree);
    // The default mapping of a controller of these axes, ids and name.
    static void BuildDefaultMapping(InputMapping& mapping, const bool axisPresent[8], uint32_t productId,
                                    const std::string& productName);

private:
    float ValueOf(const MappedInput& input, const Input::JoystickState& state) const;
    float AxisValue(uint32_t axis, const Input::JoystickState& state) const;
    void RaiseEvents(const Input::JoystickState& state);
    void ServeCapture(const Input::JoystickState& state);

    Input::PadBackend& mPads;
    uint32_t mIndex;
    std::string mName;
    std::string mProductName;
    uint32_t mProductId = 0;
    bool mAxisPresent[Input::JoystickState::NumAxes] = {};
    double mAxisMin[Input::JoystickState::NumAxes] = {};
    double mHalfRange[Input::JoystickState::NumAxes] = {};
    Input::JoystickState mPrevious;

    // The last hat or button change of a poll, for the capture.
    enum class Change
    {
        None,
        Button,
        Hat,
    };
    Change mChange = Change::None;
    uint32_t mChangeIndex = 0;
    uint32_t mChangeDirection = 0;
    uint32_t mChangeType = 0;
};
