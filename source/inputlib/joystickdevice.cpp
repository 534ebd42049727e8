/*
 * Turns raw states of a controller into events, captured inputs and game frames. Initialize checks
 * the controller, records the axis ranges and builds a default mapping from the axes found plus a
 * table row picked by product id and name. After that GetFrame does the work: it reads one state,
 * compares it with mPrevious to raise events, offers the change to a pending capture, fills the
 * frame through the mapping and stores the state as the new mPrevious. That order matters, because
 * the capture step reads the change noted by the event step and both need the old state.
 */
#include "inputlib/joystickdevice.h"

#include "inputlib/padframe.h"
#include "systemlib/logger.h"

#include <cstring>
#include <initializer_list>

namespace
{
// The order is fixed: these values index the axis arrays of the state and the present flags, and
// are stored as the codes of axis inputs.
enum Axis : uint32_t
{
    AXIS_X,
    AXIS_Y,
    AXIS_Z,
    AXIS_RX,
    AXIS_RY,
    AXIS_RZ,
    AXIS_SLIDER0,
    AXIS_SLIDER1,
};

// What a controller row adds after its button layouts.
enum class Further
{
    None,
    Slot6Button8Slot15Button9,
    SliderTriggersZMenu,
    ZTriggers,
    Slot14Button2Slot15Button8,
    Slot14Button10Slot15Button9,
    ZMenu,
    Slot14Button8Slot15Button9,
    ZRightStick,
};

// Matched by RowOf on ids and name, then laid by BuildDefaultMapping. The first matching row wins,
// so a row that also asks for a name has to stand before the general row of the same ids.
struct ControllerRow
{
    uint16_t mVendor;
    // Unused places are 0, and RowOf skips them, so a controller with product id 0 matches no row.
    uint16_t mProducts[3];
    // The row holds only when the product name contains it (case-sensitive).
    const char* mNameContains;
    // Button indices from 0. The place in the array decides the slots, the value says which button
    // serves them.
    int8_t mFace[4];
    int8_t mShoulders[4]; // -1: none laid
    int8_t mMenu[4];
    Further mFurther;
};

#define LAYOUT(a, b, c, d)                                                                                             \
    {                                                                                                                  \
        a, b, c, d                                                                                                     \
    }
#define NO_LAYOUT                                                                                                      \
    {                                                                                                                  \
        -1, -1, -1, -1                                                                                                 \
    }

// The default layouts by vendor and product, in the order they are tried.
const ControllerRow kRows[] = {
    {0x0079, {0x0006}, "Steel", LAYOUT(2, 0, 1, 3), LAYOUT(4, 5, 6, 7), LAYOUT(8, 9, 10, 11), Further::None},
    {0x0079, {0x0006}, nullptr, LAYOUT(3, 2, 1, 0), LAYOUT(4, 5, 7, 6), LAYOUT(10, 11, 8, 9), Further::None},
    {0x0810, {0x0003}, nullptr, LAYOUT(3, 2, 1, 0), LAYOUT(4, 5, 6, 7), LAYOUT(8, 9, 10, 11), Further::None},
    {0x0E8F, {0x0012}, "rike", LAYOUT(3, 2, 1, 0), LAYOUT(4, 5, 6, 7), LAYOUT(8, 9, 10, 11), Further::None},
    {0x0E8F, {0x0012}, nullptr, LAYOUT(0, 2, 3, 1), LAYOUT(4, 5, 6, 7), LAYOUT(8, 9, 10, 11), Further::None},
    {0x06A3,
     {0x0109, 0xFF0C, 0x3509},
     nullptr,
     LAYOUT(0, 2, 3, 1),
     LAYOUT(4, 5, 6, 7),
     NO_LAYOUT,
     Further::Slot6Button8Slot15Button9},
    {0x1A34, {0x0203}, nullptr, LAYOUT(0, 1, 2, 3), LAYOUT(4, 5, 6, 7), LAYOUT(8, 10, 9, 11), Further::None},
    {0x1A34, {0x0806, 0x0807}, nullptr, LAYOUT(2, 0, 1, 3), LAYOUT(4, 5, 6, 7), LAYOUT(8, 9, 10, 11), Further::None},
    {0x1A34, {0x0802}, nullptr, LAYOUT(2, 0, 1, 3), NO_LAYOUT, LAYOUT(6, 7, 8, 9), Further::SliderTriggersZMenu},
    {0x046D, {0xC242}, nullptr, LAYOUT(2, 0, 1, 3), NO_LAYOUT, LAYOUT(6, 7, 8, 9), Further::ZTriggers},
    {0x046D,
     {0xC211},
     nullptr,
     LAYOUT(0, 3, 4, 1),
     LAYOUT(6, 7, 9, 10),
     NO_LAYOUT,
     Further::Slot14Button2Slot15Button8},
    {0x044F, {0xB320}, nullptr, LAYOUT(1, 0, 2, 3), LAYOUT(4, 6, 5, 7), LAYOUT(8, 9, 10, 11), Further::None},
    {0x044F,
     {0xB312, 0xB315, 0xB322},
     nullptr,
     LAYOUT(1, 0, 2, 3),
     LAYOUT(4, 6, 5, 7),
     NO_LAYOUT,
     Further::Slot14Button10Slot15Button9},
    {0x12BD, {0xC004}, nullptr, LAYOUT(3, 2, 1, 0), LAYOUT(4, 5, 6, 7), LAYOUT(11, 9, 10, 8), Further::None},
    {0x044F, {0xD003, 0xD008}, nullptr, LAYOUT(0, 1, 2, 3), LAYOUT(4, 5, 6, 7), LAYOUT(8, 9, 10, 11), Further::ZMenu},
    {0x06A3, {0xF518}, nullptr, LAYOUT(0, 1, 2, 3), LAYOUT(4, 5, 6, 7), LAYOUT(8, 9, 10, 11), Further::ZMenu},
    {0x06A3, {0xFF0D}, nullptr, LAYOUT(0, 1, 2, 3), LAYOUT(4, 5, 6, 7), NO_LAYOUT, Further::Slot14Button8Slot15Button9},
    {0x054C, {0x0268}, nullptr, LAYOUT(3, 2, 1, 0), LAYOUT(6, 7, 4, 5), LAYOUT(8, 11, 9, 10), Further::None},
    {0x054C, {0x05C4}, nullptr, LAYOUT(0, 1, 2, 3), LAYOUT(4, 5, 6, 7), LAYOUT(8, 9, 10, 11), Further::ZRightStick},
};
// Taken when no row matches: buttons 0 to 11 in plain order.
const ControllerRow kAnyOther = {
    0, {}, nullptr, LAYOUT(0, 1, 2, 3), LAYOUT(4, 5, 6, 7), LAYOUT(8, 9, 10, 11), Further::None};
#undef LAYOUT
#undef NO_LAYOUT

const ControllerRow& RowOf(uint32_t productId, const std::string& productName)
{
    // The vendor is the low half and the product the high half: 0x00060079 gives vendor 0x0079 and
    // product 0x0006.
    const uint32_t vendor = productId & 0xFFFF, product = productId >> 16;
    for (const ControllerRow& row : kRows)
    {
        if (row.mVendor != vendor)
            continue;
        bool matches = false;
        for (uint16_t candidate : row.mProducts)
            matches = matches || (candidate != 0 && candidate == product);
        if (!matches)
            continue;
        // A wrong name goes on searching instead of ending it: 0x00060079 without "Steel" in its
        // name falls through to the second row, which has the same ids and another button order.
        if (row.mNameContains && productName.find(row.mNameContains) == std::string::npos)
            continue;
        return row;
    }
    return kAnyOther;
}

// Lays inputs over a mapping one group at a time. SetInput and SetPairMember delete what was bound
// before, so a later call on the same slot replaces an earlier one.
class Layer
{
public:
    explicit Layer(InputMapping& mapping) : mMapping(mapping) {}
    // One button may serve several slots, but each slot gets an object of its own: the mapping
    // owns and deletes its inputs one by one, and a shared one would be deleted twice.
    void Button(uint32_t button, std::initializer_list<uint32_t> slots)
    {
        for (uint32_t slot : slots)
            mMapping.SetInput(slot, new DigitalInput(button));
    }
    void AxisHalf(uint32_t axis, uint32_t direction, std::initializer_list<uint32_t> slots)
    {
        for (uint32_t slot : slots)
            mMapping.SetInput(slot, new AxisInput(axis, direction));
    }
    void Hat(uint32_t direction, std::initializer_list<uint32_t> slots)
    {
        for (uint32_t slot : slots)
            mMapping.SetInput(slot, new PovInput(0, direction));
    }
    // Both members take their own axis and direction, so an axis can be laid either way round by
    // swapping the two directions.
    void Pair(uint32_t pair, uint32_t axis0, uint32_t direction0, uint32_t axis1, uint32_t direction1)
    {
        mMapping.SetPairMember(pair, 0, new AxisInput(axis0, direction0));
        mMapping.SetPairMember(pair, 1, new AxisInput(axis1, direction1));
    }
    void Layout(const int8_t (&buttons)[4], std::initializer_list<uint32_t> const (&slots)[4])
    {
        // The first entry alone tells whether the group exists: a group is laid whole or not at
        // all, and -1 must never reach the unsigned cast below.
        if (buttons[0] < 0)
            return;
        for (int i = 0; i < 4; ++i)
            Button(static_cast<uint32_t>(buttons[i]), slots[i]);
    }

private:
    InputMapping& mMapping;
};
} // namespace

