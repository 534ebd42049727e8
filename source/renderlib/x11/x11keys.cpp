/*
 * Maps X keysyms to Win32 virtual keys with PC scan codes and packs the result into key messages.
 * TranslateKeysym computes letters, digits and F1 to F10 from their consecutive keysyms and
 * searches kRows for the rest; MakeKeyMessage builds the message from the key it filled in.
 * MouseKeyState stands apart and turns X's button and modifier bits into the MK_ word. Nothing
 * here keeps state or talks to the X server.
 */
#include "renderlib/x11/x11keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <iterator>

namespace
{
// One key's translation. mExtended separates keys that share a scan code: Return and the keypad's
// Enter are both virtual key 13 with 0x1C, and only the keypad's is extended.
struct KeyRow
{
    unsigned long mKeysym;
    uint32_t mVirtualKey;
    uint32_t mScanCode;
    bool mExtended;
};

// Keys outside the letter and digit runs. The keypad's keysyms follow Num
// Lock (the caller looks them up with the modifiers applied): its digits
// with Num Lock on, its cursor keys (not extended, unlike the dedicated
// ones) with it off.
constexpr KeyRow kRows[] = {
    {XK_BackSpace, 8, 0x0E, false},
    {XK_Tab, 9, 0x0F, false},
    {XK_ISO_Left_Tab, 9, 0x0F, false},
    {XK_Clear, 12, 0x4C, false},
    {XK_Return, 13, 0x1C, false},
    {XK_Pause, 19, 0x45, false},
    {XK_Escape, 27, 0x01, false},
    {XK_space, 32, 0x39, false},
    {XK_Shift_L, 16, 0x2A, false},
    {XK_Shift_R, 16, 0x36, false},
    {XK_Control_L, 17, 0x1D, false},
    {XK_Control_R, 17, 0x1D, true},
    {XK_Alt_L, 18, 0x38, false},
    {XK_Meta_L, 18, 0x38, false},
    {XK_Alt_R, 18, 0x38, true},
    {XK_Meta_R, 18, 0x38, true},
    {XK_ISO_Level3_Shift, 18, 0x38, true},
    {XK_Caps_Lock, 20, 0x3A, false},
    {XK_Num_Lock, 144, 0x45, true},
    {XK_Scroll_Lock, 145, 0x46, false},
    {XK_Prior, 33, 0x49, true},
    {XK_Next, 34, 0x51, true},
    {XK_End, 35, 0x4F, true},
    {XK_Home, 36, 0x47, true},
    {XK_Left, 37, 0x4B, true},
    {XK_Up, 38, 0x48, true},
    {XK_Right, 39, 0x4D, true},
    {XK_Down, 40, 0x50, true},
    {XK_Print, 44, 0x37, true},
    {XK_Insert, 45, 0x52, true},
    {XK_Delete, 46, 0x53, true},
    {XK_Super_L, 91, 0x5B, true},
    {XK_Super_R, 92, 0x5C, true},
    {XK_Menu, 93, 0x5D, true},
    {XK_KP_0, 96, 0x52, false},
    {XK_KP_1, 97, 0x4F, false},
    {XK_KP_2, 98, 0x50, false},
    {XK_KP_3, 99, 0x51, false},
    {XK_KP_4, 100, 0x4B, false},
    {XK_KP_5, 101, 0x4C, false},
    {XK_KP_6, 102, 0x4D, false},
    {XK_KP_7, 103, 0x47, false},
    {XK_KP_8, 104, 0x48, false},
    {XK_KP_9, 105, 0x49, false},
    {XK_KP_Multiply, 106, 0x37, false},
    {XK_KP_Add, 107, 0x4E, false},
    {XK_KP_Separator, 108, 0x53, false},
    {XK_KP_Subtract, 109, 0x4A, false},
    {XK_KP_Decimal, 110, 0x53, false},
    {XK_KP_Divide, 111, 0x35, true},
    {XK_KP_Enter, 13, 0x1C, true},
    {XK_KP_Insert, 45, 0x52, false},
    {XK_KP_End, 35, 0x4F, false},
    {XK_KP_Down, 40, 0x50, false},
    {XK_KP_Next, 34, 0x51, false},
    {XK_KP_Left, 37, 0x4B, false},
    {XK_KP_Begin, 12, 0x4C, false},
    {XK_KP_Right, 39, 0x4D, false},
    {XK_KP_Home, 36, 0x47, false},
    {XK_KP_Up, 38, 0x48, false},
    {XK_KP_Prior, 33, 0x49, false},
    {XK_KP_Delete, 46, 0x53, false},
    {XK_F11, 122, 0x57, false},
    {XK_F12, 123, 0x58, false},
    {XK_F13, 124, 0x64, false},
    {XK_F14, 125, 0x65, false},
    {XK_F15, 126, 0x66, false},
    {XK_semicolon, 186, 0x27, false},
    {XK_equal, 187, 0x0D, false},
    {XK_comma, 188, 0x33, false},
    {XK_minus, 189, 0x0C, false},
    {XK_period, 190, 0x34, false},
    {XK_slash, 191, 0x35, false},
    {XK_grave, 192, 0x29, false},
    {XK_bracketleft, 219, 0x1A, false},
    {XK_backslash, 220, 0x2B, false},
    {XK_bracketright, 221, 0x1B, false},
    {XK_apostrophe, 222, 0x28, false},
};

// The scan codes of A to Z and of 1 to 9, 0 on a PC keyboard.
constexpr uint8_t kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
} // namespace

