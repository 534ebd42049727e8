/*
 * Owns the pad layer and the devices, and builds one input frame from them per merge: poll the
 * pads, refresh the connected mask, advance the vibrations, then read and combine the connected
 * devices. A device's id is its index in mDevices, filled without gaps by the constructor, so
 * loops up to mNumDevices need no null check while calls taking an id from outside do. Merging,
 * flushing and changing the sample rate hold mLock.
 */
#include "inputlib/windowsinputmanager.h"

#include "inputlib/gamepaddevice.h"
#include "inputlib/inputwindow.h"
#include "inputlib/joystickdevice.h"
#include "inputlib/keyboardmousedevice.h"
#include "inputlib/null/nullpadbackend.h"
#include "systemlib/assert.h"

// The fallback to 1/60 second sits in the initializer because the division happens before the
// assert in the body is reached.
WindowsInputManager::WindowsInputManager(float sampleRate, Input::InputWindow* window,
                                         std::unique_ptr<Input::PadBackend> pads)
    : mFrameTimer(sampleRate > 0.0f ? 1.0f / sampleRate : 1.0f / 60.0f), mWindow(window), mPads(std::move(pads))
{
    // Must come before the devices are made: they are handed *mPads, and the rest of the class
    // calls mPads without a check.
    if (!mPads)
        mPads = std::make_unique<NullPadBackend>();
    VASSERT(sampleRate > 0);
    VASSERT(NULL != mWindow);
    auto keyboardMouse = std::make_unique<KeyboardMouseDevice>(this, 0);
    // Taken before the move, which empties the local pointer; mDevices[0] is the owner.
    mKeyboardMouse = keyboardMouse.get();
    mDevices[mNumDevices++] = std::move(keyboardMouse);
    // The pad slots exist from the start and count as disconnected until a
    // pad attaches; other controllers are taken as found now.
    for (uint32_t user = 0; user < Input::PadBackend::NumPadSlots; ++user, ++mNumDevices)
        mDevices[mNumDevices] = std::make_unique<GamePadDevice>(this, mNumDevices, *mPads, user);
    const uint32_t joysticks = mPads->GetNumJoysticks();
    for (uint32_t index = 0; index < joysticks && mNumDevices < MaxNumDevices; ++index)
    {
        // The id advances only when Initialize succeeds, so ids stay gapless and can drift from
        // the pad layer's index: if joystick 0 fails, joystick 1 takes the id meant for it.
        auto joystick = std::make_unique<JoystickDevice>(this, mNumDevices, *mPads, index);
        if (joystick->Initialize())
            mDevices[mNumDevices++] = std::move(joystick);
    }
    mVibrationTimer.Reset();
}

WindowsInputManager::~WindowsInputManager()
{
    // Runs while the pad layer is still alive, since members are destroyed only after this body.
    for (std::unique_ptr<InputDevice>& device : mDevices)
        if (device)
            device->StopVibration();
}

void WindowsInputManager::HandleMessage(const Message& message)
{
    mKeyboardMouse->HandleMessage(*mWindow, message);
}

// In the background this returns with out untouched, the pads unpolled and the vibrations not
// advanced.
void WindowsInputManager::GetMergedInputFrame(InputFrame& out)
{
    // Input typed into another window is not the game's.
    if (!mWindow->IsForeground())
        return;
    ScopedCriticalSection lock(&mLock);
    mPads->Poll();
    // The timer is not reset while the window is in the background, so the first step afterwards
    // covers the whole gap and ends timed vibrations shorter than it.
    const double step = mVibrationTimer.GetElapsedSeconds();
    mVibrationTimer.Reset();
    uint32_t mask = 0;
    // Bit n stands for device n: devices 0, 1 and 5 connected give 0x23. Vibrations advance for
    // disconnected devices too, so their requests still run out.
    for (uint32_t id = 0; id < mNumDevices; ++id)
    {
        if (!mDevices[id]->CheckDisconnected())
            mask |= 1u << id;
        mDevices[id]->UpdateVibration(step);
    }
    mConnectedMask = mask;
    out.Clear();
    for (uint32_t id = 0; id < mNumDevices; ++id)
    {
        if (!(mask & (1u << id)))
            continue;
        InputFrame frame;
        GetDeviceFrame(frame, id);
        out.Merge(frame);
    }
}

