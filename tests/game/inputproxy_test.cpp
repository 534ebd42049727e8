// The script class InputProxy over the game input handler and an input
// manager with hand-set pads: device queries, localized controls, saved
// controls (and texts that are not), remapping by capture, vibration from
// script values, and a pad driving the same controls as the keyboard.

#include "support/fakepads.h"
#include "support/gametestutil.h"
#include "support/inputmessages.h"

#include "game/wildlorninputhandler.h"
#include "inputlib/inputdevice.h"
#include "inputlib/null/nullinput.h"
#include "inputlib/windowsinputmanager.h"
#include "systemlib/base64.h"
#include "systemlib/hashedstring.h"

#include "lua.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
// log records callbacks as in a plain event list, while all() joins the results of one expression
// for Run(). Only the two callbacks these tests look at are defined, so keys and cursor moves
// leave no lines.
const char* const kLogger = R"(
calls = {}
local function log(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    calls[#calls + 1] = table.concat(parts, ' ')
end
function OnControl(control, down, value) log('OnControl', control, down, value) end
function OnControlMapped(device, control, code, changed) log('OnControlMapped', device, control, code, changed) end
function all(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    return table.concat(parts, ' ')
end
)";

// The fixture builds its own manager instead of using the owner's, so that it can hand in fake
// pads. mWindow is declared before mManager, which gets its address, and mHandler comes last
// because it points at the manager.
class InputProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto pads = std::make_unique<FakePadBackend>();
        pads->mConnected[0] = true;
        // The raw pointer is taken before the move, which leaves pads empty. The manager then owns
        // the backend, so mPads may be used only while the manager lives.
        mPads = pads.get();
        mManager = std::make_unique<WindowsInputManager>(60.0f, &mWindow, std::move(pads));
        mHandler = std::make_unique<WildlornInputHandler>(mManager.get(), &mOwner.mEvents);
        mData.Write("scripts/main.lua", kLogger);
        ASSERT_TRUE(mSim.Reset());
        // The proxy is registered on the Lua state as it stands after Reset, and before Init and
        // the first update.
        mHandler->RegisterInputProxy(mSim.GetLuaState());
        mHandler->Init(&mSim);
        mHandler->Update();
        Calls();
    }
    void TearDown() override
    {
        mHandler->Shutdown();
        mHandler.reset();
    }

    // The results of a script expression, joined by spaces ("(error) ..." for an error).
    std::string Run(const std::string& expression)
    {
        lua_State* L = mSim.GetLuaState();
        const int top = lua_gettop(L);
        std::string text;
        if (luaL_dostring(L, ("return all(" + expression + ")").c_str()) != 0)
            text = std::string("(error) ") + lua_tostring(L, -1);
        else
            text = lua_tostring(L, -1);
        lua_settop(L, top);
        return text;
    }
    // The logged callbacks since the last call, joined by "|".
    std::string Calls()
    {
        lua_State* L = mSim.GetLuaState();
        const int top = lua_gettop(L);
        luaL_dostring(L, "local text = table.concat(calls, '|'); calls = {}; return text");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error)";
        lua_settop(L, top);
        return text;
    }
    // Press and release each get an update of their own. A control thus shows both edges, and a
    // capture that waits for the release can finish within one call.
    void Key(uint32_t virtualKey, uint32_t scan)
    {
        mManager->HandleMessage(KeyMessage(virtualKey, true, scan));
        mHandler->Update();
        mManager->HandleMessage(KeyMessage(virtualKey, false, scan));
        mHandler->Update();
    }
    std::string Saved(int device) { return Run("TheInputProxy:SaveControls(" + std::to_string(device) + ")"); }

    ScriptDataFolder mData;
    TestOwner mOwner;
    Sim mSim{&mOwner, mOwner.Services()};
    NullInputWindow mWindow;
    FakePadBackend* mPads = nullptr;
    std::unique_ptr<WindowsInputManager> mManager;
    std::unique_ptr<WildlornInputHandler> mHandler;
};

