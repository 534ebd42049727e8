/*
 * Collects window messages into key and mouse button states and turns them into a frame at each
 * poll. Messages raise their events at once, while state changes wait in a short queue per key,
 * from which GetFrame takes a step per poll, so that a quick tap is not lost. GetFrame then serves
 * a pending capture, finds which bindings are down, applies the conflict masks and writes the
 * frame. It keeps the current states as the previous ones only at the end, because the capture
 * finds a release by comparing the two.
 */
#include "inputlib/keyboardmousedevice.h"

#include "inputlib/inputwindow.h"
#include "inputlib/keycodes.h"
#include "systemlib/assert.h"
#include "systemlib/messages.h"

namespace
{
// The codes that key messages carry for either side; SidedVirtualKey replaces them before a state
// is touched.
constexpr uint32_t VK_SHIFT = 16;
constexpr uint32_t VK_CONTROL = 17;
constexpr uint32_t VK_MENU = 18;
// A frame's cursor counts as moved for this many polls after a move or a click.
constexpr uint32_t kMovedPolls = 20;

uint32_t ScanCode(int64_t lParam)
{
    // A key message holds the scan code in bits 16 to 23 of its lParam.
    return static_cast<uint32_t>(lParam >> 16) & 0xFF;
}

bool IsExtended(int64_t lParam)
{
    // Bit 24 is set for the right Ctrl and the right Alt.
    return (lParam >> 24) & 1;
}

// Shift, Ctrl and Alt as their left or right key: Shift by its scan code
// (the right one's is 0x36), Ctrl and Alt by the extended flag.
uint32_t SidedVirtualKey(uint32_t key, int64_t lParam)
{
    switch (key)
    {
    case VK_SHIFT:
        return ScanCode(lParam) == 0x36 ? Input::VK_RSHIFT : Input::VK_LSHIFT;
    case VK_CONTROL:
        return IsExtended(lParam) ? Input::VK_RCONTROL : Input::VK_LCONTROL;
    case VK_MENU:
        return IsExtended(lParam) ? Input::VK_RMENU : Input::VK_LMENU;
    default:
        return key;
    }
}

int32_t LowWord(int64_t value)
{
    // The cast to 16 signed bits keeps places left of or above the origin negative: 0xFFFF is -1,
    // not 65535.
    return static_cast<int16_t>(value & 0xFFFF);
}

int32_t HighWord(int64_t value)
{
    // Serves both the y of a mouse message and the wheel's distance, where 0xFF88 is -120, a turn
    // down.
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}

// The default bindings: slot (or 66 + 2 * pair + member for a pair member),
// input, modifier bits; in the order they are stored.
struct DefaultBinding
{
    uint32_t mPosition, mCode, mModifiers;
};
// Positions from here on mean pair members: kPair + 3 is (69 - 66) / 2 = pair 1 and (69 - 66) % 2
// = member 1.
constexpr uint32_t kPair = InputMapping::NumSlots;
constexpr DefaultBinding kDefaults[] = {
    {36, 70, 0},   {37, 32, 0},        {2, 13, 0},         {3, 27, 0},         {14, 9, 0},         {15, 27, 0},
    {44, 20, 0},   {16, 49, 0},        {17, 50, 0},        {18, 51, 0},        {19, 52, 0},        {20, 53, 0},
    {21, 54, 0},   {22, 55, 0},        {23, 56, 0},        {24, 57, 0},        {25, 48, 0},        {26, 45, 0},
    {27, 61, 0},   {10, 38, 0},        {11, 40, 0},        {12, 37, 0},        {13, 39, 0},        {56, 219, 0},
    {57, 221, 0},  {58, 33, 0},        {59, 34, 0},        {28, 1000, 0},      {29, 1001, 0},      {32, 164, 0},
    {33, 162, 0},  {34, 160, 0},       {35, 162, 0},       {38, 192, 0},       {39, 76, 4},        {40, 8, 0},
    {61, 66, 0},   {41, 1004, 0},      {42, 1003, 0},      {55, 1004, 0},      {54, 1003, 0},      {65, 1004, 0},
    {64, 1003, 0}, {kPair + 0, 65, 0}, {kPair + 1, 68, 0}, {kPair + 2, 83, 0}, {kPair + 3, 87, 0}, {7, 69, 0},
    {4, 81, 0},
};
} // namespace

