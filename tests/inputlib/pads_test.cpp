// Game pads and other controllers through the input manager over a pad
// layer the test sets by hand: events, frames, thresholds, hats, capture,
// vibration and the default mappings by vendor and product.

#include "support/fakepads.h"

#include "inputlib/gamepaddevice.h"
#include "inputlib/joystickdevice.h"
#include "inputlib/null/nullinput.h"
#include "inputlib/windowsinputmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Drives a WindowsInputManager over a FakePadBackend whose state the tests write by hand, and
// compares events and frame slots with fixed expectations. A test adds controllers to mPads first,
// then Make copies them into a second backend that it hands to the manager. After that, input is
// changed through mFake, and a merge polls it, raises events into mEvents and fills the slots.
// Events turns those into "device:type/code" text, where type 1 is a press, 2 a release and 3 a
// repeat. The last two tests need no manager and check the default mapping builder directly.
std::string Events(const std::vector<InputEvent>& events)
{
    std::string text;
    for (const InputEvent& event : events)
        text += (text.empty() ? "" : " ") + std::to_string(event.mDeviceId) + ":" + std::to_string(event.mType) + "/" +
                std::to_string(event.mCode);
    return text;
}

class PadsTest : public ::testing::Test
{
protected:
    // Call it after the AddJoystick calls, since the controller list is copied here and later
    // changes to mPads do not reach the manager. Pad slot 0 is connected, which makes device 1
    // present in each test.
    void Make()
    {
        auto pads = std::make_unique<FakePadBackend>();
        pads->mConnected[0] = true;
        pads->mJoysticks = mPads.mJoysticks;
        // The raw pointer is taken before the move. It is a view into the backend handed to the
        // manager, so use it just while mManager lives.
        mFake = pads.get();
        mManager = std::make_unique<WindowsInputManager>(60.0f, &mWindow, std::move(pads));
        // The lambda captures nothing so that it converts to a plain function pointer; the fixture
        // travels as the context argument.
        mManager->SetEventCallback(this, [](void* context, const InputEvent& event) {
            static_cast<PadsTest*>(context)->mEvents.push_back(event);
        });
    }
    // Stands for one frame of the game: polling, events and vibration all happen inside this call,
    // so a change in mFake has no effect until the next one.
    InputFrame Merge()
    {
        InputFrame frame;
        mManager->GetMergedInputFrame(frame);
        return frame;
    }
    // Empties the list as it reads it, so each expectation covers just the events since the
    // previous call.
    std::string TakeEvents()
    {
        const std::string text = Events(mEvents);
        mEvents.clear();
        return text;
    }

    FakePadBackend mPads; // controllers to make the manager with
    FakePadBackend* mFake = nullptr;
    NullInputWindow mWindow;
    std::unique_ptr<WindowsInputManager> mManager;
    std::vector<InputEvent> mEvents;
};

TEST_F(PadsTest, PadSlotsAreDevicesOneToFourAndControllersFollow)
{
    mPads.AddJoystick(0x054C, 0x0268, "Stick One");
    FakePadBackend::Joystick& small = mPads.AddJoystick(0x1234, 0x0001, "Too Few Buttons");
    // Set through the reference before Make copies the list. Six is below the limit of eight, and
    // the skipped controller leaves no gap: the next one becomes device 6.
    small.mInfo.mNumButtons = 6;
    mPads.AddJoystick(0x1234, 0x0002, "Stick Two");
    Make();
    ASSERT_EQ(mManager->GetNumDevices(), 7u) << "a controller with fewer than eight buttons is not kept";
    EXPECT_STREQ(mManager->GetDevice(1)->GetName(), "Xbox360 Controller [1]");
    EXPECT_STREQ(mManager->GetDevice(4)->GetName(), "Xbox360 Controller [4]");
    EXPECT_EQ(mManager->GetDevice(1)->GetType(), Input::DEVICE_GAMEPAD);
    EXPECT_STREQ(mManager->GetDevice(5)->GetName(), "Stick One");
    EXPECT_STREQ(mManager->GetDevice(6)->GetName(), "Stick Two");
    EXPECT_EQ(mManager->GetDevice(6)->GetType(), Input::DEVICE_JOYSTICK);
    Merge();
    // One bit per device id: 0x63 is binary 1100011, so bits 0, 1, 5 and 6. The three empty pad
    // slots, 2 to 4, stay clear although they count as devices.
    EXPECT_EQ(mManager->GetConnectedMask(), 0x63u) << "keyboard, pad 1 and both controllers";
    EXPECT_GT(mFake->mPolls, 0);
}

