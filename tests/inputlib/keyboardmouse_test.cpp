// The keyboard-and-mouse device and the manager over window messages: key
// queues, sided modifiers, conflict masks, the mouse and wheel, capture,
// and the foreground rule.

#include "inputlib/inputdevice.h"
#include "inputlib/keyboardmousedevice.h"
#include "inputlib/null/nullinput.h"
#include "inputlib/windowsinputmanager.h"

#include "support/inputmessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Messages go in through Send, and the device's state comes out through Poll. Events reach mEvents
// as short strings while a message is handled, so a test can check them before it polls.
class KeyboardMouseTest : public ::testing::Test
{
protected:
    void SetUp() override { mManager.SetEventCallback(this, &KeyboardMouseTest::OnEvent); }

    // Writes "type:code", adds the signed distance for the wheel, and the place for types from
    // EVENT_MOUSE_DOWN up, as in "9:1 @40,30". This relies on the mouse events being numbered
    // after the key events.
    static void OnEvent(void* context, const InputEvent& event)
    {
        KeyboardMouseTest* test = static_cast<KeyboardMouseTest*>(context);
        test->mEvents.push_back(std::to_string(event.mType) + ":" + std::to_string(event.mCode) +
                                (event.mType == Input::EVENT_MOUSE_WHEEL ? " " + std::to_string(event.mExtra) : "") +
                                (event.mType >= Input::EVENT_MOUSE_DOWN
                                     ? " @" + std::to_string(event.mX) + "," + std::to_string(event.mY)
                                     : ""));
    }
    void Send(const Message& message) { mManager.HandleMessage(message); }
    // Starts from an empty frame each time, so a value seen in one poll cannot be left over from
    // the one before.
    InputFrame Poll()
    {
        InputFrame frame;
        mManager.GetMergedInputFrame(frame);
        return frame;
    }
    // Swapping empties the record, so each expectation covers only the events since the last call.
    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events;
        events.swap(mEvents);
        return events;
    }
    // The cast is unchecked and holds only while the manager keeps its keyboard-and-mouse device
    // at index 0.
    KeyboardMouseDevice& Device() { return *static_cast<KeyboardMouseDevice*>(mManager.GetDevice(0)); }

    // Declared before the manager, which takes its address: members are built in this order and
    // destroyed in reverse, so the window outlives the manager.
    NullInputWindow mWindow;
    WindowsInputManager mManager{60.0f, &mWindow};
    std::vector<std::string> mEvents;
};

using Strings = std::vector<std::string>;

TEST_F(KeyboardMouseTest, ATapBetweenTwoPollsIsDownForOnePollAndUpTheNext)
{
    Send(KeyMessage('W', true, 0x11));
    Send(KeyMessage('W', false, 0x11));
    EXPECT_EQ(TakeEvents(), (Strings{"4:119", "5:119"}));
    // Both messages came before this poll, yet the press still shows. The release is held back for
    // the next poll, or a quick tap would be lost to code that only polls.
    EXPECT_EQ(Poll().GetAnalog(1), 1.0f); // W drives pair 1 up
    EXPECT_EQ(Poll().GetAnalog(1), 0.0f);

    // Held: one press, then repeats; the release once.
    Send(KeyMessage('W', true, 0x11));
    // No poll has happened since the first press, but this one already counts as a repeat (6):
    // events follow the messages, not the polls.
    Send(KeyMessage('W', true, 0x11));
    Poll();
    Send(KeyMessage('W', true, 0x11));
    Send(KeyMessage('W', false, 0x11));
    Poll();
    EXPECT_EQ(TakeEvents(), (Strings{"4:119", "6:119", "6:119", "5:119"}));

    // Released and pressed again between polls while it reads as held: a
    // new press, and the key stays down.
    Send(KeyMessage('W', true, 0x11));
    Poll();
    Send(KeyMessage('W', false, 0x11));
    Send(KeyMessage('W', true, 0x11));
    EXPECT_EQ(TakeEvents(), (Strings{"4:119", "5:119", "4:119"}));
    // A release can lag by one poll, as in the tap above, so the check waits for two and sees the
    // settled state.
    Poll();
    Poll();
    EXPECT_TRUE(Device().IsDown('W'));
}

