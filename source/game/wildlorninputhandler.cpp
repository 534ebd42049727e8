/*
 * Turns polled input frames and queued device events into script calls and game events, and keeps
 * the state that the query methods read. The manager's callback only appends to a locked queue.
 * Update does the rest in a fixed order: it compares each merged frame with the previous one for
 * cursor and control changes, reports a finished control mapping, then drains the queue. Controls
 * therefore change from frames, while keys and mouse buttons change from events later in the same
 * update. Init has to follow each new script state before scripts are called again.
 */
#include "game/wildlorninputhandler.h"

#include "inputlib/inputmanager.h"
#include "renderlib/platformwindow.h"
#include "renderlib/renderservices.h"
#include "renderlib/windowmanager.h"
#include "inputlib/inputmapping.h"
#include "inputlib/keycodes.h"
#include "simlib/sim.h"
#include "systemlib/assert.h"
#include "systemlib/eventdispatcher.h"
#include "systemlib/messages.h"
#include "systemlib/profiler.h"

#include <algorithm>
#include <cmath>

namespace
{
// UpdateControls treats whatever is not Input::Digital as analog.
constexpr uint32_t kAnalog = 2;

// One row of the control table. For an axis, direction 0 answers to negative values and 1 to
// positive ones; digital rows leave it at 0.
struct Binding
{
    uint32_t mId, mType, mInput, mDirection;
};
constexpr Binding Digital(uint32_t id, uint32_t input)
{
    return {id, Input::Digital, input, 0};
}
// Two controls share an axis by taking opposite directions: ids 47 and 48 both read axis 2, one
// below zero and the other above.
constexpr Binding Analog(uint32_t id, uint32_t axis, uint32_t direction)
{
    return {id, kAnalog, axis, direction};
}

// The controls in the order they are reported within one update (control 37 has none).
constexpr Binding kControls[] = {
    Digital(2, 36),   Digital(4, 37),  Digital(56, 48), Digital(57, 49),  Digital(58, 52),  Digital(59, 53),
    Digital(60, 54),  Digital(61, 55), Digital(64, 64), Digital(65, 65),  Digital(3, 0),    Digital(29, 2),
    Digital(30, 3),   Digital(45, 43), Digital(46, 44), Analog(47, 2, 0), Analog(48, 2, 1), Analog(50, 3, 0),
    Analog(49, 3, 1), Digital(54, 46), Digital(53, 50), Digital(51, 51),  Digital(52, 45),  Digital(55, 47),
    Digital(25, 10),  Digital(26, 11), Digital(27, 12), Digital(28, 13),  Digital(33, 56),  Digital(34, 57),
    Digital(31, 58),  Digital(32, 59), Digital(13, 15), Digital(14, 14),  Analog(5, 1, 1),  Analog(6, 1, 0),
    Analog(7, 0, 0),  Analog(8, 0, 1), Digital(11, 4),  Digital(12, 7),   Digital(10, 41),  Digital(9, 42),
    Digital(62, 60),  Digital(63, 61), Digital(15, 16), Digital(16, 17),  Digital(17, 18),  Digital(18, 19),
    Digital(19, 20),  Digital(20, 21), Digital(21, 22), Digital(22, 23),  Digital(23, 24),  Digital(24, 25),
    Digital(0, 28),   Digital(1, 29),  Digital(35, 30), Digital(36, 31),  Digital(38, 32),  Digital(39, 33),
    Digital(40, 34),  Digital(41, 35), Digital(42, 38), Digital(43, 39),  Digital(44, 40),
};
} // namespace

WildlornInputHandler::WildlornInputHandler(Input::IInputManager* input, EventDispatcher* events, RenderServices* render)
    : mInput(input), mEvents(events), mRender(render), mControlMapper(input)
{
    VASSERT(NULL != mInput);
    VASSERT(NULL != mEvents);
    // The array has no initial values of its own. This is the same mark Shutdown leaves, so a
    // handler before its first Init looks like one that was shut down.
    for (int& ref : mRefs)
        ref = -2;
    mInput->SetEventCallback(this, &WildlornInputHandler::OnInputEvent);
    // Room for 66, though the table fills 65: the ids run from 0 to 65 without 37.
    mControls.reserve(NumControls);
    for (const Binding& binding : kControls)
        mControls.push_back({{binding.mId, binding.mType, binding.mInput, binding.mDirection}});
}