TEST_F(PadsTest, PadButtonRaisesPressAndReleaseAndLightsItsSlots)
{
    Make();
    mFake->mPads[0].mButtons = Input::PAD_A;
    InputFrame frame = Merge();
    // Reads as device 1, press, code 1. One button feeds two slots here, 2 and 49.
    EXPECT_EQ(TakeEvents(), "1:1/1");
    EXPECT_TRUE(frame.GetDigital(2));
    EXPECT_TRUE(frame.GetDigital(49));
    mFake->mPads[0].mButtons = 0;
    frame = Merge();
    EXPECT_EQ(TakeEvents(), "1:2/1");
    EXPECT_FALSE(frame.GetDigital(2));
}

// At namespace scope because the clock is a lambda without captures, which can't reach a local
// variable of the test.
double gNow = 0.0;

TEST_F(PadsTest, AHeldButtonRepeatsAfterTheDelayAtTheRate)
{
    Make();
    // The clock is replaced before the first merge, so the press itself is timed by gNow and the
    // real time never mixes in.
    static_cast<GamePadDevice*>(mManager->GetDevice(1))->SetClock([] { return gNow; });
    mFake->mPads[0].mButtons = Input::PAD_B;
    // A trigger is analog, but at 200 it counts as a held button with code 8 and repeats just like
    // B.
    mFake->mPads[0].mRightTrigger = 200;
    // The first merge gives the presses. Of the four that follow, two give a repeat for each
    // button, so some merges must pass without one: the delay and the rate hold whatever the frame
    // rate.
    const double steps[] = {0.0, 0.3, 0.55, 0.6, 0.7};
    for (double t : steps)
    {
        gNow = t;
        Merge();
    }
    EXPECT_EQ(TakeEvents(), "1:1/2 1:1/8 1:3/2 1:3/8 1:3/2 1:3/8");
    // A stick pushed up and right is the one diagonal, not two directions.
    mFake->mPads[0] = Input::PadState();
    // The fresh PadState let go of B and the trigger, so one merge yields both releases and then
    // the press of the diagonal, code 22.
    mFake->mPads[0].mThumbLX = mFake->mPads[0].mThumbLY = 30000;
    Merge();
    EXPECT_EQ(TakeEvents(), "1:2/2 1:2/8 1:1/22");
}

TEST_F(PadsTest, StickFullyUpIsAxisOneAndNotTheDpadSlot)
{
    Make();
    // One above the largest signed 16-bit value, 32767; full deflection has to read as exactly
    // 1.0.
    mFake->mPads[0].mThumbLY = 32768;
    const InputFrame frame = Merge();
    EXPECT_EQ(frame.GetAnalog(1), 1.0f);
    EXPECT_FALSE(frame.GetDigital(51));
    EXPECT_EQ(TakeEvents(), "1:1/17") << "the stick's up keystroke";
}

TEST_F(PadsTest, AQuarterPushLightsAControllerSlotButNotAPadSlot)
{
    mPads.AddJoystick(0x1234, 0x0002);
    Make();
    // Slot 57 is the right stick's x (pad) and the X rotation (controller), positive half.
    mFake->mPads[0].mThumbRX = 8192;
    // The same push in the controller's range, which is centred on 32768: (40960 - 32768) / 32768
    // = 0.25, as 8192 / 32768 is for the pad. The different results below therefore come from the
    // devices' thresholds.
    mFake->mJoysticks[0].mState.mAxes[3] = 40960;
    InputFrame pad, stick;
    mManager->GetMergedInputFrame(pad); // polls once for the connection mask
    // Drops what the merge wrote, so slot 57 can be lit by device 1 alone. Both devices map to
    // that slot, which is why they are read into separate frames.
    pad.Clear();
    mManager->GetDeviceFrame(pad, 1);
    mManager->GetDeviceFrame(stick, 5);
    EXPECT_FALSE(pad.GetDigital(57));
    EXPECT_TRUE(stick.GetDigital(57));
}

