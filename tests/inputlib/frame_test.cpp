// Input frames and their merging, the key-code table and the vibrator.

#include "inputlib/inputdevice.h"
#include "inputlib/inputmanager.h"
#include "inputlib/keycodes.h"
#include "inputlib/null/nullinput.h"
#include "inputlib/windowsinputmanager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Bit 0x8000 stands beside each coordinate, the form in which the mouse device reports a cursor
// that moved lately: x is 100 in mCursor, y is 200 in mFlags.
InputFrame KeyboardFrame()
{
    InputFrame frame;
    frame.SetDigital(3, true);
    frame.mCursor[0] = 0x8000 | 100;
    frame.mFlags[0] = 0x8000 | 200;
    return frame;
}

// Sets no cursor, so merging this one after the keyboard's shows that a device without a cursor
// does not wipe the place already merged.
InputFrame PadFrame(float leftStickY)
{
    InputFrame frame;
    frame.SetDigital(65, true);
    frame.SetAnalog(1, leftStickY);
    return frame;
}

TEST(InputFrame, MergingOrsInputsAddsAxesAndKeepsTheCursorOfTheDeviceThatHasOne)
{
    InputFrame merged;
    merged.Merge(KeyboardFrame());
    merged.Merge(PadFrame(0.8f));
    merged.Merge(PadFrame(0.8f));
    EXPECT_TRUE(merged.GetDigital(3));
    EXPECT_TRUE(merged.GetDigital(65));
    EXPECT_FALSE(merged.GetDigital(64));
    EXPECT_FLOAT_EQ(merged.GetAnalog(1), 1.6f); // added, not clamped
    EXPECT_EQ(merged.mCursor[0], 0x8000 | 100);
    EXPECT_EQ(merged.mFlags[0], 0x8000 | 200);

    // Set directly, a value is clamped; bits past the 72 of the bytes are never on.
    InputFrame frame;
    // SetAnalog limits to -1.0, while the merged sum above reached 1.6, so whoever reads a merged
    // axis has to expect values beyond 1.
    frame.SetAnalog(0, -3.0f);
    EXPECT_EQ(frame.GetAnalog(0), -1.0f);
    // The valid indexes are 0 to 71. The comparison with a fresh frame shows that index 72 did not
    // spill over into another input either.
    frame.SetDigital(72, true);
    EXPECT_FALSE(frame.GetDigital(72));
    EXPECT_TRUE(frame.SameDigital(InputFrame()));
}

TEST(KeyCodes, VirtualKeysTranslateToTheScriptsKeyCodes)
{
    // Several keys may share one code, as 12 and 101 both give 261, so the table cannot be
    // inverted. A result of 0 means the key has no code, which also covers values past the table
    // such as 1000.
    const struct
    {
        uint32_t virtualKey, code;
    } cases[] = {{65, 97},   {90, 122},  {48, 48},   {13, 13},   {12, 261},  {101, 261}, {100, 260}, {102, 262},
                 {16, 402},  {17, 401},  {18, 400},  {20, 301},  {144, 300}, {33, 280},  {36, 278},  {37, 276},
                 {38, 273},  {46, 127},  {93, 319},  {106, 268}, {110, 266}, {111, 267}, {112, 282}, {126, 296},
                 {160, 304}, {161, 303}, {162, 306}, {163, 305}, {164, 308}, {165, 307}, {186, 59},  {192, 96},
                 {219, 91},  {222, 39},  {61, 0},    {0, 0},     {254, 0},   {255, 0},   {1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Input::KeyCodeOfVirtualKey(c.virtualKey), c.code) << c.virtualKey;
}

// A device that vibrates and records its motor levels.
class VibratingDevice : public InputDevice
{
public:
    VibratingDevice(Input::IInputManager* manager) : InputDevice(manager, 1) { mDisconnected = false; }
    bool GetFrame(bool, InputFrame&) override { return true; }
    const char* GetName() const override { return "Test Pad"; }
    uint32_t GetType() const override { return Input::DEVICE_GAMEPAD; }
    bool SupportsVibration() const override { return true; }
    // Keeps each level in the order it was sent, so the test can compare the whole run of motor
    // commands and not just the last one.
    void SetVibration(double level) override { mLevels.push_back(level); }
    std::vector<double> mLevels;
};

TEST(Vibrator, TheMotorRunsAtTheStrongestActiveRequest)
{
    NullInputWindow window;
    WindowsInputManager manager(60.0f, &window);
    VibratingDevice device(&manager);
    device.AddVibration(Vibration(1, 1.0, 0.5));
    device.UpdateVibration(0.1);
    EXPECT_TRUE(device.mLevels.empty()) << "a disabled vibrator takes nothing";

    device.EnableVibration(true);
    device.AddVibration(Vibration(1, 0.5, 0.3));
    device.AddVibration(Vibration(2, 0.2, 0.7));
    // At 0.9 and persistent, this request would win every update below; removing it by its id
    // before the first one keeps it from the motor.
    device.AddVibration(Vibration(3, 0.1, 0.9, true));
    device.RemoveVibration(3);
    device.UpdateVibration(0.1);
    device.UpdateVibration(0.15); // the 0.7 one has run 0.25 s of its 0.2
    device.UpdateVibration(0.3);  // the 0.3 one has run 0.55 s of its 0.5
    // One level per update: at 0.1 s both requests run and 0.7 wins, at 0.25 s only 0.3 is left,
    // at 0.55 s none. The closing 0.0 matters, since it is what turns the motor off.
    EXPECT_EQ(device.mLevels, (std::vector<double>{0.7, 0.3, 0.0}));

    device.AddVibration(Vibration(4, 0.1, 0.4, true));
    device.UpdateVibration(10.0);
    EXPECT_EQ(device.mLevels.back(), 0.4) << "a persistent request does not expire";
    // Stopping sends 0.0 at once, without waiting for an update, and drops persistent requests
    // too.
    device.StopVibration();
    EXPECT_EQ(device.mLevels.back(), 0.0);
    EXPECT_EQ(device.GetVibrator().GetCount(), 0u);
}
} // namespace
