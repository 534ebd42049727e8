/*
 * Reads game pads and other controllers through SDL. Game controllers are bound to pad slots as
 * they attach, while other joysticks are opened once in the constructor and keep their index; with
 * mForceJoystick set, game controllers are opened as joysticks too and the slots stay empty. Poll
 * has to run before the reads: it refreshes SDL's state, frees the slots of pads that went, binds
 * new ones and renews rumble. The read methods then translate SDL's values into the ranges of
 * PadState and JoystickState, and return false without touching the output when nothing is there.
 */
#include "inputlib/sdl/sdlpadbackend.h"

#include "systemlib/logger.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace
{
constexpr uint32_t kSubsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;

// SDL's y points down; the pads' points up. In 32 bits, so that a stick
// fully up (-32768) is a full 32768.
int32_t Up(int16_t y)
{
    return -static_cast<int32_t>(y);
}

// Scales 0 to 32767 down to 0 to 255, rounding down: 16384 * 255 / 32767 gives 127. The clamp
// keeps a negative reading from wrapping to a large byte in the cast.
uint8_t Trigger(int16_t value)
{
    return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 32767) * 255 / 32767);
}

// SDL's hat bits as hundredths of a degree clockwise from up.
uint32_t HatHundredths(uint8_t hat)
{
    switch (hat)
    {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    // A centred hat has no bits set and ends here, as does any combination that is not one of the
    // eight directions.
    default:
        return 0xFFFFFFFFu;
    }
}
} // namespace

SdlPadBackend::SdlPadBackend(bool forceJoystick) : mForceJoystick(forceJoystick)
{
    // Pads are read whatever window has the focus: there is no SDL window.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The hint above is set before this call so that it is in force when the joystick subsystem
    // starts. On failure no device is opened, so the queries find nothing and answer false.
    if (SDL_InitSubSystem(kSubsystems) != 0)
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "Game pads are off: SDL could not start its controllers (%s)",
                   SDL_GetError());
        return;
    }
    mStarted = true;
    // States are read directly; queued events would only pile up.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    OpenJoysticks();
    BindNewPads();
}