WildlornInputHandler::~WildlornInputHandler()
{
    // The manager outlives the handler: it must not call into it afterwards
    // (a handler made since keeps its own place).
    mInput->RemoveEventCallback(this);
}

void WildlornInputHandler::Init(Sim* sim)
{
    VASSERT(NULL != sim);
    VASSERT(NULL != sim->GetLuaState());
    mSim = sim;
    TakeReferences();
}

void WildlornInputHandler::Shutdown()
{
    // The references belong to a state that is closing or closed: they are
    // forgotten, not released.
    for (int& ref : mRefs)
        ref = -2;
    mSim = nullptr;
}

void WildlornInputHandler::OnInputEvent(void* context, const InputEvent& event)
{
    WildlornInputHandler* handler = static_cast<WildlornInputHandler*>(context);
    // The lock covers just the append. No script is called from here, which keeps script calls on
    // the thread that runs Update.
    ScopedCriticalSection lock(&handler->mQueueLock);
    handler->mQueue.push_back(event);
}

// Control states, both frames and events still in the queue are kept. FlushInput is the
// counterpart that resets the controls and leaves keys and buttons alone.
void WildlornInputHandler::ClearState()
{
    mMousePosition = Vector2();
    for (int i = 0; i < 5; ++i)
        mButtonDown[i] = mButtonPressed[i] = false;
    for (uint8_t& key : mKeys)
        key = 0;
}

float WildlornInputHandler::WindowHeight() const
{
    float width = 0.0f, height = 0.0f;
    if (mSim)
        mSim->GetScreenSize(width, height);
    // Cut to whole pixels. Without a Sim the height is 0, so a cursor 20 pixels down comes out as
    // y = -20.
    return static_cast<float>(static_cast<int32_t>(height));
}

void WildlornInputHandler::Update()
{
    PROFILE_SCOPE("WildlornInputHandler::Update");
    // A pressed flag lives from the drain of one update to the start of the next.
    for (bool& pressed : mButtonPressed)
        pressed = false;
    do
    {
        // The body runs at least once, and each frame is compared with the one before it, so a
        // press and a release that arrive as two frames of one update are both reported.
        mInput->GetMergedInputFrame(mFrame);
        if (!mFrame.SameCursor(mPreviousFrame))
        {
            // The low 15 bits of each word are used, and y is flipped to count from the bottom:
            // 100 and 20 in a window 720 high give (100, 700).
            const float x = static_cast<float>(mFrame.mCursor[0] & 0x7FFF);
            const float y = WindowHeight() - static_cast<float>(mFrame.mFlags[0] & 0x7FFF);
            // The member is set after this call, so code that reads GetMousePosition during
            // OnPosition still gets the old place.
            CallOnPosition(x, y);
            mMousePosition = Vector2(x, y);
        }
        UpdateControls();
        // Comes last, because the cursor test and UpdateControls need the older frame to find what
        // changed.
        mPreviousFrame = mFrame;
    } while (mInput->HasMoreFrames());
    // The mapper's results are read before Reset. One that says it is finished and still mapping
    // is refused: nothing is reported, but it is reset all the same.
    if (mControlMapper.IsFinished())
    {
        if (!VREFUSE(!mControlMapper.IsMapping()))
            CallOnControlMapped(mControlMapper.GetDeviceId(), mControlMapper.GetControlId(),
                                mControlMapper.GetCapturedCode(), mControlMapper.WasChanged());
        mControlMapper.Reset();
    }
    DrainEvents();
}