// A ring whose indices wrap at 4: with the head at 2 and two waiting, the new value goes to (2 +
// 2) & 3 = 0. With three waiting, a further transition is dropped.
void KeyboardMouseDevice::KeyState::Push(uint8_t value)
{
    if (mCount >= 3)
        return;
    mQueue[(mHead + mCount) & 3] = value;
    ++mCount;
}

// The caller must have checked that mCount is not 0, since the count is lowered without a test.
uint8_t KeyboardMouseDevice::KeyState::Pop()
{
    const uint8_t value = mQueue[mHead];
    mHead = (mHead + 1) & 3;
    --mCount;
    return value;
}

// One poll's step. A tap that began and ended between two polls waits as 1, 0 and is seen as down
// in one poll and up in the next.
void KeyboardMouseDevice::KeyState::Advance()
{
    if (mCount)
        mCurrent = Pop();
    // Entries that change nothing are skipped so they do not cost a poll: with the key up before
    // and 0, 1 waiting, this poll already sees 1.
    while (mCount && mCurrent == mPrevious)
        mCurrent = Pop();
}

KeyboardMouseDevice::KeyboardMouseDevice(Input::IInputManager* manager, uint32_t id) : InputDevice(manager, id)
{
    mDisconnected = false;
    BuildDefaultMapping();
    RestoreDefaultMapping();
    Flush();
}

void KeyboardMouseDevice::BuildDefaultMapping()
{
    InputMapping mapping;
    for (const DefaultBinding& binding : kDefaults)
    {
        // Handed to the mapping, which owns it from the next call on, so nothing is deleted here.
        MappedInput* input = new DigitalInput(binding.mCode, binding.mModifiers);
        if (binding.mPosition < kPair)
            mapping.SetInput(binding.mPosition, input);
        else
            mapping.SetPairMember((binding.mPosition - kPair) / 2, (binding.mPosition - kPair) % 2, input);
    }
    SetDefaultMapping(mapping);
}

// Keys and mouse inputs share one array, the mouse directly after the keys. MB_Last is exclusive.
// Null for any other code, which callers must test when the code comes from a mapping.
KeyboardMouseDevice::KeyState* KeyboardMouseDevice::StateOf(uint32_t code)
{
    if (code < Input::NumVirtualKeys)
        return &mStates[code];
    if (code >= Input::MB_First && code < Input::MB_Last)
        return &mStates[Input::NumVirtualKeys + code - Input::MB_First];
    return nullptr;
}

const KeyboardMouseDevice::KeyState* KeyboardMouseDevice::StateOf(uint32_t code) const
{
    // The cast only lets both forms share one lookup, which changes nothing; the result is const
    // again.
    return const_cast<KeyboardMouseDevice*>(this)->StateOf(code);
}

bool KeyboardMouseDevice::IsDown(uint32_t code) const
{
    const KeyState* state = StateOf(code);
    return state && state->mCurrent;
}

// Events carry the stored cursor place, not that of the message at hand, so a move has to store
// its place before it raises.
void KeyboardMouseDevice::Raise(uint32_t type, uint32_t code, float extra)
{
    InputEvent event;
    event.mType = type;
    event.mDeviceId = mId;
    event.mCode = code;
    event.mExtra = extra;
    event.mX = mCursorX;
    event.mY = mCursorY;
    SendEvent(event);
}

void KeyboardMouseDevice::HandleMessage(const Input::InputWindow& window, const Message& message)
{
    switch (message.mMessage)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    {
        // Virtual keys are bytes; anything else names no key.
        if (message.mWParam >= Input::NumVirtualKeys)
            return;
        const bool down = message.mMessage == WM_KEYDOWN || message.mMessage == WM_SYSKEYDOWN;
        // The side is settled first, so left and right modifiers have separate states and the
        // generic codes never get one from here.
        KeyTransition(down, SidedVirtualKey(static_cast<uint32_t>(message.mWParam), message.mLParam));
        return;
    }
    default:
        // The range also takes in double-click messages, from which MouseMessage uses nothing but
        // the place.
        if ((message.mMessage >= WM_MOUSEMOVE && message.mMessage <= WM_MBUTTONUP) || message.mMessage == WM_MOUSEWHEEL)
            MouseMessage(window, message);
        return;
    }
}