SdlPadBackend::~SdlPadBackend()
{
    // SDL counts its subsystem starts, so the quit below may only match a start that succeeded.
    if (!mStarted)
        return;
    for (Pad& pad : mPads)
        if (pad.mController)
        {
            // The motors are stopped while the handle is still open, and the devices are closed
            // before their subsystem quits.
            SDL_GameControllerRumble(pad.mController, 0, 0, 0);
            SDL_GameControllerClose(pad.mController);
        }
    for (SDL_Joystick* joystick : mJoysticks)
        SDL_JoystickClose(joystick);
    SDL_QuitSubSystem(kSubsystems);
    // The last user of SDL lets go of what SDL holds for the whole process
    // (its desktop-bus connection) as well.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

// Compares instance ids, because a device index is only a position in SDL's current list and
// shifts as devices come and go, while an instance id stays with one connection.
bool SdlPadBackend::IsOpen(int32_t instance) const
{
    for (const Pad& pad : mPads)
        if (pad.mController && pad.mInstance == instance)
            return true;
    for (SDL_Joystick* joystick : mJoysticks)
        if (SDL_JoystickInstanceID(joystick) == instance)
            return true;
    return false;
}

void SdlPadBackend::OpenJoysticks()
{
    // The other controllers are made once, at start.
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
    {
        if (SDL_IsGameController(i) && !mForceJoystick)
            continue;
        // A device that fails to open is skipped, so positions in mJoysticks can differ from SDL's
        // device indices.
        if (SDL_Joystick* joystick = SDL_JoystickOpen(i))
            mJoysticks.push_back(joystick);
    }
}

void SdlPadBackend::BindNewPads()
{
    if (mForceJoystick)
        return;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
    {
        // Poll calls this method each time, so pads that already hold a slot must be passed over
        // here or they would be opened twice.
        if (!SDL_IsGameController(i) || IsOpen(SDL_JoystickGetDeviceInstanceID(i)))
            continue;
        Pad* free = nullptr;
        for (Pad& pad : mPads)
            if (!pad.mController)
            {
                free = &pad;
                break;
            }
        // With every slot taken, further pads are left unopened; a later Poll binds one once a
        // slot is free.
        if (!free)
            return;
        if (SDL_GameController* controller = SDL_GameControllerOpen(i))
        {
            free->mController = controller;
            free->mInstance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
            // A new pad starts with no level to renew, so Poll sends it nothing until SetPadRumble
            // is called.
            free->mRumble = 0;
            // The log counts slots from 1, so slot 0 appears as game pad 1.
            LogMessage(LOG_INFO, LOG_GENERAL, "Game pad %d: %s", static_cast<int>(free - mPads) + 1,
                       SDL_GameControllerName(controller) ? SDL_GameControllerName(controller) : "");
        }
    }
}

void SdlPadBackend::Poll()
{
    if (!mStarted)
        return;
    // With SDL's controller events ignored, this explicit update is what brings in fresh states
    // and notices pads coming and going.
    SDL_GameControllerUpdate();
    // A pad that went frees its slot for the next one to attach.
    for (Pad& pad : mPads)
        if (pad.mController && !SDL_GameControllerGetAttached(pad.mController))
        {
            SDL_GameControllerClose(pad.mController);
            // Resetting the whole slot clears the closed handle, which marks the slot as free, and
            // drops the old instance id and rumble level with it.
            pad = Pad();
        }
    // Runs after the slots are freed, so a pad attached in place of a lost one can take its slot
    // in the same Poll.
    BindNewPads();
    const uint32_t now = SDL_GetTicks();
    // Only a level above 0 is renewed. The renew interval has to stay shorter than
    // kRumbleMilliseconds, or the motors would pause between two requests.
    for (Pad& pad : mPads)
        if (pad.mController && pad.mRumble && now - pad.mRumbleSent >= kRumbleRenewMilliseconds)
        {
            SDL_GameControllerRumble(pad.mController, pad.mRumble, pad.mRumble, kRumbleMilliseconds);
            pad.mRumbleSent = now;
        }
}

bool SdlPadBackend::IsPadConnected(uint32_t slot) const
{
    // The slot is checked first because it indexes mPads. SDL is asked as well, since the handle
    // of a lost pad stays set until Poll closes it.
    return slot < NumPadSlots && mPads[slot].mController && SDL_GameControllerGetAttached(mPads[slot].mController);
}

bool SdlPadBackend::GetPadState(uint32_t slot, Input::PadState& out) const
{
    if (!IsPadConnected(slot))
        return false;
    SDL_GameController* c = mPads[slot].mController;
    struct ButtonBit
    {
        SDL_GameControllerButton mButton;
        uint16_t mBit;
    };
    static constexpr ButtonBit kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, Input::PAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Input::PAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Input::PAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Input::PAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, Input::PAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, Input::PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, Input::PAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, Input::PAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, Input::PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, Input::PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, Input::PAD_A},
        {SDL_CONTROLLER_BUTTON_B, Input::PAD_B},
        {SDL_CONTROLLER_BUTTON_X, Input::PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, Input::PAD_Y},
    };
    // The button bits are ORed in below, so the record must start from zero and not from the
    // caller's earlier contents.
    out = Input::PadState();
    for (const ButtonBit& button : kButtons)
        if (SDL_GameControllerGetButton(c, button.mButton))
            out.mButtons |= button.mBit;
    out.mThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    out.mThumbLY = Up(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    out.mThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out.mThumbRY = Up(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    out.mLeftTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    out.mRightTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    return true;
}

bool SdlPadBackend::SetPadRumble(uint32_t slot, uint16_t low, uint16_t high)
{
    if (!IsPadConnected(slot))
        return false;
    Pad& pad = mPads[slot];
    // SDL's rumble ends by itself; the pads' lasts until changed, so Poll
    // asks again while the level holds. 0 stops it.
    pad.mRumble = std::max(low, high);
    // The renewal interval counts from this call, so a level that was just set is not sent again
    // at once.
    pad.mRumbleSent = SDL_GetTicks();
    return SDL_GameControllerRumble(pad.mController, low, high, low || high ? kRumbleMilliseconds : 0) == 0;
}

// Checks only the index, not the attachment, so a controller that was unplugged can still be
// described.
bool SdlPadBackend::GetJoystickInfo(uint32_t index, Input::JoystickInfo& out) const
{
    if (index >= mJoysticks.size())
        return false;
    SDL_Joystick* joystick = mJoysticks[index];
    out = Input::JoystickInfo();
    const char* name = SDL_JoystickName(joystick);
    out.mName = name ? name : "";
    out.mProductName = out.mName;
    // Product 0x1234 and vendor 0xABCD give 0x1234ABCD.
    out.mProductId = (static_cast<uint32_t>(SDL_JoystickGetProduct(joystick)) << 16) | SDL_JoystickGetVendor(joystick);
    // SDL reports a failed count as a negative number, which would become huge as an unsigned
    // value; it is taken as 0.
    const int axes = std::max(SDL_JoystickNumAxes(joystick), 0);
    out.mNumAxes = static_cast<uint32_t>(axes);
    out.mNumButtons = static_cast<uint32_t>(std::max(SDL_JoystickNumButtons(joystick), 0));
    // mNumAxes keeps SDL's full count, but only the first eight axes have a range here, matching
    // what JoystickState can hold.
    for (uint32_t axis = 0; axis < Input::JoystickState::NumAxes && axis < out.mNumAxes; ++axis)
    {
        // SDL's axes run -32768 to 32767; the state holds them from 0.
        out.mAxisPresent[axis] = true;
        out.mAxisMin[axis] = 0;
        out.mAxisMax[axis] = 65535;
    }
    return true;
}

bool SdlPadBackend::IsJoystickAttached(uint32_t index) const
{
    // An unplugged joystick keeps its place in mJoysticks, so the indices of the others do not
    // move.
    return index < mJoysticks.size() && SDL_JoystickGetAttached(mJoysticks[index]);
}

bool SdlPadBackend::GetJoystickState(uint32_t index, Input::JoystickState& out) const
{
    if (!IsJoystickAttached(index))
        return false;
    SDL_Joystick* joystick = mJoysticks[index];
    // Starts from the rest state, so axes, hats and buttons the controller lacks read 0, centred
    // and up.
    out = Input::JoystickState();
    const int axes = std::min<int>(SDL_JoystickNumAxes(joystick), Input::JoystickState::NumAxes);
    // The offset matches the range given by GetJoystickInfo: -32768 becomes 0, 0 becomes 32768 and
    // 32767 becomes 65535. A negative count from SDL skips the loop.
    for (int axis = 0; axis < axes; ++axis)
        out.mAxes[axis] = static_cast<int32_t>(SDL_JoystickGetAxis(joystick, axis)) + 32768;
    const int hats = std::min<int>(SDL_JoystickNumHats(joystick), Input::JoystickState::NumHats);
    for (int hat = 0; hat < hats; ++hat)
        out.mHats[hat] = HatHundredths(SDL_JoystickGetHat(joystick, hat));
    const int buttons = std::min<int>(SDL_JoystickNumButtons(joystick), Input::JoystickState::NumButtons);
    for (int button = 0; button < buttons; ++button)
        out.mButtons[button] = SDL_JoystickGetButton(joystick, button) ? 128 : 0;
    return true;
}
