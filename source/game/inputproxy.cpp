/*
 * Carries out device, mapping, cursor and vibration requests by passing them on to the input
 * handler and to the input manager and control mapper reached through it. The proxy keeps no state
 * but the handler pointer, so each call sees the devices and mappings as they are then. Control
 * ids are first turned into a ControlBinding by the handler, and the mapper or a device mapping is
 * then asked with that binding. The longest path describes what is bound to a control as plain
 * numbers, with separate numbering for keyboard and mouse, game pad and joystick.
 */
#include "game/inputproxy.h"

#include "game/wildlorninputhandler.h"
#include "inputlib/inputdevice.h"
#include "inputlib/inputmanager.h"
#include "inputlib/savedcontrols.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <algorithm>

namespace
{
// The button numbers of a game pad's buttons, by bit.
uint32_t PadButtonNumber(uint32_t mask)
{
    struct Row
    {
        uint32_t mMask, mNumber;
    };
    // Buttons take 1 to 14, and GetLocalizedControl numbers the pad's axes from 15 on, so a button
    // added here as 15 would collide with the first axis.
    static constexpr Row kRows[] = {
        {Input::PAD_DPAD_UP, 1},
        {Input::PAD_DPAD_DOWN, 2},
        {Input::PAD_DPAD_LEFT, 3},
        {Input::PAD_DPAD_RIGHT, 4},
        {Input::PAD_START, 5},
        {Input::PAD_BACK, 6},
        {Input::PAD_LEFT_THUMB, 7},
        {Input::PAD_RIGHT_THUMB, 8},
        {Input::PAD_LEFT_SHOULDER, 9},
        {Input::PAD_RIGHT_SHOULDER, 10},
        {Input::PAD_A, 11},
        {Input::PAD_B, 12},
        {Input::PAD_X, 13},
        {Input::PAD_Y, 14},
    };
    // The mask has to equal one row exactly: PAD_A gives 11, while two buttons held in one mask
    // match no row and give 0.
    for (const Row& row : kRows)
        if (row.mMask == mask)
            return row.mNumber;
    return 0;
}

// Numbers the four single directions 2 to 5, which leaves 1 for a joystick button and 6 upwards
// for its axes. A diagonal such as 3 (1 and 2 together) is not a case and gives 0.
uint32_t HatNumber(uint32_t direction)
{
    switch (direction)
    {
    case 1:
        return 2;
    case 2:
        return 3;
    case 4:
        return 4;
    case 8:
        return 5;
    default:
        return 0;
    }
}
} // namespace

uint32_t InputProxy::GetInputDeviceCount() const
{
    return mHandler->GetInputManager().GetNumDevices();
}

bool InputProxy::GetInputDeviceName(uint32_t index, std::string& out) const
{
    // VREFUSE takes the condition that must hold and yields true when it does not. A refused index
    // leaves out untouched, whereas an empty slot succeeds and clears it.
    if (VREFUSE(Input::IInputManager::MaxDeviceId > index))
        return false;
    const InputDevice* device = mHandler->GetInputManager().GetDevice(index);
    out = device ? device->GetName() : "";
    return true;
}

uint32_t InputProxy::GetInputDeviceType(uint32_t index) const
{
    const InputDevice* device = mHandler->GetInputManager().GetDevice(index);
    return device ? device->GetType() : kNoDevice;
}

bool InputProxy::IsAnyInputDeviceConnected() const
{
    const Input::IInputManager& input = mHandler->GetInputManager();
    // A slot below the count may still be empty, so each pointer is tested before use.
    for (uint32_t id = 0; id < input.GetNumDevices(); ++id)
        if (const InputDevice* device = input.GetDevice(id))
            if (!device->IsDisconnected())
                return true;
    return false;
}

bool InputProxy::IsInputDeviceConnected(uint32_t index) const
{
    const InputDevice* device = mHandler->GetInputManager().GetDevice(index);
    return device && !device->IsDisconnected();
}

