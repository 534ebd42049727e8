#pragma once

// Window messages of the keyboard and mouse as the window layer makes them,
// for handing to the input manager in tests.

#include "systemlib/messages.h"

#include <cstdint>

inline int64_t PackPoint(int32_t x, int32_t y)
{
    return static_cast<int64_t>((static_cast<uint32_t>(x) & 0xFFFFu) | (static_cast<uint32_t>(y) & 0xFFFFu) << 16);
}

// A key press or release of a virtual key with its scan code and extended flag.
inline Message KeyMessage(uint32_t virtualKey, bool down, uint32_t scanCode = 0, bool extended = false)
{
    const uint64_t lParam =
        1 | (static_cast<uint64_t>(scanCode) << 16) | (extended ? 1ull << 24 : 0) | (down ? 0 : (3ull << 30));
    return {down ? WM_KEYDOWN : WM_KEYUP, virtualKey, static_cast<int64_t>(lParam)};
}

// A move or a button message at a client point.
inline Message MouseMessage(uint32_t kind, int32_t x, int32_t y, uint32_t state = 0)
{
    return {kind, state, PackPoint(x, y)};
}

// A wheel message of a signed distance at a desktop point.
inline Message WheelMessage(int32_t delta, int32_t screenX, int32_t screenY)
{
    return {WM_MOUSEWHEEL, static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16, PackPoint(screenX, screenY)};
}