TEST_F(KeyboardMouseTest, ModifiersComeOutSidedAndTheMappingSeesTheSidedKey)
{
    // Windows sends one virtual key for both sides. For Shift the scan code tells them apart, 0x2A
    // left and 0x36 right; Ctrl and Alt keep the same scan code on both sides and differ in the
    // extended flag.
    const struct
    {
        uint32_t virtualKey, scanCode;
        bool extended;
        uint32_t sided, code;
    } cases[] = {{16, 0x2A, false, 160, 304}, {16, 0x36, false, 161, 303}, {17, 0x1D, false, 162, 306},
                 {17, 0x1D, true, 163, 305},  {18, 0x38, false, 164, 308}, {18, 0x38, true, 165, 307}};
    for (const auto& c : cases)
    {
        Send(KeyMessage(c.virtualKey, true, c.scanCode, c.extended));
        Poll();
        EXPECT_TRUE(Device().IsDown(c.sided)) << c.sided;
        // The unsided key does not read as down, so a binding has to name the sided one, 160 and
        // not 16.
        EXPECT_FALSE(Device().IsDown(c.virtualKey)) << c.sided;
        Send(KeyMessage(c.virtualKey, false, c.scanCode, c.extended));
        Poll();
        EXPECT_EQ(TakeEvents(), (Strings{"4:" + std::to_string(c.code), "5:" + std::to_string(c.code)}));
    }
    // Slot 33 is the left Ctrl by default: the right one does not press it.
    Send(KeyMessage(17, true, 0x1D, true));
    EXPECT_FALSE(Poll().GetDigital(33));
    // The right Ctrl is still held here; the left one, with the extended flag clear, is what turns
    // the slot on.
    Send(KeyMessage(17, true, 0x1D, false));
    EXPECT_TRUE(Poll().GetDigital(33));
}

TEST_F(KeyboardMouseTest, CtrlAndLPressesOnlyItsOwnSlotAndLAloneOnlyThePlainOne)
{
    // Slot 39 keeps its default Ctrl + L. Adding plain L in slot 50 gives it something to hide,
    // and the changed copy takes effect only once it is set back.
    InputMapping mapping = Device().GetMapping();
    mapping.SetInput(50, new DigitalInput('L'));
    Device().SetMapping(mapping);

    Send(KeyMessage(17, true, 0x1D));
    Send(KeyMessage('L', true, 0x26));
    InputFrame frame = Poll();
    EXPECT_TRUE(frame.GetDigital(39));
    EXPECT_FALSE(frame.GetDigital(50));
    // L stays held and no new press is sent: with Ctrl gone, slot 39 lets go and stops hiding slot
    // 50, which comes on by itself.
    Send(KeyMessage(17, false, 0x1D));
    frame = Poll();
    EXPECT_FALSE(frame.GetDigital(39));
    EXPECT_TRUE(frame.GetDigital(50));
}

TEST_F(KeyboardMouseTest, TheMouseMovesInsideTheClientAreaClicksAndScrolls)
{
    mWindow.mLeft = 300;
    mWindow.mTop = 200;
    // The held buttons travel in the event's code: MK_LBUTTON is 1, hence "9:1".
    Send(MouseMessage(WM_MOUSEMOVE, 40, 30, MK_LBUTTON));
    Send(MouseMessage(WM_LBUTTONDOWN, 40, 30));
    Send(MouseMessage(WM_MOUSEMOVE, 1280, 30)); // outside: no event, the cursor stays
    Send(MouseMessage(WM_MOUSEMOVE, 20, -1));
    // A button event is raised even outside the client area, but with the last place inside it,
    // 40,30.
    Send(MouseMessage(WM_RBUTTONUP, 20, -1));
    // Wheel messages carry screen coordinates. With the window at 300,200 this one lies at 50,40
    // in the client area, yet the event reports the cursor's 40,30. A distance of -120 is one
    // step, -1.0.
    Send(WheelMessage(-120, 350, 240));
    Send(WheelMessage(0, 350, 240)); // no distance: no step
    EXPECT_EQ(TakeEvents(), (Strings{"9:1 @40,30", "7:1000 @40,30", "8:1001 @40,30", "10:1004 -1.000000 @40,30"}));
    InputFrame frame = Poll();
    // On through both polls, because the left button was pressed and not released.
    EXPECT_TRUE(frame.GetDigital(28));
    EXPECT_TRUE(frame.GetDigital(41));
    EXPECT_TRUE(frame.GetDigital(55));
    EXPECT_FALSE(frame.GetDigital(42));
    EXPECT_EQ(frame.mCursor[0], 0x8000 | 40);
    EXPECT_EQ(frame.mFlags[0], 0x8000 | 30);
    frame = Poll();
    EXPECT_FALSE(frame.GetDigital(41)) << "a wheel step lasts one poll";
    EXPECT_TRUE(frame.GetDigital(28));
    // The moved flag goes after 20 polls without a move or a click.
    for (int i = 0; i < 20; ++i)
        frame = Poll();
    // Only the flag is lost; the word still holds x.
    EXPECT_EQ(frame.mCursor[0], 40);
}

