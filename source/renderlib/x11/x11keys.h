#pragma once

// X11 key and button events as the game's window messages: keysyms to
// Win32 virtual keys with their PC scan codes and extended flags, the X
// pointer buttons to mouse messages.

#include "systemlib/messages.h"

#include <cstdint>

struct WindowsKey
{
    uint32_t mVirtualKey = 0;
    uint32_t mScanCode = 0;
    bool mExtended = false;
};

// False for a keysym that names no key the game knows.
bool TranslateKeysym(unsigned long keysym, WindowsKey& out);

// The key message of a press or release; `alt` is whether an Alt key was
// held before it (the system kinds of messages then).
Message MakeKeyMessage(const WindowsKey& key, bool down, bool alt);

// The MK_ word of a pointer and modifier state of X (Button1Mask...).
uint32_t MouseKeyState(unsigned int state);