void WindowsInputManager::GetDeviceFrame(InputFrame& frame, uint32_t id)
{
    if (id >= MaxNumDevices || !mDevices[id] || !mDevices[id]->IsEnabled())
        return;
    InputDevice& device = *mDevices[id];
    InputFrame read;
    // A good read replaces the cached frame; a disconnected device or a failed read gives the last
    // good one instead. The merge skips disconnected devices, so there the cache only covers
    // failed reads.
    if (!device.IsDisconnected() && device.GetFrame(true, read))
    {
        frame = read;
        mCachedFrames[id] = read;
    }
    else
    {
        frame = mCachedFrames[id];
    }
}

void WindowsInputManager::FlushInput()
{
    ScopedCriticalSection lock(&mLock);
    // Without this, a failed read after the flush would bring the old input back from the cache.
    for (InputFrame& frame : mCachedFrames)
        frame.Clear();
    for (std::unique_ptr<InputDevice>& device : mDevices)
        if (device)
            device->Flush();
}

void WindowsInputManager::SetSampleRate(float hz)
{
    // Rates come from the game's frame rate; a bad one keeps the old period.
    if (VREFUSE(hz > 0))
        return;
    ScopedCriticalSection lock(&mLock);
    // The refusal above keeps zero out of this division; 50 Hz gives a period of 0.02 seconds.
    mFrameTimer.SetTargetSeconds(1.0f / hz);
    mFrameTimer.Reset();
}

InputDevice* WindowsInputManager::CheckedDevice(uint32_t id) const
{
    // The range test comes first because the next one reads the array; that one catches ids in
    // range whose slot was never filled.
    if (VREFUSE(MaxNumDevices > id))
        return nullptr;
    if (VREFUSE(NULL != mDevices[id]))
        return nullptr;
    return mDevices[id].get();
}

void WindowsInputManager::AddVibration(uint32_t id, const Vibration& vibration)
{
    if (InputDevice* device = CheckedDevice(id))
        device->AddVibration(vibration);
}

void WindowsInputManager::AddVibration(const Vibration& vibration)
{
    // Disconnected devices receive the request as well.
    for (uint32_t id = 0; id < mNumDevices; ++id)
        mDevices[id]->AddVibration(vibration);
}

void WindowsInputManager::RemoveVibration(uint32_t id, uint32_t vibrationId)
{
    if (InputDevice* device = CheckedDevice(id))
        device->RemoveVibration(vibrationId);
}

void WindowsInputManager::RemoveVibration(uint32_t vibrationId)
{
    for (uint32_t id = 0; id < mNumDevices; ++id)
        mDevices[id]->RemoveVibration(vibrationId);
}

void WindowsInputManager::StopVibration(uint32_t id)
{
    if (InputDevice* device = CheckedDevice(id))
        device->StopVibration();
}

void WindowsInputManager::StopVibration()
{
    for (uint32_t id = 0; id < mNumDevices; ++id)
        mDevices[id]->StopVibration();
}

void WindowsInputManager::EnableVibration(bool enabled)
{
    for (uint32_t id = 0; id < mNumDevices; ++id)
        mDevices[id]->EnableVibration(enabled);
}

void WindowsInputManager::EnableVibration(uint32_t id, bool enabled)
{
    if (InputDevice* device = CheckedDevice(id))
        device->EnableVibration(enabled);
}

InputDevice* WindowsInputManager::GetDevice(uint32_t index) const
{
    // Unlike CheckedDevice, a bad index is answered with null and no refusal, so callers can
    // probe.
    return index < MaxNumDevices ? mDevices[index].get() : nullptr;
}

void WindowsInputManager::SetCaptureCallback(uint32_t id, void* context, void (*function)(void*, MappedInput*))
{
    if (id < MaxNumDevices && mDevices[id])
        mDevices[id]->SetCaptureCallback(context, function);
}

void WindowsInputManager::CancelCapture(uint32_t id)
{
    if (id < MaxNumDevices && mDevices[id])
        mDevices[id]->CancelCapture();
}

Input::IInputManager* Input::CreateInputManager(float sampleRate, InputWindow* window, std::unique_ptr<PadBackend> pads)
{
    // The caller owns the result and hands it back to DestroyInputManager; the window has to stay
    // alive until then.
    return new WindowsInputManager(sampleRate, window, std::move(pads));
}

void Input::DestroyInputManager(IInputManager* manager)
{
    delete manager;
}