JoystickDevice::JoystickDevice(Input::IInputManager* manager, uint32_t id, Input::PadBackend& pads, uint32_t index)
    : InputDevice(manager, id), mPads(pads), mIndex(index)
{
}

bool JoystickDevice::Initialize()
{
    Input::JoystickInfo info;
    // The info is filled by the first call, so the counts may be tested only after it has
    // succeeded.
    if (!mPads.GetJoystickInfo(mIndex, info) || info.mNumAxes < 2 || info.mNumButtons < 8)
        return false;
    mName = info.mName;
    mProductName = info.mProductName;
    mProductId = info.mProductId;
    for (uint32_t axis = 0; axis < Input::JoystickState::NumAxes; ++axis)
    {
        // An axis of no width could only divide by zero: it counts as absent.
        mAxisPresent[axis] = info.mAxisPresent[axis] && info.mAxisMax[axis] > info.mAxisMin[axis];
        mAxisMin[axis] = info.mAxisMin[axis];
        // Half the width, which AxisValue divides by: a range of 0 to 1000 gives 500. The maximum
        // becomes a double before the subtraction, so a range as wide as the integer type cannot
        // overflow.
        mHalfRange[axis] = mAxisPresent[axis] ? (double(info.mAxisMax[axis]) - info.mAxisMin[axis]) / 2.0 : 0.0;
    }
    if (!mPads.IsJoystickAttached(mIndex))
        return false;
    // Needs the present flags, the id and the name set above. The working mapping starts as a copy
    // that can change without touching the default.
    BuildDefaultMapping(mDefaultMapping, mAxisPresent, mProductId, mProductName);
    mMapping = mDefaultMapping;
    CheckDisconnected();
    // The first state is the baseline for comparison: a button already held now raises no press in
    // the first frame.
    if (!mDisconnected)
        mPads.GetJoystickState(mIndex, mPrevious);
    return true;
}

