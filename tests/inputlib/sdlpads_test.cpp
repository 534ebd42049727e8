// The SDL pad layer with SDL virtual joysticks, no window and no SDL video:
// a game-controller type takes a pad slot, an unknown type the controller
// path whatever its vendor ids, the motors reach the joystick's rumble, and
// the switch sends game controllers down the controller path.

#include "inputlib/gamepaddevice.h"
#include "inputlib/null/nullinput.h"
#include "inputlib/sdl/sdlpadbackend.h"
#include "inputlib/windowsinputmanager.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Runs the manager over the real SdlPadBackend, fed by two virtual joysticks that SDL hosts inside
// the process. SetUp attaches a game controller and then a plain stick and opens both; Make builds
// the manager afterwards, so its backend finds them already there. Tests move the devices through
// the open handles, merge, and read slots or connection state. Rumble travels the other way,
// through SDL into the RumbleLog. TearDown undoes this in reverse, with the manager first.
struct RumbleLog
{
    std::vector<std::pair<uint16_t, uint16_t>> mCalls;
    // SDL calls this through a C function pointer, so it is static and finds its log through
    // userdata. Returning 0 reports success to SDL.
    static int Rumble(void* userdata, Uint16 low, Uint16 high)
    {
        static_cast<RumbleLog*>(userdata)->mCalls.emplace_back(low, high);
        return 0;
    }
};

class SdlPadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starting the game controller subsystem also starts SDL's joystick subsystem, which the
        // virtual devices need.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc pad;
        // Clears the callbacks and fields not set below; SDL would otherwise read stack garbage as
        // function pointers.
        SDL_zero(pad);
        pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        pad.naxes = SDL_CONTROLLER_AXIS_MAX;
        pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        pad.vendor_id = 0x1209;
        pad.product_id = 0x0001;
        pad.name = "Virtual Pad";
        // SDL keeps this pointer for as long as the device is attached, so the log is a fixture
        // member and the device is detached in TearDown.
        pad.userdata = &mRumble;
        pad.Rumble = &RumbleLog::Rumble;
        mPadIndex = SDL_JoystickAttachVirtualEx(&pad);
        ASSERT_GE(mPadIndex, 0) << SDL_GetError();
        // The vendor and product of a well-known controller: still the
        // controller path, as the type says.
        SDL_VirtualJoystickDesc stick;
        SDL_zero(stick);
        stick.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        stick.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        stick.naxes = 8;
        // Above the manager's minimum of eight buttons; with fewer the stick would not be kept as
        // a device.
        stick.nbuttons = 12;
        stick.nhats = 1;
        stick.vendor_id = 0x054C;
        stick.product_id = 0x0268;
        stick.name = "Virtual Stick";
        mStickIndex = SDL_JoystickAttachVirtualEx(&stick);
        ASSERT_GE(mStickIndex, 0) << SDL_GetError();
        // Held open so that the test can move them.
        mPadJoystick = SDL_JoystickOpen(mPadIndex);
        mStickJoystick = SDL_JoystickOpen(mStickIndex);
    }
    // Runs even when an assertion in SetUp failed, hence the null checks on the handles.
    void TearDown() override
    {
        // Destroys the manager and its backend while the joysticks and the SDL subsystem still
        // exist.
        mManager.reset();
        if (mPadJoystick)
            SDL_JoystickClose(mPadJoystick);
        if (mStickJoystick)
            SDL_JoystickClose(mStickJoystick);
        // Detaching renumbers: the later one first.
        SDL_JoystickDetachVirtual(1);
        SDL_JoystickDetachVirtual(0);
        // Balances the SDL_InitSubSystem call in SetUp, as SDL counts the users of each subsystem.
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // With forceJoystick set, game controllers are treated as plain ones. ASSERT_TRUE returns from
    // the function on failure, so this has to return void.
    void Make(bool forceJoystick)
    {
        auto pads = std::make_unique<SdlPadBackend>(forceJoystick);
        ASSERT_TRUE(pads->IsStarted());
        mManager = std::make_unique<WindowsInputManager>(60.0f, &mWindow, std::move(pads));
    }
    InputFrame Merge()
    {
        InputFrame frame;
        mManager->GetMergedInputFrame(frame);
        return frame;
    }

    RumbleLog mRumble;
    int mPadIndex = -1, mStickIndex = -1;
    SDL_Joystick* mPadJoystick = nullptr;
    SDL_Joystick* mStickJoystick = nullptr;
    NullInputWindow mWindow;
    std::unique_ptr<WindowsInputManager> mManager;
};

