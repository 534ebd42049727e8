#pragma once

// The game window with its EGL display, surface and GL ES 2.0 context. The
// window manager keeps one record and creates, presents and destroys it
// through these functions; the EGL work is in egl/.

#include <cstdint>
#include <vector>

class PlatformWindow;
class WindowManager;

// Configuration flags of CreateGLWindow.
enum GLWindowFlags : uint32_t
{
    GLWINDOW_ALPHA = 1,
    GLWINDOW_DEPTH = 2,
    GLWINDOW_STENCIL = 4,
    GLWINDOW_MULTISAMPLE = 8,
    GLWINDOW_POST_SUB_BUFFER = 16,
};

struct GLWindow
{
    WindowManager* mOwner = nullptr;
    // The client size in pixels; the window manager updates it on resize.
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // The native window (not owned: the window manager's back-end).
    PlatformWindow* mWindow = nullptr;
    // EGL handles, null when absent.
    void* mDisplay = nullptr;
    void* mContext = nullptr;
    void* mSurface = nullptr;
    void* mConfig = nullptr;
    // The surface is an off-screen buffer of the client size (no native window).
    bool mOffscreen = false;
};

// The EGL config request for the flags: 5/6/5 colour at least, alpha, depth
// and stencil of 8 when their flags are set (else any), multisampling with
// flag 8, renderable by GL ES 2 and usable for the kind of surface that is
// made (a window, or an off-screen buffer). EGL_NONE-terminated.
std::vector<int32_t> BuildConfigAttributes(uint32_t flags, bool offscreen);
// The window surface's attributes: the post-sub-buffer attribute only with
// flag 16 and only when the display's extensions name EGL_NV_post_sub_buffer,
// since displays without it refuse the surface. EGL_NONE-terminated.
std::vector<int32_t> BuildWindowSurfaceAttributes(uint32_t flags, const char* displayExtensions);

// Creates the record's window (record.mWindow must be set) with the title and
// client size, then its EGL display, surface and context, made current, and
// loads the GL entry points. False, with everything undone and the failing
// step logged, when any step fails.
bool CreateGLWindow(GLWindow& record, const char* title, uint32_t width, uint32_t height, uint32_t flags);
// The EGL half of CreateGLWindow for a window that exists.
bool InitializeEGL(GLWindow& record, uint32_t flags);
// Releases the context, surface and display, then destroys the window.
void DestroyGLWindow(GLWindow& record);
// Presents the back buffer.
bool SwapGLWindow(const GLWindow& record);
// An off-screen surface is made again at the new client size, keeping the
// context; a window's surface follows the window by itself.
bool ResizeGLSurface(GLWindow& record, uint32_t width, uint32_t height);