void WildlornInputHandler::UpdateControls()
{
    // Buttons and axes are tested apart, so a moving stick alone does not cause the digital
    // controls to be read again.
    const bool digital = !mFrame.SameDigital(mPreviousFrame);
    const bool analog = !mFrame.SameAnalog(mPreviousFrame);
    if (!digital && !analog)
        return;
    for (Control& control : mControls)
    {
        if (control.mType == Input::Digital)
        {
            if (!digital)
                continue;
            const bool down = mFrame.GetDigital(control.mInput);
            if (down == control.mDown)
                continue;
            // Stored before the call, so a query about this control from inside OnControl gets the
            // new state.
            control.mDown = down;
            control.mValue = down ? 1.0f : 0.0f;
            CallOnControl(control.mId, down, control.mValue, false);
        }
        else if (analog)
        {
            const float raw = mFrame.GetAnalog(control.mInput);
            // An axis at -0.7 gives a control of direction 0 the value 0.7 and its partner of
            // direction 1 the value 0.
            const bool matches = control.mDirection == 0 ? raw < 0.0f : raw > 0.0f;
            control.mValue = matches ? std::fabs(raw) : 0.0f;
            // The value is refreshed on each analog change, but a call goes out only when it
            // crosses 0.5. Moving from 0.6 to 0.9 changes GetAnalogControlValue without a call,
            // and exactly 0.5 counts as up.
            const bool down = control.mValue > 0.5f;
            if (down == control.mDown)
                continue;
            control.mDown = down;
            CallOnControl(control.mId, down, control.mValue, true);
        }
    }
}

void WildlornInputHandler::DrainEvents()
{
    // The queue is taken whole: a callback that runs an update again (or
    // raises more input) sees only what arrives after, so nothing is
    // delivered twice and nested drains end.
    std::vector<InputEvent> events;
    {
        // The inner scope ends the lock before the first callback runs, so input raised meanwhile
        // can still be queued.
        ScopedCriticalSection lock(&mQueueLock);
        events.swap(mQueue);
    }
    for (const InputEvent& event : events)
        Dispatch(event);
}

void WildlornInputHandler::Dispatch(const InputEvent& event)
{
    const float x = static_cast<float>(event.mX);
    const float y = WindowHeight() - static_cast<float>(event.mY);
    switch (event.mType)
    {
    case Input::EVENT_KEY_DOWN:
    case Input::EVENT_KEY_REPEAT:
    case Input::EVENT_KEY_UP:
    {
        const bool down = event.mType != Input::EVENT_KEY_UP;
        // A code past the table still reaches the script and the dispatcher; only its held state
        // is not kept. A repeat counts as down.
        if (event.mCode < NumKeyStates)
            mKeys[event.mCode] = down ? 1 : 0;
        CallOnInputKey(event.mCode, down,
                       event.mType == Input::EVENT_KEY_DOWN     ? "luaOKey"
                       : event.mType == Input::EVENT_KEY_REPEAT ? "luaOnKey(2)"
                                                                : "luaOnKey(3)");
        mEvents->Dispatch(KeyGameEvent(event.mCode, down));
        return;
    }
    case Input::EVENT_MOUSE_DOWN:
    case Input::EVENT_MOUSE_WHEEL:
    case Input::EVENT_MOUSE_UP:
    {
        // Checked before the subtraction below, whose result indexes the button arrays.
        if (event.mCode < Input::MB_First || event.mCode >= Input::MB_Last)
            return;
        const uint32_t index = event.mCode - Input::MB_First;
        const bool down = event.mType != Input::EVENT_MOUSE_UP;
        // A wheel step is pressed for one update but never held: nothing
        // would ever raise it again.
        if (event.mType == Input::EVENT_MOUSE_DOWN)
            mButtonDown[index] = true;
        else if (event.mType == Input::EVENT_MOUSE_UP)
            mButtonDown[index] = false;
        // A down and an up in one drain leave mButtonDown false but this flag true, so a quick
        // click still shows in WasMouseButtonPressed.
        if (down)
            mButtonPressed[index] = true;
        CallOnMouseButton(event.mCode, down, x, y);
        mEvents->Dispatch(MouseButtonGameEvent(event.mCode, down, x, y));
        return;
    }
    case Input::EVENT_MOUSE_MOVE:
        // The game event carries the place last taken from a frame, while the script call gets the
        // event's own coordinates.
        mEvents->Dispatch(MouseMoveGameEvent(mMousePosition.x, mMousePosition.y));
        CallOnMouseMove(x, y);
        return;
    default:
        // Pad events have no effect here.
        return;
    }
}

const WildlornInputHandler::Control* WildlornInputHandler::FindControl(int id) const
{
    // The first match wins. An id without a control, such as 37, gives null, which the callers
    // turn into 0 or false.
    for (const Control& control : mControls)
        if (static_cast<int>(control.mId) == id)
            return &control;
    return nullptr;
}

