/*
 * Polls one pad and turns its state into keystrokes and a filled input frame. GetFrame reads the
 * state once, hands it to MakeKeystrokes, which compares it with the keys held at the last poll,
 * and then puts it through the current mapping with ValueOf. Keystroke sends a press, release or
 * repeat to the manager or, while a capture is pending, turns a release into the mapped input it
 * stands for. A failed read marks the pad disconnected, and GetFrame then reads nothing until
 * CheckDisconnected finds the pad again.
 */
#include "inputlib/gamepaddevice.h"

#include "inputlib/padframe.h"
#include "systemlib/assert.h"
#include "systemlib/logger.h"

#include <cmath>
#include <cstdio>

namespace
{
double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// What a keystroke captures, by event code: a button, or an axis half
// (axis << 1 | direction) with kAxisBit set; 0 for nothing.
constexpr uint32_t kAxisBit = 0x10000;
constexpr uint32_t Axis(uint32_t axis, uint32_t direction)
{
    // Axis(4, 1) gives 0x10009, from which Keystroke takes back axis 4 and direction 1.
    return kAxisBit | (axis << 1) | direction;
}
// The diagonal codes 21 to 24 and 29 to 32 hold 0, since one mapped input names a single axis
// half.
constexpr uint32_t kCaptureOf[33] = {
    0,
    Input::PAD_A,
    Input::PAD_B,
    Input::PAD_X,
    Input::PAD_Y,
    Input::PAD_LEFT_SHOULDER,
    Input::PAD_RIGHT_SHOULDER,
    Axis(4, 1),
    Axis(5, 1),
    Input::PAD_LEFT_THUMB,
    Input::PAD_RIGHT_THUMB,
    Input::PAD_BACK,
    Input::PAD_START,
    Input::PAD_DPAD_UP,
    Input::PAD_DPAD_RIGHT,
    Input::PAD_DPAD_DOWN,
    Input::PAD_DPAD_LEFT,
    Axis(1, 1),
    Axis(1, 0),
    Axis(0, 1),
    Axis(0, 0),
    0,
    0,
    0,
    0,
    Axis(3, 1),
    Axis(3, 0),
    Axis(2, 1),
    Axis(2, 0),
    0,
    0,
    0,
    0,
};

// The keystroke code of a stick's direction (first = its "up" code), or 0
// inside the dead zone. Codes from first: up, down, right, left, then the
// diagonals up-left, up-right, down-right, down-left.
uint32_t StickCode(int32_t x, int32_t y, uint32_t first)
{
    const double fx = x / 32768.0, fy = y / 32768.0;
    // The length of the push is tested, not each axis: 12000 on both axes is only 0.37 each but
    // 0.52 together, so it counts.
    if (std::sqrt(fx * fx + fy * fy) <= GamePadDevice::kStickDeadZone)
        return 0;
    // Eight sectors of 45 degrees, counter-clockwise from right.
    const double degrees = std::atan2(fy, fx) * 180.0 / M_PI;
    // Adding 8 keeps the remainder from being negative: straight down is -90 degrees, which rounds
    // to -2, becomes sector 6 and picks offset 1. Left may come as 180 or -180, and both give
    // sector 4.
    const int sector = static_cast<int>(std::lround(degrees / 45.0) + 8) % 8;
    static constexpr uint32_t kOffsets[8] = {2, 5, 0, 4, 3, 7, 1, 6};
    return first + kOffsets[sector];
}
} // namespace

GamePadDevice::GamePadDevice(Input::IInputManager* manager, uint32_t id, Input::PadBackend& pads, uint32_t user)
    : InputDevice(manager, id), mPads(pads), mUser(user), mClock(&SteadySeconds)
{
    VASSERT(mUser <= 3);
    // The base hashes this name into the key for saved controls, so a changed text would no longer
    // match them.
    std::snprintf(mName, sizeof(mName), "Xbox360 Controller [%d]", static_cast<int>(mUser + 1));
    BuildDefaultMapping(mDefaultMapping);
    mMapping = mDefaultMapping;
    CheckDisconnected();
}

bool GamePadDevice::CheckDisconnected()
{
    const bool disconnected = !mPads.IsPadConnected(mUser);
    // The vibrator is touched only when the state flips, so one switched off by EnableVibration
    // stays off through later checks of a connected pad.
    if (disconnected != mDisconnected)
    {
        mDisconnected = disconnected;
        mVibrator.Enable(!disconnected);
    }
    return mDisconnected;
}

bool GamePadDevice::GetFrame(bool, InputFrame& frame)
{
    if (mDisconnected)
        return false;
    Input::PadState state;
    if (!mPads.GetPadState(mUser, state))
    {
        mDisconnected = true;
        mVibrator.Enable(false);
        return true;
    }
    MakeKeystrokes(state);
    mState = state;
    BuildPadFrame(mMapping, kThreshold, frame, [&state](const MappedInput& input) { return ValueOf(input, state); });
    return true;
}