// In this class this is the one place that clears mDisconnected. After a failed read GetFrame
// keeps refusing until this call finds the controller attached again.
bool JoystickDevice::CheckDisconnected()
{
    mDisconnected = !mPads.IsJoystickAttached(mIndex);
    return mDisconnected;
}

bool JoystickDevice::GetFrame(bool, InputFrame& frame)
{
    if (mDisconnected)
        return false;
    Input::JoystickState state;
    // A failed read leaves mPrevious as it was, so the first frame after a reconnection is
    // compared with the last state before the loss, and a button let go meanwhile raises its
    // release then.
    if (!mPads.GetJoystickState(mIndex, state))
    {
        mDisconnected = true;
        return false;
    }
    RaiseEvents(state);
    ServeCapture(state);
    BuildPadFrame(mMapping, kThreshold, frame,
                  [this, &state](const MappedInput& input) { return ValueOf(input, state); });
    // Last, since the events and the capture above compare against the old state.
    mPrevious = state;
    return true;
}

// The value is an angle clockwise from up. Eight sectors of 45 degrees are centred on the
// directions, so each bound lies 22.5 degrees off a centre: 9000 gives 8 (right), 4500 gives 9 (up
// and right), 31500 reaches the last return and gives 5 (up and left).
uint32_t JoystickDevice::HatDirections(uint32_t value)
{
    // A low word of 0xFFFF means the hat is centred. This must come first, as 65535 would
    // otherwise pass the test for up.
    if ((value & 0xFFFF) == 0xFFFF)
        return 0;
    // Up is the sector that wraps through zero, so it takes both ends of the range.
    if (value < 2250 || value > 33749)
        return 1;
    if (value < 6750)
        return 1 | 8;
    if (value < 11250)
        return 8;
    if (value < 15750)
        return 2 | 8;
    if (value < 20250)
        return 2;
    if (value < 24750)
        return 2 | 4;
    if (value < 29250)
        return 4;
    return 1 | 4;
}