// Resets out first, so a false return leaves an empty key. Shifted symbols have no row, so the
// caller passes the unmodified keysym: exclam fails where 1 succeeds.
bool TranslateKeysym(unsigned long keysym, WindowsKey& out)
{
    out = WindowsKey();
    // Lower case folds onto upper case, since a letter has one virtual key: q becomes Q, index 16,
    // giving virtual key 81 and scan code 0x10.
    if (keysym >= XK_a && keysym <= XK_z)
        keysym -= XK_a - XK_A;
    if (keysym >= XK_A && keysym <= XK_Z)
    {
        out.mVirtualKey = static_cast<uint32_t>('A' + (keysym - XK_A));
        out.mScanCode = kLetterScans[keysym - XK_A];
        return true;
    }
    if (keysym >= XK_0 && keysym <= XK_9)
    {
        out.mVirtualKey = static_cast<uint32_t>('0' + (keysym - XK_0));
        // The digit row runs from 1 to 9 and then 0, so 0 cannot follow the formula: 5 gives 0x06,
        // 0 gives 0x0B.
        out.mScanCode = keysym == XK_0 ? 0x0B : static_cast<uint32_t>(0x02 + (keysym - XK_1));
        return true;
    }
    // The run stops at F10 (virtual key 121, scan code 0x44) because F11's scan code jumps to
    // 0x57; F11 to F15 are rows of the table.
    if (keysym >= XK_F1 && keysym <= XK_F10)
    {
        out.mVirtualKey = static_cast<uint32_t>(112 + (keysym - XK_F1));
        out.mScanCode = static_cast<uint32_t>(0x3B + (keysym - XK_F1));
        return true;
    }
    for (const KeyRow& row : kRows)
    {
        if (row.mKeysym != keysym)
            continue;
        out.mVirtualKey = row.mVirtualKey;
        out.mScanCode = row.mScanCode;
        out.mExtended = row.mExtended;
        return true;
    }
    return false;
}

// Packs lParam as Win32 does: repeat count 1 in the low word, the scan code from bit 16, the
// extended flag in bit 24, Alt in bit 29. Releasing the right Ctrl without Alt gives 0xC11D0001.
Message MakeKeyMessage(const WindowsKey& key, bool down, bool alt)
{
    constexpr uint32_t VK_MENU = 18, VK_F10 = 121;
    // Alt and F10 make system messages even when no Alt was held before them.
    const bool system = alt || key.mVirtualKey == VK_MENU || key.mVirtualKey == VK_F10;
    Message message;
    message.mMessage = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    message.mWParam = key.mVirtualKey;
    uint64_t lParam = 1 | (static_cast<uint64_t>(key.mScanCode & 0xFF) << 16) | (key.mExtended ? 1ull << 24 : 0);
    // A release: the key was down before and is changing.
    if (!down)
        lParam |= (1ull << 30) | (1ull << 31);
    if (alt)
        lParam |= 1ull << 29;
    message.mLParam = static_cast<int64_t>(lParam);
    return message;
}

// Bits combine freely: Button1Mask with ShiftMask gives MK_LBUTTON | MK_SHIFT. Other bits, such as
// Caps Lock or the wheel buttons, are ignored.
uint32_t MouseKeyState(unsigned int state)
{
    // X's second button is the middle one.
    uint32_t word = 0;
    if (state & Button1Mask)
        word |= MK_LBUTTON;
    if (state & Button2Mask)
        word |= MK_MBUTTON;
    if (state & Button3Mask)
        word |= MK_RBUTTON;
    if (state & ShiftMask)
        word |= MK_SHIFT;
    if (state & ControlMask)
        word |= MK_CONTROL;
    return word;
}