TEST_F(PadsTest, HatAtFortyFiveDegreesIsUpAndRight)
{
    mPads.AddJoystick(0x1234, 0x0002);
    Make();
    // Hat angles are hundredths of a degree clockwise from up, so 4500 is 45 degrees.
    mFake->mJoysticks[0].mState.mHats[0] = 4500;
    const InputFrame frame = Merge();
    for (uint32_t slot : {10u, 51u, 13u, 45u})
        EXPECT_TRUE(frame.GetDigital(slot)) << slot;
    for (uint32_t slot : {11u, 46u, 12u, 50u})
        EXPECT_FALSE(frame.GetDigital(slot)) << slot;
    EXPECT_EQ(TakeEvents(), "5:1/13 5:1/14");
    // Every value of the hat table, and the centred one.
    struct Case
    {
        // mSet is a bit set: 1 up, 2 down, 4 left, 8 right. A diagonal is the sum of two, such as
        // 9 for up and right.
        uint32_t mValue, mSet;
    };
    // Each direction owns 45 degrees around its centre, with the lower edge included: 2250 is
    // already up-right, 33749 is still up-left and 33750 is up. 36000 wraps round to up, and both
    // all-ones values mean centred.
    for (const Case& c : {Case{0xFFFF, 0}, Case{0xFFFFFFFF, 0}, Case{0, 1}, Case{36000, 1}, Case{2250, 9},
                          Case{9000, 8}, Case{13500, 10}, Case{18000, 2}, Case{22500, 6}, Case{27000, 4},
                          Case{31500, 5}, Case{33749, 5}, Case{33750, 1}})
        EXPECT_EQ(JoystickDevice::HatDirections(c.mValue), c.mSet) << c.mValue;
}

TEST_F(PadsTest, ControllerButtonThreeRaisesCodeFour)
{
    mPads.AddJoystick(0x1234, 0x0002);
    Make();
    // The first merge and its events are thrown away, so the text below holds the button's changes
    // alone.
    Merge();
    TakeEvents();
    mFake->mJoysticks[0].mState.mButtons[3] = 128;
    Merge();
    mFake->mJoysticks[0].mState.mButtons[3] = 0;
    Merge();
    // The code is the button index plus one. Buttons 0 to 11 so stay below the hat, whose up and
    // right are codes 13 and 14.
    EXPECT_EQ(TakeEvents(), "5:1/4 5:2/4");
    mFake->mJoysticks[0].mState.mButtons[20] = 128;
    Merge();
    EXPECT_EQ(TakeEvents(), "") << "only buttons 0 to 11 raise events";
}

TEST_F(PadsTest, CaptureTakesAReleaseAndIgnoresDrift)
{
    mPads.AddJoystick(0x1234, 0x0002);
    Make();
    Merge();
    struct Captured
    {
        std::vector<std::unique_ptr<MappedInput>> mInputs;
        // Static to fit the callback's plain function pointer. The callback owns the input it is
        // given, and wrapping it in a unique_ptr frees it with the list.
        static void Take(void* context, MappedInput* input)
        {
            static_cast<Captured*>(context)->mInputs.emplace_back(input);
        }
    } captured;

    mManager->SetCaptureCallback(1, &captured, &Captured::Take);
    mFake->mPads[0].mButtons = Input::PAD_A;
    Merge();
    EXPECT_TRUE(captured.mInputs.empty()) << "a press does not capture";
    mFake->mPads[0].mButtons = 0;
    Merge();
    ASSERT_EQ(captured.mInputs.size(), 1u);
    EXPECT_TRUE(captured.mInputs[0]->Equals(std::make_unique<DigitalInput>(Input::PAD_A).get()));
    EXPECT_EQ(TakeEvents(), "") << "no events while capturing";

    mManager->SetCaptureCallback(5, &captured, &Captured::Take);
    // 13107 / 32768 is 0.4. The capture has to stay armed after this, since the same one takes the
    // full push below.
    mFake->mJoysticks[0].mState.mAxes[0] = 32768 + 13107; // 0.4
    Merge();
    EXPECT_EQ(captured.mInputs.size(), 1u) << "a drift to 0.4 is discarded";
    EXPECT_TRUE(mManager->GetDevice(5)->IsCapturePending());
    mFake->mJoysticks[0].mState.mAxes[0] = 0; // fully negative
    Merge();
    ASSERT_EQ(captured.mInputs.size(), 2u);
    // Axis 0 with direction 0, the negative half, as the axis went from the middle down to 0.
    EXPECT_TRUE(captured.mInputs[1]->Equals(std::make_unique<AxisInput>(0, 0).get()));
}