// Asks only for the enabled flag; a device that is disconnected can still count as enabled here.
bool InputProxy::IsInputDeviceEnabled(uint32_t index) const
{
    const InputDevice* device = mHandler->GetInputManager().GetDevice(index);
    return device && device->IsEnabled();
}

void InputProxy::EnableInputDevice(uint32_t index, bool enable)
{
    if (InputDevice* device = mHandler->GetInputManager().GetDevice(index))
        device->SetEnabled(enable);
}

void InputProxy::StartMappingControls()
{
    mHandler->GetControlMapper().Start();
}

void InputProxy::StopMappingControls()
{
    mHandler->GetControlMapper().Stop();
}

void InputProxy::MapControl(uint32_t index, uint32_t controlId)
{
    // Named as the refusals are logged.
    constexpr uint32_t NumControls = WildlornInputHandler::NumControls;
    ControlMapper& mControlMapper = mHandler->GetControlMapper();
    // The checks run from left to right and stop at the first that fails, so one call logs at most
    // one refusal.
    if (VREFUSE(Input::IInputManager::MaxDeviceId > index) || VREFUSE(NumControls > controlId) ||
        VREFUSE(mControlMapper.IsInitialized()))
        return;
    ControlBinding binding;
    // A control id in range can still have no binding; the request is then dropped without a log
    // line.
    if (mHandler->FindBinding(controlId, binding))
        mControlMapper.MapControl(index, binding);
}

void InputProxy::CancelMapping()
{
    mHandler->GetControlMapper().Cancel();
}

// False means either that the mapping is unchanged or that the control has no binding; the caller
// cannot tell the two apart.
bool InputProxy::HasMappingChanged(uint32_t device, uint32_t control) const
{
    ControlBinding binding;
    if (!mHandler->FindBinding(control, binding))
        return false;
    return mHandler->GetControlMapper().HasMappingChanged(device, binding);
}

void InputProxy::LoadCurrentControlMapping()
{
    mHandler->GetControlMapper().LoadCurrent();
}

void InputProxy::LoadDefaultControlMapping()
{
    mHandler->GetControlMapper().LoadDefault();
}

void InputProxy::ApplyControlMapping()
{
    mHandler->GetControlMapper().Apply();
}