TEST_F(InputProxyTest, DevicesAndTheirNeutralAnswers)
{
    // Pads count even when they are not connected: only pad 0 is, yet there are five devices.
    // Device 0 is keyboard and mouse, so pad n is device n + 1.
    EXPECT_EQ(Run("TheInputProxy:GetInputDeviceCount()"), "5");
    EXPECT_EQ(Run("TheInputProxy:GetInputDeviceName(0), TheInputProxy:GetInputDeviceName(2)"),
              "Keyboard and Mouse Xbox360 Controller [2]");
    // Device 7 has an empty name and type 6. The leading space is the joint after that empty name.
    EXPECT_EQ(Run("TheInputProxy:GetInputDeviceName(7), TheInputProxy:GetInputDeviceType(7)"), " 6");
    EXPECT_EQ(Run("TheInputProxy:GetInputDeviceName(32)"), "") << "refused: no result";
    EXPECT_EQ(Run("TheInputProxy:IsInputDeviceConnected(1), TheInputProxy:IsInputDeviceConnected(2)"), "true false");
    // The text in parentheses differs from run to run, so the expected value is cut out of the
    // object's own tostring result.
    EXPECT_EQ(Run("TheInputProxy:GetInputDeviceType(1), tostring(TheInputProxy)"),
              "1 InputProxy (" + Run("string.match(tostring(TheInputProxy), '%((.*)%)')") + ")");
    // Called with a dot, the 5 lands where the object should be. The searches use find because the
    // error text has a prefix in front of the message.
    EXPECT_NE(Run("TheInputProxy.GetInputDeviceCount(5)").find("Bad argument supplied."), std::string::npos);
    // A number is not taken for a boolean, though Lua itself would treat 1 as true.
    EXPECT_NE(Run("TheInputProxy:EnableInputDevice(1, 1)").find("boolean expected, got number"), std::string::npos);
}

TEST_F(InputProxyTest, LocalizedControls)
{
    struct Case
    {
        const char* mCall;
        const char* mExpected;
    };
    // In the first row the second number, 2, counts the codes 306 and 108, and the two unused
    // places are 0. An empty expectation means the call gave no result at all, which differs from
    // the row for a control with nothing bound.
    const Case cases[] = {
        {"0, 43, false", "1 2 306 108 0 0"}, // left Ctrl, then L
        {"1, 5, false", "2 1 18 0 0 0"},     // axis 1, positive half
        {"1, 29, true", "2 1 11 0 0 0"},     // A
        {"0, 3, false", "6 1 2 0 0 0"},      // nothing bound
        {"0, 37, false", ""},                // no such control
        {"0, 66, false", ""},                // refused
        {"32, 5, false", ""},                // refused
        {"9, 5, false", ""},                 // no device
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(std::string("TheInputProxy:GetLocalizedControl(") + c.mCall + ")"), c.mExpected) << c.mCall;
}