void JoystickDevice::RaiseEvents(const Input::JoystickState& state)
{
    // Cleared at each poll, so that ServeCapture cannot act on a change from an earlier one. Later
    // changes overwrite earlier ones below, and as buttons come after hats, a button change wins
    // over a hat change.
    mChange = Change::None;
    auto raise = [this](uint32_t type, uint32_t code) {
        InputEvent event;
        event.mType = type;
        event.mDeviceId = mId;
        event.mCode = code;
        SendEvent(event);
    };
    for (uint32_t hat = 0; hat < Input::JoystickState::NumHats; ++hat)
    {
        if (state.mHats[hat] == mPrevious.mHats[hat])
            continue;
        const uint32_t before = HatDirections(mPrevious.mHats[hat]), after = HatDirections(state.mHats[hat]);
        // Up, down, left, right.
        static constexpr uint32_t kCodes[4] = {13, 15, 16, 14};
        // Index i goes with direction bit 1 << i. The codes 13 to 16 follow the button codes 1 to
        // 12, and all hats share them, so an event does not tell which hat moved.
        for (uint32_t i = 0; i < 4; ++i)
        {
            const uint32_t bit = 1u << i;
            // Only directions that differ are reported: up (1) to up and right (9) raises just the
            // press of right, while up (1) to right (8) raises the release of up, then the press
            // of right.
            if ((before ^ after) & bit)
            {
                const uint32_t type = (before & bit) ? Input::EVENT_PAD_RELEASE : Input::EVENT_PAD_PRESS;
                raise(type, kCodes[i]);
                mChange = Change::Hat;
                mChangeIndex = hat;
                mChangeDirection = bit;
                mChangeType = type;
            }
        }
    }
    // Buttons from 12 on raise nothing and so cannot be captured either, but a mapping that names
    // them still reads them through ValueOf.
    for (uint32_t button = 0; button < kNumEventButtons; ++button)
    {
        if (state.mButtons[button] == mPrevious.mButtons[button])
            continue;
        // The old value decides: above 127 the button was down, so the change is a release. Event
        // codes count from 1, while mChangeIndex keeps the index from 0 that a mapping needs.
        const uint32_t type = mPrevious.mButtons[button] > 127 ? Input::EVENT_PAD_RELEASE : Input::EVENT_PAD_PRESS;
        raise(type, button + 1);
        mChange = Change::Button;
        mChangeIndex = button;
        mChangeType = type;
    }
}