// Finds the control's binding, picks the mapping to read, looks up the input bound there and turns
// the device's description of it into numbers. True with kind 6 is still an answer, while false
// means that a check failed or the control has no binding.
bool InputProxy::GetLocalizedControl(uint32_t deviceId, uint32_t control, bool useDefault, LocalizedControl& out) const
{
    // Reset before the checks, so a false return leaves kind 0, count 0 and no extra, with nothing
    // left over from an earlier call.
    out = LocalizedControl();
    const uint32_t index = deviceId, controlId = control;
    if (VREFUSE(Input::IInputManager::MaxDeviceId > index) || VREFUSE(65 >= controlId))
        return false;
    ControlBinding binding;
    if (!mHandler->FindBinding(control, binding))
        return false;
    const InputDevice* device = mHandler->GetInputManager().GetDevice(deviceId);
    if (VREFUSE(NULL != device))
        return false;
    const ControlMapper& mapper = mHandler->GetControlMapper();
    // Unless the defaults are asked for, the mapper's working copy goes before the device's own
    // mapping, so a rebinding that has not been applied yet is already shown.
    const InputMapping* mapping = &device->GetMapping();
    if (useDefault)
        mapping = &device->GetDefaultMapping();
    else if (const InputMapping* copy = mapper.GetWorkingCopy(deviceId))
        mapping = copy;
    // An analog control is bound to a pair of inputs, and the binding's direction picks the member
    // to describe.
    const MappedInput* input = binding.mType == ControlMapper::kAnalog
                                   ? mapping->GetPairMember(binding.mInput, binding.mDirection)
                                   : mapping->GetInput(binding.mInput);
    if (!input)
    {
        // Nothing is bound: kind 6 with value 2. The same kind with value 1 stands for a device
        // type the switch below does not know.
        out.mKind = 6;
        out.mCount = 1;
        out.mValues[0] = 2;
        return true;
    }
    InputDescription description;
    device->DescribeInput(input, description);
    switch (description.mDeviceType)
    {
    case Input::DEVICE_KEYBOARD_MOUSE:
    {
        // mValues has four places, so three modifiers and the key are the most that fit; a fourth
        // modifier would push the key past the end.
        if (VREFUSE(3 >= description.mNumModifiers))
            return false;
        out.mKind = 1;
        // The modifiers come first and the key last. With two modifiers the count is 3, and the
        // key stands in mValues[2].
        out.mCount = description.mNumModifiers + 1;
        for (uint32_t i = 0; i < description.mNumModifiers; ++i)
            out.mValues[i] = description.mModifiers[i];
        out.mValues[description.mNumModifiers] = description.mCode;
        return true;
    }
    case Input::DEVICE_GAMEPAD:
        out.mKind = 2;
        out.mCount = 1;
        // Each axis takes two numbers, one for each side. Axis code 1 gives 17 when mValue is 0
        // and 18 otherwise.
        out.mValues[0] = description.mInputType == Input::Axis
                             ? 15 + 2 * description.mCode + (description.mValue ? 1 : 0)
                             : PadButtonNumber(description.mCode);
        return true;
    case Input::DEVICE_JOYSTICK:
        out.mKind = 3;
        out.mCount = 1;
        // Joystick axes start at 6, after the button and hat numbers: code 2 gives 10 or 11.
        if (description.mInputType == Input::Axis)
            out.mValues[0] = 6 + 2 * description.mCode + (description.mValue ? 1 : 0);
        else
        {
            // The value says only that it is a button (1) or which way the hat points; the code in
            // mExtra says which button or hat. Both are needed to name the input.
            out.mValues[0] = description.mInputType == Input::Pov ? HatNumber(description.mValue) : 1;
            out.mExtra = description.mCode;
        }
        return true;
    default:
        out.mKind = 6;
        out.mCount = 1;
        out.mValues[0] = 1;
        return true;
    }
}

void InputProxy::SaveControls(uint32_t index, uint32_t& key, std::string& text, bool& enabled) const
{
    // The Input:: prefix is needed, since the bare name would find this method itself inside the
    // class.
    Input::SaveControls(mHandler->GetInputManager(), index, key, text, enabled);
}

void InputProxy::LoadControls(uint32_t key, const std::string& text, bool enabled)
{
    Input::LoadSavedControls(mHandler->GetInputManager(), key, text, enabled);
}

void InputProxy::FlushInput()
{
    mHandler->FlushInput();
}

void InputProxy::SetCursorVisible(bool visible)
{
    mHandler->SetCursorVisible(visible);
}

bool InputProxy::GetOSCursorPos(int32_t& x, int32_t& y) const
{
    return mHandler->GetOSCursorPos(x, y);
}

void InputProxy::SetOSCursorPos(int32_t x, int32_t y)
{
    mHandler->SetOSCursorPos(x, y);
}

// The duration test is written as a negation so that NaN, which fails every comparison, is refused
// along with 0 and negative values.
void InputProxy::AddVibration(uint32_t id, double duration, double magnitude, bool persistent)
{
    // Script values never reach the vibration's own checks.
    if (!(duration > 0.0))
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "InputProxy.AddVibration: invalid duration %.2f for vibration id %u",
                   duration, id);
        return;
    }
    // 1.5 becomes 1 and -2 becomes 0. NaN also ends as 0, because it fails the first comparison
    // and never reaches std::min.
    magnitude = magnitude > 0.0 ? std::min(magnitude, 1.0) : 0.0;
    mHandler->GetInputManager().AddVibration(Vibration(id, duration, magnitude, persistent));
}

void InputProxy::RemoveVibration(uint32_t id)
{
    mHandler->GetInputManager().RemoveVibration(id);
}

void InputProxy::StopVibration()
{
    mHandler->GetInputManager().StopVibration();
}

void InputProxy::EnableVibration(bool enable)
{
    mHandler->GetInputManager().EnableVibration(enable);
}
