/*
 * Guards a device's mappings and pending capture while they change, and passes on what the device
 * recognises. Mapping changes and capture set-up hold the manager's lock for their whole body;
 * SendEvent and DeliverCapture take no lock of their own and are meant for use inside a poll,
 * which already holds it. While a capture callback is set, SendEvent drops events, until
 * DeliverCapture hands over one input and ends the capture.
 */
#include "inputlib/inputdevice.h"

#include "inputlib/inputmanager.h"
#include "systemlib/assert.h"
#include "systemlib/hashedstring.h"

namespace
{
// Holds the manager's lock for a scope.
class ManagerLock
{
public:
    explicit ManagerLock(Input::IInputManager* manager) : mManager(manager) { mManager->Lock(); }
    ~ManagerLock() { mManager->Unlock(); }
    // A copy would unlock a second time at the end of its scope.
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

private:
    Input::IInputManager* mManager;
};
} // namespace

InputDevice::InputDevice(Input::IInputManager* manager, uint32_t id) : mId(id), mManager(manager), mVibrator(this)
{
    VASSERT(NULL != mManager);
    mVibrator.Enable(false);
}

void InputDevice::EnableVibration(bool enabled)
{
    // A request made while disconnected is dropped, not kept for the reconnect.
    if (SupportsVibration() && !mDisconnected)
        mVibrator.Enable(enabled);
}

void InputDevice::SetMapping(const InputMapping& mapping)
{
    ManagerLock lock(mManager);
    mMapping = mapping;
}

void InputDevice::SetDefaultMapping(const InputMapping& mapping)
{
    ManagerLock lock(mManager);
    mDefaultMapping = mapping;
}

bool InputDevice::LoadMapping(MemoryReader& reader)
{
    ManagerLock lock(mManager);
    return mMapping.Load(reader);
}

void InputDevice::SetCaptureCallback(void* context, CaptureFunction function)
{
    ManagerLock lock(mManager);
    // Flushed first, so that a device which keeps transitions does not answer the capture with
    // input from before it.
    Flush();
    mCaptureContext = context;
    mCaptureFunction = function;
}

void InputDevice::CancelCapture()
{
    ManagerLock lock(mManager);
    mCaptureContext = nullptr;
    mCaptureFunction = nullptr;
}

void InputDevice::DescribeInput(const MappedInput* input, InputDescription& out) const
{
    out = InputDescription();
    out.mDeviceType = GetType();
    if (!input)
        return;
    // A loaded mapping may give a pad input modifier bits: they mean nothing here.
    VREFUSE(0 == input->GetModifiers());
    out.mInputType = input->GetType();
    out.mCode = input->GetCode();
    if (input->GetType() == Input::Axis || input->GetType() == Input::Pov)
        out.mValue = input->GetValue();
}

uint32_t InputDevice::GetNameHash() const
{
    return StringHash(GetName());
}

InputMapping::UpgradeResult InputDevice::UpgradeMapping(MemoryReader& reader, VectorWriter& writer)
{
    ManagerLock lock(mManager);
    return mMapping.Upgrade(reader, writer);
}

void InputDevice::SendEvent(const InputEvent& event)
{
    // A pending capture takes the next input for itself.
    if (mCaptureFunction)
        return;
    mManager->DeliverEvent(event);
}

void InputDevice::DeliverCapture(MappedInput* input)
{
    // Both fields are cleared before the call, so the callback can start another capture without
    // having it wiped on return.
    CaptureFunction function = mCaptureFunction;
    void* context = mCaptureContext;
    mCaptureFunction = nullptr;
    mCaptureContext = nullptr;
    if (function)
        function(context, input);
    else
        delete input;
}