TEST_F(PadsTest, VibrationDrivesBothMotorsAndStopsAtZero)
{
    Make();
    // Lets the manager see pad 1 as connected before vibration is added to it.
    Merge();
    mManager->AddVibration(1, Vibration(7, 10.0, 0.5));
    Merge(); // the level is mixed at the merge
    ASSERT_FALSE(mFake->mRumble.empty());
    // Half of 65535 is 32767.5, cut down to 32767.
    EXPECT_EQ(mFake->mRumble.back().mLow, 32767);
    EXPECT_EQ(mFake->mRumble.back().mHigh, 32767);
    mManager->RemoveVibration(7);
    Merge();
    EXPECT_EQ(mFake->mRumble.back().mLow, 0);
    // The backend counts pads from 0, so device 1 is slot 0.
    EXPECT_EQ(mFake->mRumble.back().mSlot, 0u);
    mManager->AddVibration(2, Vibration(8, 10.0, 1.0));
    Merge();
    // The two entries are the start and the stop on pad 1. The merge before any vibration and this
    // last one add nothing, so an unchanged level is not sent again.
    EXPECT_EQ(mFake->mRumble.size(), 2u) << "a pad that is not there does not vibrate";
}

TEST_F(PadsTest, AnAxisOfNoWidthReadsZero)
{
    FakePadBackend::Joystick& stick = mPads.AddJoystick(0x1234, 0x0002);
    // Equal limits leave a range of zero, by which a position can't be scaled. The value 5 also
    // lies outside it and must still read as 0.
    stick.mInfo.mAxisMin[0] = stick.mInfo.mAxisMax[0] = 100;
    Make();
    mFake->mJoysticks[0].mState.mAxes[0] = 5;
    const InputFrame frame = Merge();
    EXPECT_EQ(frame.GetAnalog(0), 0.0f);
    EXPECT_EQ(mManager->GetDevice(5)->GetDefaultMapping().GetPairMember(0, 0), nullptr)
        << "without X the left stick is not laid";
}

// What a default mapping holds at a position, as text.
std::string At(const InputMapping& mapping, uint32_t slot)
{
    const MappedInput* input = mapping.GetInput(slot);
    if (!input)
        return "-";
    const char* kinds[] = {"?", "b", "a", "h"};
    return kinds[input->GetType() & 3] + std::to_string(input->GetCode()) +
           (input->GetType() == Input::Digital ? "" : "/" + std::to_string(input->GetValue()));
}

