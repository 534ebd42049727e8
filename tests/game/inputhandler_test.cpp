// The game input handler over the input manager, with a script that logs
// every callback it gets: control changes, keys, buttons and the cursor in
// the order of one update, the key and button state, and a callback that
// runs the update again.

#include "support/gametestutil.h"
#include "support/inputmessages.h"

#include "game/wildlorninputhandler.h"
#include "inputlib/windowsinputmanager.h"

#include "lua.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Lua side of the tests. Each callback adds one text line to the global calls table, which Calls()
// later drains. The inner parentheses around select cut its result to one value, and tostring lets
// booleans be joined. OnInputKey logs before it calls again(), so the outer key's line stands
// ahead of whatever a nested update logs. The global again is nil until a test sets it, so key 110
// is otherwise plain.
const char* const kLogger = R"(
calls = {}
local function log(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    calls[#calls + 1] = table.concat(parts, ' ')
end
function OnPosition(x, y) log('OnPosition', x, y) end
function OnControl(control, down, value) log('OnControl', control, down, value) end
function OnInputKey(key, down)
    log('OnInputKey', key, down)
    if key == 110 and down and again then again() end
end
function OnMouseButton(button, down, x, y) log('OnMouseButton', button, down, x, y) end
function OnMouseMove(x, y) log('OnMouseMove', x, y) end
)";

// Records the game events as text.
struct GameEventRecorder : EventListener
{
    bool OnEvent(const GameEvent& event) override
    {
        // The type tag decides which class the reference is cast to. static_cast checks nothing at
        // run time, so the tag has to be tested first.
        if (event.GetType() == GAME_EVENT_KEY)
        {
            const auto& key = static_cast<const KeyGameEvent&>(event);
            mEvents.push_back("key " + std::to_string(key.mKey) + (key.mDown ? " down" : " up"));
        }
        else if (event.GetType() == GAME_EVENT_MOUSE_BUTTON)
        {
            const auto& button = static_cast<const MouseButtonGameEvent&>(event);
            mEvents.push_back("button " + std::to_string(button.mButton) + (button.mDown ? " down" : " up"));
        }
        else if (event.GetType() == GAME_EVENT_MOUSE_MOVE)
            mEvents.push_back("move");
        return false;
    }
    std::vector<std::string> mEvents;
};

// Member order matters here: mSim and mHandler are built from parts of mOwner, so mOwner must be
// declared before them and is destroyed after them.
class InputHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script has to be on disk before Reset, since the callbacks it defines are used
        // straight after.
        mData.Write("scripts/main.lua", kLogger);
        ASSERT_TRUE(mSim.Reset());
        for (int32_t type : {GAME_EVENT_MOUSE_MOVE, GAME_EVENT_KEY, GAME_EVENT_MOUSE_BUTTON})
            mOwner.mEvents.AddListener(&mRecorder, type);
        mHandler.Init(&mSim);
        mHandler.Update();
        Calls(); // the first frame tells the cursor's place
    }

    // The callbacks since the last call, joined by "|".
    std::string Calls()
    {
        // Reading and emptying the table happen in one chunk, so a line is seen by exactly one
        // call. The text is copied into a std::string before lua_settop, because Lua's pointer is
        // only good while the value is on the stack.
        lua_State* L = mSim.GetLuaState();
        const int top = lua_gettop(L);
        luaL_dostring(L, "local text = table.concat(calls, '|'); calls = {}; return text");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error)";
        lua_settop(L, top);
        return text;
    }
    // Only hands the message to the manager. The script hears of it at the next mHandler.Update(),
    // which lets a test put several messages into one update.
    void Send(const Message& message) { mManager().HandleMessage(message); }
    WindowsInputManager& mManager() { return mOwner.mNull.mInputManager; }

    ScriptDataFolder mData;
    TestOwner mOwner;
    Sim mSim{&mOwner, mOwner.Services()};
    GameEventRecorder mRecorder;
    WildlornInputHandler mHandler{&mOwner.mNull.mInputManager, &mOwner.mEvents};
};

TEST_F(InputHandlerTest, AKeyGivesItsControlBeforeItsKeyAndEachOnce)
{
    // The virtual key 'W' is 87, but script and game events get 119, the code of lower-case 'w'.
    Send(KeyMessage('W', true, 0x11));
    mHandler.Update();
    EXPECT_EQ(Calls(), "OnControl 5 true 1|OnInputKey 119 true");
    EXPECT_TRUE(mHandler.IsControlPressed(5));
    EXPECT_EQ(mHandler.GetAnalogControlValue(5), 1.0f);
    EXPECT_TRUE(mHandler.IsKeyDown(119));
    // A second press without a release, as the keyboard sends when a key is held. The control is
    // already down, so only the key line comes.
    Send(KeyMessage('W', true, 0x11));
    mHandler.Update();
    EXPECT_EQ(Calls(), "OnInputKey 119 true") << "a repeat changes no control";
    mHandler.Update();
    EXPECT_EQ(Calls(), "");
    Send(KeyMessage('W', false, 0x11));
    mHandler.Update();
    EXPECT_EQ(Calls(), "OnControl 5 false 0|OnInputKey 119 false");
    EXPECT_FALSE(mHandler.IsKeyDown(119));
    // The listener gets the repeat as well, so the game events match the OnInputKey lines one for
    // one.
    EXPECT_EQ(mRecorder.mEvents, (std::vector<std::string>{"key 119 down", "key 119 down", "key 119 up"}));
    // Control 37 has no entry.
    EXPECT_FALSE(mHandler.IsControlPressed(37));
    EXPECT_EQ(mHandler.GetAnalogControlValue(37), 0.0f);
}