void GamePadDevice::MakeKeystrokes(const Input::PadState& state)
{
    bool down[kNumKeys] = {};
    for (uint32_t code = 1; code <= 16; ++code)
        if (kCaptureOf[code] < kAxisBit)
            down[code] = (state.mButtons & kCaptureOf[code]) != 0;
    down[7] = state.mLeftTrigger > kTriggerThreshold;
    down[8] = state.mRightTrigger > kTriggerThreshold;
    down[StickCode(state.mThumbLX, state.mThumbLY, 17)] = true;
    down[StickCode(state.mThumbRX, state.mThumbRY, 25)] = true;
    down[0] = false;

    const double now = mClock();
    // Moving a stick from up to up-right releases 17 and presses 22 in one pass. Events come in
    // code order, so the way back presses 17 before it releases 22.
    for (uint32_t code = 1; code < kNumKeys; ++code)
    {
        Key& key = mKeys[code];
        if (down[code] && !key.mDown)
        {
            key.mDown = true;
            key.mNextRepeat = now + kRepeatDelay;
            Keystroke(Input::EVENT_PAD_PRESS, code);
        }
        else if (!down[code] && key.mDown)
        {
            key.mDown = false;
            Keystroke(Input::EVENT_PAD_RELEASE, code);
        }
        else if (down[code] && now >= key.mNextRepeat)
        {
            // Counted from now, not from the missed time: a key pressed at 2.0 and next polled at
            // 3.0 repeats once and is due again at 3.1, with no burst to catch up.
            key.mNextRepeat = now + kRepeatInterval;
            Keystroke(Input::EVENT_PAD_REPEAT, code);
        }
    }
}

void GamePadDevice::Keystroke(uint32_t type, uint32_t code)
{
    if (!IsCapturePending())
    {
        InputEvent event;
        event.mType = type;
        event.mDeviceId = mId;
        event.mCode = code;
        SendEvent(event);
        return;
    }
    // A capture takes the release of an input it can bind.
    const uint32_t capture = kCaptureOf[code];
    // Presses and repeats are swallowed during a capture. An input already held when the capture
    // began is bound when it is let go.
    if (type != Input::EVENT_PAD_RELEASE || capture == 0)
        return;
    if (capture & kAxisBit)
        DeliverCapture(new AxisInput((capture & 0xFFFF) >> 1, capture & 1));
    else
        DeliverCapture(new DigitalInput(capture));
}

float GamePadDevice::ValueOf(const MappedInput& input, const Input::PadState& state)
{
    switch (input.GetType())
    {
    case Input::Digital:
        return (state.mButtons & input.GetCode()) ? 1.0f : 0.0f;
    case Input::Axis:
    {
        const int32_t sticks[4] = {state.mThumbLX, state.mThumbLY, state.mThumbRX, state.mThumbRY};
        const uint32_t axis = input.GetCode();
        if (axis < 4)
            return AxisHalf(static_cast<float>(sticks[axis] / 32768.0), input.GetValue());
        // Triggers have one half.
        if (axis == 4)
            return std::fmin(state.mLeftTrigger / 255.0f, 1.0f);
        if (axis == 5)
            return std::fmin(state.mRightTrigger / 255.0f, 1.0f);
        // A loaded mapping can hold any axis number; those above 5 read as at rest.
        return 0.0f;
    }
    default:
        return 0.0f;
    }
}

void GamePadDevice::SetVibration(double level)
{
    // The level must lie in 0 to 1: 0.5 gives 32767 and 1.0 gives 65535, the most a 16-bit speed
    // holds.
    const uint16_t speed = static_cast<uint16_t>(static_cast<uint32_t>(level * 65535.0));
    if (!mPads.SetPadRumble(mUser, speed, speed))
        LogMessage(LOG_INFO, LOG_GENERAL,
                   "XInputDevice::SetVibration failed. XInputSetState( %d, {%d, %d} ) with err %d",
                   static_cast<int>(mUser), speed, speed, 1);
}

void GamePadDevice::BuildDefaultMapping(InputMapping& m)
{
    using namespace Input;
    m.Clear();
    auto button = [&m](uint32_t mask, std::initializer_list<uint32_t> slots) {
        // Each slot gets an object of its own, because the mapping deletes what each slot holds
        // and a shared one would be freed twice.
        for (uint32_t slot : slots)
            m.SetInput(slot, new DigitalInput(mask));
    };
    auto axis = [&m](uint32_t axis, uint32_t direction, std::initializer_list<uint32_t> slots) {
        for (uint32_t slot : slots)
            m.SetInput(slot, new AxisInput(axis, direction));
    };
    button(PAD_Y, {0, 53});
    button(PAD_A, {2, 49});
    button(PAD_B, {3, 52});
    button(PAD_X, {47, 48});
    button(PAD_LEFT_SHOULDER, {4, 58});
    button(PAD_RIGHT_SHOULDER, {7, 59});
    axis(4, 1, {5, 44, 54});
    axis(5, 1, {8, 43, 55});
    button(PAD_LEFT_THUMB, {6});
    button(PAD_RIGHT_THUMB, {9, 60});
    button(PAD_DPAD_UP, {10, 51});
    button(PAD_DPAD_DOWN, {11, 46});
    button(PAD_DPAD_LEFT, {12, 50});
    button(PAD_DPAD_RIGHT, {13, 45});
    button(PAD_BACK, {14});
    button(PAD_START, {15});
    axis(2, 0, {56});
    axis(2, 1, {57});
    for (uint32_t k = 0; k < 4; ++k)
    {
        m.SetPairMember(k, 0, new AxisInput(k, 0));
        m.SetPairMember(k, 1, new AxisInput(k, 1));
    }
}