TEST_F(SdlPadsTest, ControllerTypeIsAPadAndUnknownTypeAController)
{
    Make(false);
    // The keyboard, four pad slots and the stick as device 5. The virtual pad fills a slot and is
    // not listed a second time.
    ASSERT_EQ(mManager->GetNumDevices(), 6u);
    EXPECT_FALSE(mManager->GetDevice(1)->IsDisconnected()) << "the pad took slot 1";
    EXPECT_TRUE(mManager->GetDevice(2)->IsDisconnected());
    EXPECT_EQ(mManager->GetDevice(5)->GetType(), Input::DEVICE_JOYSTICK);
    EXPECT_STREQ(mManager->GetDevice(5)->GetName(), "Virtual Stick");

    // A and the left stick fully up (SDL's y points down), the hat up-right.
    SDL_JoystickSetVirtualButton(mPadJoystick, SDL_CONTROLLER_BUTTON_A, 1);
    // SDL's lowest value is up, so it has to come out as +1.0 on analog 1 once the sign is turned.
    SDL_JoystickSetVirtualAxis(mPadJoystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualHat(mStickJoystick, 0, SDL_HAT_RIGHTUP);
    InputFrame pad, stick;
    // Polls the new state once; the two device frames are then read separately to show which
    // device lit which slot.
    Merge();
    mManager->GetDeviceFrame(pad, 1);
    mManager->GetDeviceFrame(stick, 5);
    EXPECT_TRUE(pad.GetDigital(2));
    EXPECT_EQ(pad.GetAnalog(1), 1.0f);
    EXPECT_TRUE(stick.GetDigital(10));
    EXPECT_TRUE(stick.GetDigital(13));
}

TEST_F(SdlPadsTest, VibrationReachesTheMotorsAndStops)
{
    Make(false);
    Merge();
    mManager->AddVibration(1, Vibration(1, 10.0, 0.5));
    Merge();
    ASSERT_FALSE(mRumble.mCalls.empty());
    // 0.5 of 65535, cut down to 32767, on the low and the high motor alike.
    EXPECT_EQ(mRumble.mCalls.back(), std::make_pair(uint16_t(32767), uint16_t(32767)));
    mManager->StopVibration(1);
    // Checked without another merge: StopVibration has to reach the motors at once, not at the
    // next frame.
    EXPECT_EQ(mRumble.mCalls.back(), std::make_pair(uint16_t(0), uint16_t(0)));
}

TEST_F(SdlPadsTest, APadAttachedLaterTakesTheNextSlotAndFreesItWhenGone)
{
    Make(false);
    SDL_VirtualJoystickDesc pad;
    SDL_zero(pad);
    pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    pad.naxes = SDL_CONTROLLER_AXIS_MAX;
    pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    pad.name = "Late Pad";
    const int late = SDL_JoystickAttachVirtualEx(&pad);
    // The two devices from SetUp hold indices 0 and 1. The late pad must come last, so that
    // detaching it leaves the indices TearDown uses unchanged.
    ASSERT_EQ(late, 2);
    Merge();
    EXPECT_FALSE(mManager->GetDevice(2)->IsDisconnected());
    SDL_JoystickDetachVirtual(late);
    // The manager gets two merges to notice the loss before slot 2 has to read as disconnected.
    // The first pad must keep slot 1 throughout.
    Merge();
    Merge();
    EXPECT_TRUE(mManager->GetDevice(2)->IsDisconnected());
    EXPECT_FALSE(mManager->GetDevice(1)->IsDisconnected());
}

TEST_F(SdlPadsTest, TheSwitchTakesControllersAsPlainControllers)
{
    Make(true);
    // One more than without the switch: the four pad slots still count though they are empty, and
    // both joysticks follow as devices 5 and 6 in the order they were attached.
    ASSERT_EQ(mManager->GetNumDevices(), 7u);
    EXPECT_TRUE(mManager->GetDevice(1)->IsDisconnected());
    EXPECT_STREQ(mManager->GetDevice(5)->GetName(), "Virtual Pad");
    EXPECT_STREQ(mManager->GetDevice(6)->GetName(), "Virtual Stick");
}
} // namespace
