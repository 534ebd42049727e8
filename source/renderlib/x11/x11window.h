#pragma once

// The game window on an X server: an Xlib window that EGL draws into on the
// X11 platform, the server's screens as displays (XRandR outputs and their
// modes), the CLIPBOARD selection, pointer warps and confinement, and a
// blank cursor. Window events become the window messages of the interface.

#include "renderlib/platformwindow.h"

#include <memory>

// The back-end on the X server named by displayName (DISPLAY when null), or
// null when no server answers there.
std::unique_ptr<PlatformWindow> OpenX11Window(const char* displayName = nullptr);