// Takes one key message; virtualKey must lie below NumVirtualKeys, since it indexes the states
// directly.
void KeyboardMouseDevice::KeyTransition(bool down, uint32_t virtualKey)
{
    KeyState& state = mStates[virtualKey];
    // A key with no key code still counts for the mapping but raises nothing.
    const uint32_t code = Input::KeyCodeOfVirtualKey(virtualKey);
    if (!down)
    {
        // Queued even when the key is already up; Advance then finds no difference and skips over
        // it.
        state.Push(0);
        if (code)
            Raise(Input::EVENT_KEY_UP, code);
        return;
    }
    // A press is new when the key is up as of its last pending transition
    // (or, with none pending, as of the last poll). Judged by the current
    // state alone, a release and a press again between two polls would read
    // as a repeat and leave the held key up.
    const bool up = state.mCount ? state.EndsWith(0) : !state.mCurrent;
    // With the key held (current 1), a release and a new press before the next poll queue 0 and
    // then 1. The last entry is 0 when the press comes, so it counts as new and the key ends down.
    if (up)
    {
        state.Push(1);
        if (code)
            Raise(Input::EVENT_KEY_DOWN, code);
    }
    else if (code)
    {
        // The keyboard's own repeat queues nothing, so holding a key cannot fill the queue.
        Raise(Input::EVENT_KEY_REPEAT, code);
    }
}

void KeyboardMouseDevice::MouseMessage(const Input::InputWindow& window, const Message& message)
{
    int32_t x = LowWord(message.mLParam);
    int32_t y = HighWord(message.mLParam);
    int32_t left = 0, top = 0, width = 0, height = 0;
    window.GetClientArea(left, top, width, height);
    if (message.mMessage == WM_MOUSEWHEEL)
    {
        // The wheel's place is on the desktop.
        x -= left;
        y -= top;
    }
    // Compares with the place of the last message, inside the client area or not, while mCursorX
    // and mCursorY hold the last move inside it.
    const bool moved = x != mMessageX || y != mMessageY;
    if (moved)
    {
        mMessageX = x;
        mMessageY = y;
        mPollsSinceMove = 0;
    }
    switch (message.mMessage)
    {
    case WM_MOUSEMOVE:
        // Moves outside the client area, as happen while a button is held, leave the cursor at its
        // last place inside.
        if (moved && x >= 0 && x < width && y >= 0 && y < height)
        {
            mCursorX = x;
            mCursorY = y;
            Raise(Input::EVENT_MOUSE_MOVE, static_cast<uint32_t>(message.mWParam & 0xFFFF));
        }
        return;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    {
        // The window keeps the pointer while a button is held (the X server's
        // implicit grab), so the release always arrives.
        const bool down = message.mMessage == WM_LBUTTONDOWN || message.mMessage == WM_RBUTTONDOWN ||
                          message.mMessage == WM_MBUTTONDOWN;
        const uint32_t button = (message.mMessage == WM_LBUTTONDOWN || message.mMessage == WM_LBUTTONUP)   ? 1000
                                : (message.mMessage == WM_RBUTTONDOWN || message.mMessage == WM_RBUTTONUP) ? 1001
                                                                                                           : 1002;
        // The event carries the place of the last accepted move, since a click does not store its
        // own.
        Raise(down ? Input::EVENT_MOUSE_DOWN : Input::EVENT_MOUSE_UP, button);
        StateOf(button)->Push(down ? 1 : 0);
        return;
    }
    case WM_MOUSEWHEEL:
    {
        const int32_t delta = HighWord(static_cast<int64_t>(message.mWParam));
        // A step of no distance is no step up.
        if (delta == 0)
            return;
        const uint32_t input = delta < 0 ? Input::MB_WheelDown : Input::MB_WheelUp;
        // 120 is one notch, so -240 is reported as -2. Smaller steps come out as fractions.
        Raise(Input::EVENT_MOUSE_WHEEL, input, static_cast<float>(delta / 120.0));
        // The wheel has no release message, so its state is set directly instead of queued, and
        // GetFrame clears it after one poll. Several turns before a poll raise an event each but
        // count once for the mapping.
        StateOf(input)->mCurrent = 1;
        return;
    }
    default:
        return;
    }
}