float WildlornInputHandler::GetAnalogControlValue(int control) const
{
    const Control* found = FindControl(control);
    return found ? found->mValue : 0.0f;
}

bool WildlornInputHandler::IsControlPressed(int control) const
{
    const Control* found = FindControl(control);
    return found && found->mDown;
}

bool WildlornInputHandler::IsKeyDown(int key) const
{
    if (key < 0 || key >= static_cast<int>(NumKeyStates))
        return false;
    if (mKeys[key])
        return true;
    // These keys also count as held through either of two further codes: KEY_SHIFT is down while
    // 303 or 304 is.
    switch (key)
    {
    case Input::KEY_ALT:
        return mKeys[308] || mKeys[307];
    case Input::KEY_CTRL:
        return mKeys[306] || mKeys[305];
    case Input::KEY_SHIFT:
        return mKeys[304] || mKeys[303];
    default:
        return false;
    }
}

bool WildlornInputHandler::IsMouseButtonDown(int button) const
{
    // The condition states the valid range. Outside it VREFUSE answers true and the query is
    // false, before the array is read.
    if (VREFUSE((Input::MB_First <= button) && (Input::MB_Last > button)))
        return false;
    return mButtonDown[button - Input::MB_First];
}

bool WildlornInputHandler::WasMouseButtonPressed(int button) const
{
    if (VREFUSE((Input::MB_First <= button) && (Input::MB_Last > button)))
        return false;
    return mButtonPressed[button - Input::MB_First];
}

bool WildlornInputHandler::FindBinding(uint32_t id, ControlBinding& out) const
{
    const Control* found = FindControl(static_cast<int>(id));
    if (!found)
        return false;
    // Copies the ControlBinding part alone; the live down state and value stay behind.
    out = *found;
    return true;
}

void WildlornInputHandler::FlushInput()
{
    // No release is reported for a held control. With the previous frame blank, a button still
    // held differs at the next update and is reported as pressed again.
    mFrame.Clear();
    mPreviousFrame.Clear();
    for (Control& control : mControls)
    {
        control.mDown = false;
        control.mValue = 0.0f;
    }
}

void WildlornInputHandler::SetCursorVisible(bool visible)
{
    if (WindowManager* window = mRender ? mRender->GetWindowManager() : nullptr)
        window->SetCursorVisible(visible);
}

bool WildlornInputHandler::GetOSCursorPos(int32_t& x, int32_t& y) const
{
    WindowManager* window = mRender ? mRender->GetWindowManager() : nullptr;
    // On false, x and y are left as the caller had them.
    if (!window || !mRender->HasWindowFocus())
        return false;
    window->GetCursorPosition(x, y);
    return true;
}

void WildlornInputHandler::SetOSCursorPos(int32_t x, int32_t y)
{
    WindowManager* window = mRender ? mRender->GetWindowManager() : nullptr;
    if (!window || !mRender->HasWindowFocus())
        return;
    window->SetCursorPosition(x, y);
    // The X server reports a warp later, as a move: the keyboard and mouse
    // get the move now (the same place then reads as no move), so the
    // update below sees the new place. Clamped and flipped as the window
    // manager does (client y = height - y - 1).
    const ScreenRect client = window->GetWindowHandle()->GetClientRect();
    // A size of at least 1 keeps the clamp ranges below valid when the client area is empty.
    const int32_t width = std::max(client.Width(), 1), height = std::max(client.Height(), 1);
    const int32_t cx = std::clamp(x, 0, width - 1);
    // In a client area 720 high, y = 100 becomes 619 and y = 0 becomes 719.
    const int32_t cy = height - std::clamp(y, 0, height - 1) - 1;
    Message move;
    move.mMessage = WM_MOUSEMOVE;
    // Packed as WM_MOUSEMOVE expects it: x in the low 16 bits, y in the 16 above.
    move.mLParam =
        static_cast<int64_t>((static_cast<uint32_t>(cx) & 0xFFFFu) | (static_cast<uint32_t>(cy) & 0xFFFFu) << 16);
    mInput->HandleMessage(move);
    Update();
}