TEST(ControllerDefaults, LayoutsFollowVendorAndProduct)
{
    struct Case
    {
        uint16_t mVendor, mProduct;
        const char* mName;
        // slots 47 (face a), 2 (face b), 4 (shoulder p), 5 (shoulder r), 14, 15, 6, 9 (menu)
        const char* mExpected;
    };
    // The first row is an unlisted id and shows the fallback. Some ids appear twice because the
    // name also picks the layout, and a pair such as "a2/0 a2/1" puts two slots on the halves of
    // one axis.
    const Case cases[] = {
        {0x1234, 0x0001, "Any", "b0 b1 b4 b6 b8 b9 b10 b11"},
        {0x0079, 0x0006, "Steel Pad", "b2 b0 b4 b6 b8 b9 b10 b11"},
        {0x0079, 0x0006, "Generic", "b3 b2 b4 b7 b10 b11 b8 b9"},
        {0x0E8F, 0x0012, "Strike", "b3 b2 b4 b6 b8 b9 b10 b11"},
        {0x0E8F, 0x0012, "Other", "b0 b2 b4 b6 b8 b9 b10 b11"},
        {0x06A3, 0xFF0C, "", "b0 b2 b4 b6 - b9 b8 -"},
        {0x1A34, 0x0203, "", "b0 b1 b4 b6 b8 b10 b9 b11"},
        {0x1A34, 0x0802, "", "b2 b0 b4 a6/0 b6 b7 a2/0 a2/1"},
        {0x046D, 0xC242, "", "b2 b0 b4 a2/0 b6 b7 b8 b9"},
        {0x046D, 0xC211, "", "b0 b3 b6 b9 b2 b8 - -"},
        {0x044F, 0xB315, "", "b1 b0 b4 b5 b10 b9 - -"},
        {0x12BD, 0xC004, "", "b3 b2 b4 b6 b11 b9 b10 b8"},
        {0x06A3, 0xF518, "", "b0 b1 b4 b6 b8 b9 a2/0 a2/1"},
        {0x06A3, 0xFF0D, "", "b0 b1 b4 b6 b8 b9 - -"},
        {0x054C, 0x0268, "", "b3 b2 b6 b4 b8 b11 b9 b10"},
    };
    // With every axis present, differences between rows come from the id and name alone.
    const bool all[8] = {true, true, true, true, true, true, true, true};
    for (const Case& c : cases)
    {
        InputMapping mapping;
        // The id has the product in the high half and the vendor in the low: 0x054C and 0x0268
        // give 0x0268054C. The cast comes before the shift because a uint16_t would be promoted to
        // int, which a product such as 0xFF0C would overflow.
        JoystickDevice::BuildDefaultMapping(mapping, all, (uint32_t(c.mProduct) << 16) | c.mVendor, c.mName);
        std::string text;
        for (uint32_t slot : {47u, 2u, 4u, 5u, 14u, 15u, 6u, 9u})
            text += (text.empty() ? "" : " ") + At(mapping, slot);
        EXPECT_EQ(text, c.mExpected) << std::hex << c.mVendor << " " << c.mProduct << " " << c.mName;
        // The common part: both sticks and the hat.
        EXPECT_EQ(At(mapping, 10), "h0/1");
        EXPECT_EQ(At(mapping, 45), "h0/8");
        ASSERT_NE(mapping.GetPairMember(1, 0), nullptr);
        EXPECT_EQ(mapping.GetPairMember(1, 0)->GetValue(), 1u) << "the controller's y grows downward";
    }
}

TEST(ControllerDefaults, RightStickFollowsThePresentAxes)
{
    struct Case
    {
        // Indexed by axis, with 2 for Z and 3 to 5 for the X, Y and Z rotations. The rows name six
        // values, and the last two become false.
        bool mAxes[8];
        uint32_t mProduct;
        const char* mSlot56;
        uint32_t mPair3Axis, mPair3Member0Direction;
    };
    // Slot 56 is the stick's left half and pair 3 its vertical axis. Rows two and four have the
    // same axes, yet the id in row four swaps their roles and turns the vertical direction round.
    const Case cases[] = {
        {{true, true, true, true, true, true}, 0x1, "a3/0", 4, 0},          // X and Y rotation
        {{true, true, true, false, false, true}, 0x1, "a5/0", 2, 0},        // Z and Z rotation
        {{true, true, true, true, false, false}, 0x1, "a2/0", 3, 1},        // Z and X rotation
        {{true, true, true, false, false, true}, 0x05C4054C, "a2/0", 5, 1}, // a row of its own
    };
    for (const Case& c : cases)
    {
        InputMapping mapping;
        JoystickDevice::BuildDefaultMapping(mapping, c.mAxes, c.mProduct, "");
        EXPECT_EQ(At(mapping, 56), c.mSlot56);
        ASSERT_NE(mapping.GetPairMember(3, 0), nullptr);
        EXPECT_EQ(mapping.GetPairMember(3, 0)->GetCode(), c.mPair3Axis);
        EXPECT_EQ(mapping.GetPairMember(3, 0)->GetValue(), c.mPair3Member0Direction);
    }
}
} // namespace