TEST_F(KeyboardMouseTest, OddMessagesIndexNothingOutsideTheTables)
{
    Send({WM_KEYDOWN, 255, 0});
    Send({WM_KEYDOWN, 1u << 20, 0});
    Send({WM_KEYDOWN, 61, 0}); // a key without a key code: state, no event
    Send({WM_KEYUP, 7, 0});
    Send(MouseMessage(WM_MOUSEMOVE, -32768, 32767));
    // The -1 unpacks to x and y of -1, outside the client area, so not even a move comes of it.
    Send({0x0209, 0, -1}); // a double click of the middle button: only a place
    EXPECT_EQ(TakeEvents(), Strings{});
    Poll();
    EXPECT_TRUE(Device().IsDown(61));
    // A loaded mapping may name codes past the tables: never down.
    InputMapping mapping;
    mapping.SetInput(0, new DigitalInput(5000));
    mapping.SetInput(1, new DigitalInput(1005));
    mapping.SetInput(2, new AxisInput(1));
    Device().SetMapping(mapping);
    // The new mapping replaces the old one whole, so key 61, still held, presses nothing either.
    EXPECT_TRUE(Poll().SameDigital(InputFrame()));
}

TEST_F(KeyboardMouseTest, ACaptureTakesTheNextReleaseWithTheModifiersHeld)
{
    struct Captured
    {
        int calls = 0;
        uint32_t code = 0, modifiers = 0;
    } captured;
    auto onCapture = [](void* context, MappedInput* input) {
        Captured* c = static_cast<Captured*>(context);
        ++c->calls;
        c->code = input->GetCode();
        c->modifiers = input->GetModifiers();
        // The input belongs to the callback once it is handed over, so it has to be freed here.
        delete input;
    };
    Send(KeyMessage('W', true, 0x11));
    Poll();
    TakeEvents();
    mManager.SetCaptureCallback(0, &captured, onCapture); // flushes the held W
    Send(KeyMessage(16, true, 0x2A));
    Send(KeyMessage(17, true, 0x1D, true));
    Send(KeyMessage('L', true, 0x26));
    Poll();
    // Shift is up again by the time L is released, so the capture below reports right Ctrl alone,
    // bit 3.
    Send(KeyMessage(16, false, 0x2A)); // a modifier released with L held: not the input
    Poll();
    EXPECT_EQ(captured.calls, 0);
    Send(KeyMessage('L', false, 0x26));
    Poll();
    EXPECT_EQ(captured.calls, 1);
    EXPECT_EQ(captured.code, uint32_t('L'));
    EXPECT_EQ(captured.modifiers, 1u << 3); // right Ctrl
    EXPECT_EQ(TakeEvents(), Strings{}) << "a capture raises no events";
    Send(KeyMessage(17, false, 0x1D, true));
    Poll();
    EXPECT_EQ(captured.calls, 1);
    // The press of this Ctrl fell in the capture and raised no event, so a listener can get a
    // release without the press before it.
    EXPECT_EQ(TakeEvents(), Strings{"5:305"});

    InputDescription description;
    // Modifier mask 4 is bit 2, the left Ctrl, described by its key code 306; L, virtual key 76,
    // becomes 108.
    DigitalInput ctrlL('L', 4);
    Device().DescribeInput(&ctrlL, description);
    EXPECT_EQ(description.mCode, 108u);
    ASSERT_EQ(description.mNumModifiers, 1u);
    EXPECT_EQ(description.mModifiers[0], 306u);
}

TEST_F(KeyboardMouseTest, InTheBackgroundTheMergedFrameStaysAsItWas)
{
    Send(KeyMessage('W', true, 0x11));
    // One frame is reused on purpose: Poll would start from an empty one and could not show that
    // the merge leaves the caller's values alone.
    InputFrame frame;
    mManager.GetMergedInputFrame(frame);
    EXPECT_EQ(frame.GetAnalog(1), 1.0f);
    mWindow.mForeground = false;
    Send(KeyMessage('W', false, 0x11));
    Send(KeyMessage('A', true, 0x1E));
    mManager.GetMergedInputFrame(frame);
    EXPECT_EQ(frame.GetAnalog(1), 1.0f);
    EXPECT_EQ(frame.GetAnalog(0), 0.0f);
    mWindow.mForeground = true;
    mManager.GetMergedInputFrame(frame);
    // The messages sent in the background were taken in, not dropped: the release of W and the
    // press of A both show in the first poll after the return.
    EXPECT_EQ(frame.GetAnalog(1), 0.0f);
    EXPECT_EQ(frame.GetAnalog(0), -1.0f);

    // A disabled device contributes nothing; a flush forgets what is pending.
    Device().SetEnabled(false);
    EXPECT_EQ(Poll().GetAnalog(0), 0.0f);
    Device().SetEnabled(true);
    // No release of A was sent, yet after the flush it reads as up.
    mManager.FlushInput();
    EXPECT_EQ(Poll().GetAnalog(0), 0.0f);
}
} // namespace