void JoystickDevice::ServeCapture(const Input::JoystickState& state)
{
    // Compares the whole record, so an untouched controller leaves the capture waiting.
    if (!IsCapturePending() || std::memcmp(&state, &mPrevious, sizeof(state)) == 0)
        return;
    if (mChange == Change::Button)
    {
        // Delivered on release; a press just returns and keeps the capture pending. The button
        // press that opened the capture is therefore not taken until it is let go.
        if (mChangeType == Input::EVENT_PAD_RELEASE)
            DeliverCapture(new DigitalInput(mChangeIndex));
        return;
    }
    if (mChange == Change::Hat)
    {
        // One direction is delivered, the last one noted: a hat going from up and right (9) to
        // centre releases both, and right (8) is the one taken.
        if (mChangeType == Input::EVENT_PAD_RELEASE)
            DeliverCapture(new PovInput(mChangeIndex, mChangeDirection));
        return;
    }
    for (uint32_t axis = 0; axis < Input::JoystickState::NumAxes; ++axis)
    {
        if (state.mAxes[axis] == mPrevious.mAxes[axis])
            continue;
        // The sign of the position picks the half: 1 above the centre, 0 at or below it.
        const AxisInput input(axis, AxisValue(axis, state) > 0.0f ? 1 : 0);
        // A drift is no choice: the capture waits for a real push.
        if (ValueOf(input, state) >= 0.5f)
            DeliverCapture(input.Clone());
        return;
    }
}

// Scales a raw position to -1 at the minimum, 0 in the middle and 1 at the maximum. With a range
// of 0 to 1000, 750 gives (750 - 0 - 500) / 500 = 0.5.
float JoystickDevice::AxisValue(uint32_t axis, const Input::JoystickState& state) const
{
    // An absent axis has a half range of 0 and must not reach the division. The bound is needed
    // because the index may come from a mapping.
    if (axis >= Input::JoystickState::NumAxes || !mAxisPresent[axis])
        return 0.0f;
    return static_cast<float>((state.mAxes[axis] - mAxisMin[axis] - mHalfRange[axis]) / mHalfRange[axis]);
}

// The strength of one mapped input in a given state, used both for the frame and to judge a
// captured axis. Codes beyond the controller's arrays give 0, so a mapping with foreign codes
// stays harmless to read.
float JoystickDevice::ValueOf(const MappedInput& input, const Input::JoystickState& state) const
{
    switch (input.GetType())
    {
    case Input::Digital:
        return input.GetCode() < Input::JoystickState::NumButtons && state.mButtons[input.GetCode()] > 127 ? 1.0f
                                                                                                           : 0.0f;
    case Input::Axis:
        return AxisHalf(AxisValue(input.GetCode(), state), input.GetValue());
    case Input::Pov:
    {
        if (input.GetCode() >= Input::JoystickState::NumHats)
            return 0.0f;
        // A diagonal counts for both of its directions: 9 satisfies an input of 1 and one of 8.
        const uint32_t set = HatDirections(state.mHats[input.GetCode()]);
        return (set & input.GetValue()) == input.GetValue() ? 1.0f : 0.0f;
    }
    default:
        return 0.0f;
    }
}