// Bit numbers match the modifier bits of DigitalInput. Valid for this poll only after the states
// have advanced.
uint32_t KeyboardMouseDevice::HeldModifiers() const
{
    uint32_t bits = 0;
    for (uint32_t bit = 0; bit < Input::NumModifierKeys; ++bit)
        if (mStates[Input::ModifierVirtualKey(bit)].mCurrent)
            bits |= 1u << bit;
    return bits;
}

bool KeyboardMouseDevice::IsInputDown(const MappedInput* input, uint32_t heldModifiers) const
{
    if (!input || input->GetType() != Input::Digital || !IsDown(input->GetCode()))
        return false;
    // Without modifiers a binding counts whatever else is held; with them the held set must match
    // exactly. Key 76 with bits 4 needs left Ctrl alone: with left Shift added the set is 5 and it
    // is not down.
    return !input->HasModifiers() || input->GetModifiers() == heldModifiers;
}

bool KeyboardMouseDevice::GetFrame(bool, InputFrame& frame)
{
    ++mPollsSinceMove;
    for (KeyState& state : mStates)
        state.Advance();
    // Must stand between the advance and the copy to mPrevious, the only stretch where a release
    // shows as a difference.
    ServeCapture();

    const uint32_t held = HeldModifiers();
    bool slotDown[InputMapping::NumSlots] = {};
    float pairValue[InputMapping::NumPairs] = {};
    // All masks are gathered before anything is written to the frame, because a binding may hide
    // one at an earlier position.
    uint32_t hidden = 0;
    for (uint32_t i = 0; i < InputMapping::NumSlots; ++i)
    {
        slotDown[i] = IsInputDown(mMapping.GetInput(i), held);
        if (slotDown[i])
            hidden |= mMapping.GetMask(i);
    }
    for (uint32_t k = 0; k < InputMapping::NumPairs; ++k)
    {
        const MappedInput* negative = mMapping.GetPairMember(k, 0);
        const MappedInput* positive = mMapping.GetPairMember(k, 1);
        // A pair with one half unbound gives no value at all.
        if (!negative || !positive)
            continue;
        // Both halves held cancel to 0, and such a pair then hides nothing either.
        pairValue[k] =
            static_cast<float>(IsInputDown(positive, held)) - static_cast<float>(IsInputDown(negative, held));
        if (pairValue[k] != 0.0f)
            hidden |= mMapping.GetMask(InputMapping::NumSlots + k);
    }
    // Bit b of a mask hides every position p with p & 31 == b.
    auto isHidden = [hidden](uint32_t position) { return (hidden >> (position & 31)) & 1; };
    // Position 66 gives 66 & 31 = 2, so pair 0 shares its bit with slots 2 and 34.
    for (uint32_t i = 0; i < InputMapping::NumSlots; ++i)
        if (slotDown[i] && !isHidden(i))
            frame.SetDigital(i, true);
    for (uint32_t k = 0; k < InputMapping::NumPairs; ++k)
        if (pairValue[k] != 0.0f && !isHidden(InputMapping::NumSlots + k))
            frame.SetAnalog(k, pairValue[k]);
    // The low 15 bits are the place and the top bit says that the cursor moved lately. The y word
    // below has its top bit set in every frame.
    frame.mCursor[0] = static_cast<uint16_t>((mCursorX & 0x7FFF) | (mPollsSinceMove < kMovedPolls ? 0x8000 : 0));
    frame.mFlags[0] = static_cast<uint16_t>((mCursorY & 0x7FFF) | 0x8000);

    const KeyState* mouse = &mStates[Input::NumVirtualKeys];
    // A change of a mouse state counts as movement too. The cursor word is already written, so it
    // shows from the next frame on.
    for (uint32_t i = 0; i < kMouseStates; ++i)
        if (mouse[i].mCurrent != mouse[i].mPrevious)
            mPollsSinceMove = 0;
    for (KeyState& state : mStates)
        state.mPrevious = state.mCurrent;
    // Cleared after the copy above: the wheel was down for this frame, and the next poll sees
    // previous 1 and current 0, which is the release a capture looks for.
    StateOf(Input::MB_WheelUp)->mCurrent = 0;
    StateOf(Input::MB_WheelDown)->mCurrent = 0;
    return true;
}

