#pragma once

#include <cstdint>

// The message records of the window and platform: numbers and payloads as the
// game expects them (the Win32 message numbers), whatever produced them.
enum : uint32_t
{
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    // lParam: the client area's screen x in the low 16 bits, y in the next 16 (both signed).
    WM_MOVE = 0x0003,
    // wParam: one of the SIZE_ kinds; lParam: client width in the low 16 bits, height in the next 16.
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    // wParam: the virtual-key code; lParam: the repeat count in bits 0-15,
    // the scan code in bits 16-23, the extended-key flag in bit 24. The
    // system kinds are the same while Alt is held (and for F10).
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    // wParam holds a Unicode code point, not a code-page byte.
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    // Mouse: wParam holds the MK_ button and key state; lParam the client x
    // in the low 16 bits and y in the next 16 (both signed).
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    // wParam: the MK_ state in the low 16 bits, the signed distance in the
    // next 16 (120 a notch, away from the user positive); lParam: the
    // pointer's place on the desktop, packed as for the other mouse messages.
    WM_MOUSEWHEEL = 0x020A,
};

// The MK_ state of mouse messages.
enum : uint32_t
{
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
};

// The kinds of WM_SIZE.
enum : uint32_t
{
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
};

struct Message
{
    uint32_t mMessage = WM_NULL;
    uint64_t mWParam = 0;
    int64_t mLParam = 0;
};

// Queues a message for the main thread (any thread may post).
void PostAppMessage(const Message& message);
// Takes the next queued message; false when none is waiting. A quit request
// from a signal (SIGINT, SIGTERM) is delivered as the quit message.
bool PeekAppMessage(Message& out);

// Installs SIGINT and SIGTERM handlers that request the quit message, and
// ignores SIGPIPE: a closed standard output or socket is a failed write, never
// the end of the process.
void InstallQuitSignalHandlers();
// A function the quit signal handlers call after requesting the quit message,
// so that work which would never reach the next message drain (a script that
// loops forever) can be stopped. It runs inside a signal handler: it must be
// async-signal-safe. Null removes it.
void SetQuitSignalListener(void (*listener)());
// True from a quit signal until the quit message it requested has been taken.
bool IsQuitSignalPending();