// Works in layers: sticks by the axes present, the hat, the button groups of the matching row,
// then that row's extras. Later layers replace earlier bindings, so their order is part of the
// result.
void JoystickDevice::BuildDefaultMapping(InputMapping& mapping, const bool present[8], uint32_t productId,
                                         const std::string& productName)
{
    // Slots that no layer lays stay unbound, so old bindings have to go first.
    mapping.Clear();
    Layer m(mapping);
    LogMessage(LOG_INFO, LOG_GENERAL, "SetCommonDefaultControlMapping");
    if (present[AXIS_X] && present[AXIS_Y])
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "   X-pos and Y-pos available (Left Stick)");
        m.Pair(0, AXIS_X, 0, AXIS_X, 1);
        // The members are the other way round than for X: the positive half comes first.
        m.Pair(1, AXIS_Y, 1, AXIS_Y, 0);
    }
    // The first pair of axes found serves as the right stick, so a controller with RX, RY, Z and
    // RZ uses RX and RY and leaves the other two to the row's extras.
    if (present[AXIS_RX] && present[AXIS_RY])
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "   X-rot and Y-rot available (Right Stick)");
        m.AxisHalf(AXIS_RX, 0, {56});
        m.AxisHalf(AXIS_RX, 1, {57});
        m.Pair(2, AXIS_RX, 0, AXIS_RX, 1);
        m.Pair(3, AXIS_RY, 0, AXIS_RY, 1);
    }
    else if (present[AXIS_Z] && present[AXIS_RZ])
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "   Z-pos and Z-rot available (Right Stick)");
        m.AxisHalf(AXIS_RZ, 0, {56});
        m.AxisHalf(AXIS_RZ, 1, {57});
        m.Pair(2, AXIS_RZ, 0, AXIS_RZ, 1);
        m.Pair(3, AXIS_Z, 0, AXIS_Z, 1);
    }
    else if (present[AXIS_Z] && present[AXIS_RX])
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "   Z-pos and X-rot available (Right Stick, PS3 Controller)");
        m.AxisHalf(AXIS_Z, 0, {56});
        m.AxisHalf(AXIS_Z, 1, {57});
        m.Pair(2, AXIS_Z, 0, AXIS_Z, 1);
        m.Pair(3, AXIS_RX, 1, AXIS_RX, 0);
    }
    m.Hat(1, {10, 51});
    m.Hat(2, {11, 46});
    m.Hat(4, {12, 50});
    m.Hat(8, {13, 45});

    const ControllerRow& row = RowOf(productId, productName);
    // The row's places meet the slot groups in order: a face of (2, 0, 1, 3) puts button 2 on
    // slots 47 and 48, 0 on 49 and 2, 1 on 52 and 3, and 3 on 0 and 53.
    m.Layout(row.mFace, {{47, 48}, {49, 2}, {52, 3}, {0, 53}});
    m.Layout(row.mShoulders, {{4, 58}, {7, 59}, {5, 44, 54}, {8, 43, 55}});
    m.Layout(row.mMenu, {{14}, {15}, {6}, {9}});
    // Runs last, to fill groups the row left out or to override what was just laid.
    switch (row.mFurther)
    {
    case Further::None:
        break;
    case Further::Slot6Button8Slot15Button9:
        m.Button(8, {6});
        m.Button(9, {15});
        break;
    // The menu layout has just put buttons 8 and 9 on slots 6 and 9; the two halves of Z replace
    // them here. The shoulder group was left out, so its slots are filled from buttons 4 and 5 and
    // the slider.
    case Further::SliderTriggersZMenu:
        m.Button(4, {4, 58});
        m.Button(5, {7, 59});
        m.AxisHalf(AXIS_SLIDER0, 0, {5, 44, 54});
        m.AxisHalf(AXIS_SLIDER0, 1, {8, 43, 55});
        m.AxisHalf(AXIS_Z, 0, {6});
        m.AxisHalf(AXIS_Z, 1, {9});
        break;
    // Both triggers share one axis, a half each, so pressing them together moves it towards the
    // middle.
    case Further::ZTriggers:
        m.Button(4, {4, 58});
        m.Button(5, {7, 59});
        m.AxisHalf(AXIS_Z, 0, {5, 44, 54});
        m.AxisHalf(AXIS_Z, 1, {8, 43, 55});
        break;
    case Further::Slot14Button2Slot15Button8:
        m.Button(2, {14});
        m.Button(8, {15});
        break;
    case Further::Slot14Button10Slot15Button9:
        m.Button(10, {14});
        m.Button(9, {15});
        break;
    // Replaces the third and fourth menu buttons, 10 and 11 in the rows that use this.
    case Further::ZMenu:
        m.AxisHalf(AXIS_Z, 0, {6});
        m.AxisHalf(AXIS_Z, 1, {9});
        break;
    case Further::Slot14Button8Slot15Button9:
        m.Button(8, {14});
        m.Button(9, {15});
        break;
    // Rebinds the whole right stick, whichever axes the step above chose, with pair 3 laid
    // positive half first.
    case Further::ZRightStick:
        m.AxisHalf(AXIS_Z, 0, {56});
        m.AxisHalf(AXIS_Z, 1, {57});
        m.Pair(2, AXIS_Z, 0, AXIS_Z, 1);
        m.Pair(3, AXIS_RZ, 1, AXIS_RZ, 0);
        break;
    }
}