// Takes the input let go in this poll, together with the modifiers still held, so that a
// combination can be pressed in full before it is chosen.
void KeyboardMouseDevice::ServeCapture()
{
    if (!IsCapturePending())
        return;
    auto released = [this](uint32_t code) {
        const KeyState* state = StateOf(code);
        return state->mPrevious && !state->mCurrent;
    };
    uint32_t input = 0;
    bool found = false;
    // Mouse inputs are searched first and win over a key released in the same poll.
    for (uint32_t code = Input::MB_First; code < Input::MB_Last && !found; ++code)
        if (released(code))
        {
            input = code;
            found = true;
        }
    bool lowerDown = false;
    // Rising order matters, as lowerDown must already cover the keys below when a modifier is
    // reached: with 65 held, releasing 162 is passed over and the capture waits for 65.
    for (uint32_t key = 0; key < Input::NumVirtualKeys && !found; ++key)
    {
        const bool modifier = key >= Input::VK_LSHIFT && key <= Input::VK_RMENU;
        // A modifier released while a lower key is held is that key's modifier.
        if (released(key) && (!modifier || !lowerDown))
        {
            input = key;
            found = true;
        }
        lowerDown = lowerDown || mStates[key].mCurrent;
    }
    if (!found)
        return;
    // Releasing 65 while left Ctrl is held gives bit 2, so the binding is key 65 with modifiers 4.
    // At most three are taken, the number DescribeInput can list.
    uint32_t bits = 0, count = 0;
    for (uint32_t bit = 0; bit < Input::NumModifierKeys && count < 3; ++bit)
    {
        const uint32_t key = Input::ModifierVirtualKey(bit);
        if (key != input && mStates[key].mCurrent)
        {
            bits |= 1u << bit;
            ++count;
        }
    }
    DeliverCapture(new DigitalInput(input, bits));
}

void KeyboardMouseDevice::DescribeInput(const MappedInput* input, InputDescription& out) const
{
    // Old contents are cleared first, so an unbound input comes out empty except for the device
    // type.
    out = InputDescription();
    out.mDeviceType = GetType();
    if (!input)
        return;
    // A loaded mapping may hold any kind: only keys and buttons describe here.
    if (VREFUSE(Input::Digital == input->GetType()))
        return;
    out.mInputType = Input::Digital;
    const uint32_t code = input->GetCode();
    // Mouse codes pass through unchanged; keys are given as key codes, the same kind their events
    // carry.
    out.mCode = code >= Input::MB_First && code < Input::MB_Last ? code : Input::KeyCodeOfVirtualKey(code);
    // Modifiers are listed from the lowest bit up, and a fourth would be left out.
    for (uint32_t bit = 0; bit < Input::NumModifierKeys && out.mNumModifiers < 3; ++bit)
        if (input->GetModifiers() & (1u << bit))
            out.mModifiers[out.mNumModifiers++] = Input::KeyCodeOfVirtualKey(Input::ModifierVirtualKey(bit));
}

// Forgets held keys and waiting transitions without raising key-up events. A key still held reads
// as up until its next down message, which then counts as a new press.
void KeyboardMouseDevice::Flush()
{
    for (KeyState& state : mStates)
        state = KeyState();
    mMessageX = mMessageY = 0;
    mCursorX = mCursorY = 0;
}

void KeyboardMouseDevice::SetCaptureCallback(void* context, CaptureFunction function)
{
    // The cursor is kept across the base call, so that starting a capture cannot send it to 0, 0
    // as a Flush would.
    const int32_t x = mCursorX, y = mCursorY;
    InputDevice::SetCaptureCallback(context, function);
    mCursorX = x;
    mCursorY = y;
}