TEST_F(InputProxyTest, SavedControlsRestoreAndKeepTheKeyboardEnabled)
{
    // Three results for a device that does not exist: key 0, an empty text and false. The empty
    // text between two joints makes the double space.
    EXPECT_EQ(Saved(10), "0  false");
    const std::string key = std::to_string(StringHash("Keyboard and Mouse"));
    lua_State* L = mSim.GetLuaState();
    // The results stay in script globals, so the later LoadControls calls get exactly the values
    // SaveControls gave.
    ASSERT_EQ(luaL_dostring(L, "key, text, enabled = TheInputProxy:SaveControls(0)"), 0);
    EXPECT_EQ(Run("key, enabled"), key + " true");

    // The text is base64 of u32 5, then the stored mapping (itself version 5).
    const std::string text = Run("text");
    // Decoding with command-line tools checks the format independently of the project's own base64
    // code. The first 8 bytes are two little-endian 5s, printed as 16 hex digits, and fgets keeps
    // the line break that ends them.
    FILE* pipe = popen(("echo '" + text + "' | base64 -d | xxd -p -l 8").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char head[32] = {};
    ASSERT_NE(fgets(head, sizeof(head), pipe), nullptr);
    pclose(pipe);
    EXPECT_STREQ(head, "0500000005000000\n");

    // Rebound, then loaded back, with false for enabled.
    mManager->GetDevice(0)->SetMapping(mManager->GetDevice(1)->GetMapping());
    EXPECT_NE(Run("TheInputProxy:GetLocalizedControl(0, 43, false)"), "1 2 306 108 0 0");
    EXPECT_EQ(Run("TheInputProxy:LoadControls(key, text, false)"), "");
    EXPECT_EQ(Run("TheInputProxy:GetLocalizedControl(0, 43, false)"), "1 2 306 108 0 0");
    // The load was told false, yet the keyboard stays enabled. The pad below does take the flag.
    EXPECT_EQ(Run("TheInputProxy:IsInputDeviceEnabled(0)"), "true");

    // A pad keeps the enabled flag it is given; its key survives the script number.
    ASSERT_EQ(luaL_dostring(L, "pkey, ptext = TheInputProxy:SaveControls(1)"), 0);
    EXPECT_EQ(Run("TheInputProxy:LoadControls(pkey, ptext, false)"), "");
    EXPECT_EQ(Run("TheInputProxy:IsInputDeviceEnabled(1)"), "false");
}

TEST_F(InputProxyTest, TextsThatAreNotSavedControlsChangeNothing)
{
    lua_State* L = mSim.GetLuaState();
    ASSERT_EQ(luaL_dostring(L, "key, text = TheInputProxy:SaveControls(0)"), 0);
    // The snapshot holds key, text and enabled flag together, so a mapping applied only in part
    // would show up as well.
    const std::string before = Saved(0);
    const std::string good = Base64Decode(Run("text"));
    auto encode = [](const std::string& bytes) { return Base64Encode(bytes.data(), bytes.size()); };
    // The spoiled texts start from a good one, so each breaks a single thing. Byte 0 is the low
    // byte of the outer version and byte 4 that of the inner one; both were 5. The long one is
    // valid at the start but has 5000 bytes too many.
    std::string otherVersion = good, innerVersion = good, huge = good + std::string(5000, '\0');
    otherVersion[0] = 9;
    innerVersion[4] = 7;
    const std::string texts[] = {
        "",
        "!!!!",
        "BQAAAA==", // the outer version alone
        encode(good.substr(0, good.size() / 2)),
        encode(otherVersion),
        encode(innerVersion),
        encode(huge),
    };
    for (const std::string& text : texts)
    {
        // The text goes in as a global rather than as part of the Lua source, so its characters
        // need no quoting.
        lua_pushstring(L, text.c_str());
        lua_setglobal(L, "bad");
        // An empty result also proves that no script error was raised, as Run() would report one.
        EXPECT_EQ(Run("TheInputProxy:LoadControls(key, bad, false)"), "") << text.substr(0, 40);
        EXPECT_EQ(Saved(0), before) << text.substr(0, 40);
    }
    EXPECT_EQ(Run("TheInputProxy:LoadControls(12345, text, true)"), "") << "an unknown key";
}

TEST_F(InputProxyTest, ACapturedKeyIsReportedAndAppliedToItsControl)
{
    Run("TheInputProxy:StartMappingControls()");
    // The capture belongs to one device and one control: here device 0, control 29.
    Run("TheInputProxy:MapControl(0, 29)");
    Key('K', 0x25);
    // Device, control, code and changed flag. The code is the virtual key 75, not the 107 that
    // GetLocalizedControl gives for the same key. No OnControl line comes, since K drives nothing
    // yet.
    EXPECT_EQ(Calls(), "OnControlMapped 0 29 75 1");
    EXPECT_EQ(Run("TheInputProxy:HasMappingChanged(0, 29), TheInputProxy:HasMappingChanged(0, 5)"), "true false");
    // The captured key drives control 29 only after this call.
    Run("TheInputProxy:ApplyControlMapping()");
    Key('K', 0x25);
    EXPECT_EQ(Calls(), "OnControl 29 true 1|OnControl 29 false 0");

    // The same key again is no change; Ctrl+K is one.
    Run("TheInputProxy:MapControl(0, 29)");
    Key('K', 0x25);
    // K still drives its control while the capture waits for its release.
    EXPECT_NE(Calls().find("OnControlMapped 0 29 75 0"), std::string::npos);
    Run("TheInputProxy:MapControl(0, 29)");
    // Ctrl goes down before K and up after it, so it is held for the whole capture. The reported
    // code is still 75; the added Ctrl is what makes it a change.
    mManager->HandleMessage(KeyMessage(0x11, true, 0x1D));
    Key('K', 0x25);
    mManager->HandleMessage(KeyMessage(0x11, false, 0x1D));
    mHandler->Update();
    EXPECT_NE(Calls().find("OnControlMapped 0 29 75 1"), std::string::npos);
    // The pair can be read back without another ApplyControlMapping call.
    EXPECT_EQ(Run("TheInputProxy:GetLocalizedControl(0, 29, false)"), "1 2 306 107 0 0");
    Run("TheInputProxy:StopMappingControls()");
}

TEST_F(InputProxyTest, StoppingOrRestartingCancelsAPendingCapture)
{
    // Both calls must drop a capture that is still waiting. Otherwise the W below would be taken
    // as the new key for control 5 and logged as OnControlMapped.
    for (const char* end : {"TheInputProxy:StopMappingControls()", "TheInputProxy:StartMappingControls()"})
    {
        Run("TheInputProxy:StartMappingControls()");
        Run("TheInputProxy:MapControl(0, 5)");
        Run(end);
        EXPECT_FALSE(mManager->GetDevice(0)->IsCapturePending()) << end;
        Key('W', 0x11);
        EXPECT_EQ(Calls(), "OnControl 5 true 1|OnControl 5 false 0") << end;
    }
    // The loop's last call was StartMappingControls, so mapping is on when this capture begins.
    Run("TheInputProxy:MapControl(0, 5)");
    Run("TheInputProxy:MapControl(0, 6)"); // refused: already mapping
    Run("TheInputProxy:MapControl(40, 6)");
    Run("TheInputProxy:MapControl(0, 99)");
    // The device belongs to the manager, which outlives the handler, so a capture left on it would
    // stay pending after the handler is gone.
    mHandler.reset(); // cancels the capture it left
    EXPECT_FALSE(mManager->GetDevice(0)->IsCapturePending());
    // TearDown calls Shutdown through mHandler without a null check, so a handler has to be there
    // again.
    mHandler = std::make_unique<WildlornInputHandler>(mManager.get(), &mOwner.mEvents);
}

TEST_F(InputProxyTest, APadDrivesTheKeyboardsControls)
{
    // Pads send no messages. The test sets their state by hand and the next update reads it. As in
    // the localized controls above, A is bound to 29 and the positive half of axis 1 to 5, the
    // control that W drives on the keyboard.
    mPads->mPads[0].mButtons = Input::PAD_A;
    mPads->mPads[0].mThumbLY = 32768;
    mHandler->Update();
    EXPECT_EQ(Calls(), "OnControl 57 true 1|OnControl 29 true 1|OnControl 5 true 1");
    // A default state has no button down and the stick at rest, so all three controls go up, in
    // the order they went down.
    mPads->mPads[0] = Input::PadState();
    mHandler->Update();
    EXPECT_EQ(Calls(), "OnControl 57 false 0|OnControl 29 false 0|OnControl 5 false 0");
}

TEST_F(InputProxyTest, ScriptVibrationIsCheckedAndClamped)
{
    mHandler->Update();
    // The second argument is the duration: neither zero nor a negative one may reach the motors,
    // even after an update.
    Run("TheInputProxy:AddVibration(1, 0, 0.5, false)");
    Run("TheInputProxy:AddVibration(1, -2, 0.5, false)");
    mHandler->Update();
    EXPECT_TRUE(mPads->mRumble.empty()) << "no duration, no vibration";
    Run("TheInputProxy:AddVibration(1, 5, 7.5, false)");
    mHandler->Update();
    // back() on an empty vector is undefined, so the test has to stop here if nothing was sent.
    ASSERT_FALSE(mPads->mRumble.empty());
    // A strength of 7.5 is cut to full strength, which is 65535, the largest 16-bit value.
    EXPECT_EQ(mPads->mRumble.back().mLow, 65535);
    Run("TheInputProxy:StopVibration()");
    // Stopping reaches the motors at once; no update runs between the call and this check.
    EXPECT_EQ(mPads->mRumble.back().mLow, 0);
}
} // namespace
