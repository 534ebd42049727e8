#pragma once

// The key codes of events and scripts, from Win32 virtual-key codes (the
// currency of mappings and window messages).

#include <cstdint>

namespace Input
{
enum : uint32_t
{
    NumVirtualKeys = 255,
    // The last key code: 400 to 402 are either Alt, Ctrl and Shift.
    MaxKeyCode = 402,
    KEY_ALT = 400,
    KEY_CTRL = 401,
    KEY_SHIFT = 402,
};

// Sided modifier virtual keys, in the order of the mapping's modifier bits.
enum : uint32_t
{
    VK_LSHIFT = 160,
    VK_RSHIFT = 161,
    VK_LCONTROL = 162,
    VK_RCONTROL = 163,
    VK_LMENU = 164,
    VK_RMENU = 165,
    NumModifierKeys = 6,
};

// The key code of a virtual key; 0 for a key that has none (and for
// anything outside 0 to 254).
uint32_t KeyCodeOfVirtualKey(uint32_t virtualKey);
// The virtual key of modifier bit 0 to 5.
uint32_t ModifierVirtualKey(uint32_t bit);
} // namespace Input
