/*
 * Lets a player rebind controls without touching the live mappings until asked. Start copies the
 * devices' mappings; MapControl asks the input manager for the next input of one device, which
 * arrives through OnCapture and is written into that device's copy. Apply then sends the copies
 * flagged as changed back to their devices. Start comes first, and only one capture can be pending
 * at a time.
 */
#include "game/controlmapper.h"

#include "inputlib/inputdevice.h"
#include "inputlib/inputmanager.h"
#include "systemlib/assert.h"

// MaxDeviceId stands for no device while the mapper is idle.
ControlMapper::ControlMapper(Input::IInputManager* input) : mInput(input), mDeviceId(Input::IInputManager::MaxDeviceId)
{
    VASSERT(NULL != input);
}

ControlMapper::~ControlMapper()
{
    CancelPending();
}

void ControlMapper::CancelPending()
{
    // Must come before Reset, which overwrites the device id needed to cancel.
    if (mIsMapping)
        mInput->CancelCapture(mDeviceId);
    Reset();
}

// Clears only the mapper's own state; it doesn't remove a callback from the input manager, which
// is why CancelPending does that first.
void ControlMapper::Reset()
{
    mIsMapping = false;
    mFinished = false;
    mDeviceId = Input::IInputManager::MaxDeviceId;
    mControl = ControlBinding();
    mCapturedCode = 0xFFFFFFFFu;
    mChanged = false;
}

void ControlMapper::Start()
{
    // A capture left from an earlier start would write into the new copies
    // with the old device's input.
    CancelPending();
    mNumDevices = mInput->GetNumDevices();
    mCopies = std::make_unique<InputMapping[]>(mNumDevices);
    // make_unique zeroes the array, so all copies start as unchanged.
    mDeviceChanged = std::make_unique<uint8_t[]>(mNumDevices);
    for (uint32_t id = 0; id < mNumDevices; ++id)
        if (const InputDevice* device = mInput->GetDevice(id))
            mCopies[id] = device->GetMapping();
}

void ControlMapper::Stop()
{
    CancelPending();
    mCopies.reset();
    mDeviceChanged.reset();
    mNumDevices = 0;
}

void ControlMapper::MapControl(uint32_t deviceId, const ControlBinding& control)
{
    if (VREFUSE(IsInitialized()) || VREFUSE(!mIsMapping) || VREFUSE(mNumDevices > deviceId))
        return;
    // MaxDeviceId marks the idle state, so ids from there up can't be mapped.
    if (deviceId >= Input::IInputManager::MaxDeviceId)
        return;
    // The state is complete before the callback is registered, because Capture refuses an input
    // that arrives while mIsMapping is false.
    mIsMapping = true;
    mFinished = false;
    mDeviceId = deviceId;
    mControl = control;
    mInput->SetCaptureCallback(deviceId, this, &ControlMapper::OnCapture);
}

void ControlMapper::OnCapture(void* context, MappedInput* input)
{
    static_cast<ControlMapper*>(context)->Capture(input);
}

// Takes ownership of the input: it is deleted when refused and otherwise handed to the working
// copy. A null input is ignored and leaves the capture pending.
void ControlMapper::Capture(MappedInput* input)
{
    if (!input)
        return;
    if (VREFUSE(IsInitialized()) || VREFUSE(mNumDevices > mDeviceId) || VREFUSE(mIsMapping))
    {
        delete input;
        return;
    }
    mIsMapping = false;
    mFinished = true;
    mCapturedCode = input->GetCode();
    InputMapping& copy = mCopies[mDeviceId];
    const bool analog = mControl.mType == kAnalog;
    const MappedInput* old =
        analog ? copy.GetPairMember(mControl.mInput, mControl.mDirection) : copy.GetInput(mControl.mInput);
    // Type and modifiers count too: L and Ctrl+L, or a pad button and a stick
    // half of the same code, are different bindings that must be applied.
    mChanged = !old || !old->Equals(input);
    if (analog)
        copy.SetPairMember(mControl.mInput, mControl.mDirection, input);
    else
        copy.SetInput(mControl.mInput, input);
    // The flag is only ever raised here: capturing an identical input for one control must not
    // drop an earlier change to another control of the same device.
    if (mChanged)
        mDeviceChanged[mDeviceId] = 1;
}

void ControlMapper::Cancel()
{
    if (!IsInitialized())
        return;
    CancelPending();
}

void ControlMapper::LoadCurrent()
{
    if (VREFUSE(IsInitialized()))
        return;
    for (uint32_t id = 0; id < mNumDevices; ++id)
        if (const InputDevice* device = mInput->GetDevice(id))
        {
            mCopies[id] = device->GetMapping();
            // Captures not yet applied are discarded together with their flag.
            mDeviceChanged[id] = 0;
        }
}

void ControlMapper::LoadDefault()
{
    if (VREFUSE(IsInitialized()))
        return;
    for (uint32_t id = 0; id < mNumDevices; ++id)
        if (const InputDevice* device = mInput->GetDevice(id))
        {
            mCopies[id] = device->GetDefaultMapping();
            // Flagged without comparing, so Apply sends the defaults even to a device that already
            // uses them.
            mDeviceChanged[id] = 1;
        }
}

void ControlMapper::Apply()
{
    if (VREFUSE(IsInitialized()))
        return;
    for (uint32_t id = 0; id < mNumDevices; ++id)
        if (InputDevice* device = mInput->GetDevice(id))
            if (mDeviceChanged[id])
            {
                device->SetMapping(mCopies[id]);
                // Reached only for a device that is present; a missing one keeps its flag, and a
                // later Apply can still deliver its copy.
                mDeviceChanged[id] = 0;
            }
}

const InputMapping* ControlMapper::GetWorkingCopy(uint32_t deviceId) const
{
    return IsInitialized() && deviceId < mNumDevices ? &mCopies[deviceId] : nullptr;
}

// Compares with the device's live mapping rather than the changed flag, so a control rebound and
// then set back counts as unchanged.
bool ControlMapper::HasMappingChanged(uint32_t deviceId, const ControlBinding& control) const
{
    if (!IsInitialized())
        return false;
    const InputDevice* device = mInput->GetDevice(deviceId);
    const InputMapping* copy = GetWorkingCopy(deviceId);
    // Once started, a missing device or copy counts as changed.
    if (!copy || !device)
        return true;
    const InputMapping& current = device->GetMapping();
    const bool analog = control.mType == kAnalog;
    const MappedInput* a =
        analog ? copy->GetPairMember(control.mInput, control.mDirection) : copy->GetInput(control.mInput);
    const MappedInput* b =
        analog ? current.GetPairMember(control.mInput, control.mDirection) : current.GetInput(control.mInput);
    // Two empty slots are both null and so equal; after this, a single null means the control is
    // bound on one side only.
    if (a == b)
        return false;
    if (!a || !b)
        return true;
    return !a->Equals(b);
}