TEST_F(InputHandlerTest, TheCursorComesFirstThenTheEventsInArrivalOrder)
{
    float width = 0, height = 0;
    mSim.GetScreenSize(width, height);
    // Window y runs down from the top and game y runs up from the bottom. With a height of 720, 30
    // would become 690.
    const std::string flipped = std::to_string(static_cast<int>(height) - 30);
    Send(MouseMessage(WM_MOUSEMOVE, 40, 30));
    Send(MouseMessage(WM_LBUTTONDOWN, 40, 30, MK_LBUTTON));
    mHandler.Update();
    EXPECT_EQ(Calls(), "OnPosition 40 " + flipped + "|OnControl 0 true 1|OnMouseMove 40 " + flipped +
                           "|OnMouseButton 1000 true 40 " + flipped);
    EXPECT_EQ(mRecorder.mEvents, (std::vector<std::string>{"move", "button 1000 down"}));
    EXPECT_EQ(mHandler.GetMousePosition(), Vector2(40, height - 30));
    EXPECT_TRUE(mHandler.IsMouseButtonDown(1000));
    EXPECT_TRUE(mHandler.WasMouseButtonPressed(1000));
    // With no new message the button stays down, but its press counted only for the update that
    // delivered it.
    mHandler.Update();
    EXPECT_TRUE(mHandler.IsMouseButtonDown(1000));
    EXPECT_FALSE(mHandler.WasMouseButtonPressed(1000));

    // A wheel step is pressed for an update and never held.
    Send(WheelMessage(120, 40, 30));
    mHandler.Update();
    EXPECT_TRUE(mHandler.WasMouseButtonPressed(1003));
    EXPECT_FALSE(mHandler.IsMouseButtonDown(1003));
    EXPECT_FALSE(mHandler.IsMouseButtonDown(999)) << "refused, not stopped";
}

TEST_F(InputHandlerTest, EitherCtrlCountsAsCtrl)
{
    // The fourth argument picks the right-hand key: the result is 305, while left Ctrl is 306.
    // Code 401 is true for either one.
    Send(KeyMessage(17, true, 0x1D, true));
    mHandler.Update();
    EXPECT_EQ(Calls(), "OnInputKey 305 true");
    EXPECT_TRUE(mHandler.IsKeyDown(305));
    EXPECT_TRUE(mHandler.IsKeyDown(401));
    EXPECT_FALSE(mHandler.IsKeyDown(306));
    EXPECT_FALSE(mHandler.IsKeyDown(402));
    EXPECT_FALSE(mHandler.IsKeyDown(403));
    // No release was sent, so the held key can only be forgotten through ClearState.
    mHandler.ClearState();
    EXPECT_FALSE(mHandler.IsKeyDown(401));
}

// A plain Lua C function cannot capture the fixture, so the manager reaches RunUpdateAgain through
// this pointer. The test must set it before its first update.
WindowsInputManager* sManager = nullptr;

// A key arrives while the callback runs the update again.
int RunUpdateAgain(lua_State* L)
{
    sManager->HandleMessage(KeyMessage('V', true, 0x2F));
    // The upvalue is a bare pointer to the handler, cast back to the very type that was pushed.
    static_cast<WildlornInputHandler*>(lua_touserdata(L, lua_upvalueindex(1)))->Update();
    return 0;
}

TEST_F(InputHandlerTest, ACallbackThatUpdatesAgainGetsNothingTwice)
{
    sManager = &mManager();
    lua_State* L = mSim.GetLuaState();
    lua_pushlightuserdata(L, &mHandler);
    lua_pushcclosure(L, &RunUpdateAgain, 1);
    lua_setglobal(L, "again");
    // N's callback runs the update again: the nested update delivers only
    // what arrived since (V), and the outer one goes on with M.
    Send(KeyMessage('N', true, 0x31));
    Send(KeyMessage('M', true, 0x32));
    mHandler.Update();
    // A further update shows that nothing is left queued. V is 118, not 110, so the nesting stops
    // after one level.
    mHandler.Update();
    EXPECT_EQ(Calls(), "OnInputKey 110 true|OnInputKey 118 true|OnInputKey 109 true");
}
} // namespace
