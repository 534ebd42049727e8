// EGL on the native window of the platform back-end: an X11 window, or no
// window at all, in which case the surface is a pbuffer of the client size
// on the surfaceless platform.

#include "renderlib/glwindow.h"

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/platformwindow.h"

#include "systemlib/logger.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#ifndef EGL_POST_SUB_BUFFER_SUPPORTED_NV
#define EGL_POST_SUB_BUFFER_SUPPORTED_NV 0x30BE
#endif

namespace
{
// Returns false so that a caller can log and fail in one statement. eglGetError reports on the
// latest EGL call, so InitializeEGL calls this before its clean-up, whose own EGL calls would
// replace the code.
bool Failed(const char* step)
{
    LogMessage(LOG_ERROR, LOG_RENDER, "EGL: %s failed (0x%x)", step, static_cast<unsigned>(eglGetError()));
    return false;
}

// Matches whole names in a space-separated list. Looking for EGL_KHR_image in "EGL_KHR_image_base
// EGL_KHR_image" passes over the first hit, which is followed by an underscore, and accepts the
// second. A null list holds nothing.
bool HasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t length = strlen(name);
    for (const char* p = list; (p = strstr(p, name)) != nullptr; p += length)
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    return false;
}

EGLint ConfigValue(EGLDisplay display, EGLConfig config, EGLint attribute)
{
    // EGL leaves the value alone when the query fails, so the answer is then 0.
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

// EGL sorts deeper colour first, so the first config of a 5/6/5 request is
// often 10/10/10. Prefer the config that shares the window's visual (a
// window surface on any other fails), then exact 8-bit channels.
EGLConfig PickConfig(EGLDisplay display, const EGLConfig* configs, EGLint count, uint32_t visualId, uint32_t flags)
{
    EGLConfig best = nullptr;
    // Below the lowest score, so the first config is taken even when it scores 0 and the result is
    // null only for an empty list.
    int bestScore = -1;
    for (EGLint i = 0; i < count; ++i)
    {
        // The weights 4, 2 and 1 rank the wishes: a matching visual beats the other two together.
        // A 10/10/10 config with 2 alpha bits on the window's visual scores 4, an 8/8/8/8 one on
        // another visual only 3.
        int score = 0;
        if (visualId != 0 && static_cast<uint32_t>(ConfigValue(display, configs[i], EGL_NATIVE_VISUAL_ID)) == visualId)
            score += 4;
        if (ConfigValue(display, configs[i], EGL_RED_SIZE) == 8 &&
            ConfigValue(display, configs[i], EGL_GREEN_SIZE) == 8 &&
            ConfigValue(display, configs[i], EGL_BLUE_SIZE) == 8)
            score += 2;
        const EGLint alpha = ConfigValue(display, configs[i], EGL_ALPHA_SIZE);
        // With the alpha flag only 8 bits earn the point; without it, none or 8 do, so the 2-bit
        // alpha of a 10/10/10/2 config does not.
        if ((flags & GLWINDOW_ALPHA) ? alpha == 8 : alpha == 0 || alpha == 8)
            score += 1;
        // Strictly greater, so on a tie the config EGL sorted earlier stays.
        if (score > bestScore)
        {
            best = configs[i];
            bestScore = score;
        }
    }
    return best;
}

// Works on a half-built record, as handles that are still null are skipped. InitializeEGL can
// therefore call it from its later failure paths, and DestroyGLWindow for a complete window.
void ReleaseEGL(GLWindow& record)
{
    EGLDisplay display = record.mDisplay;
    if (display != EGL_NO_DISPLAY)
    {
        // Unbound first, because EGL puts off destroying a context or surface while it is current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (record.mContext)
            eglDestroyContext(display, record.mContext);
        if (record.mSurface)
            eglDestroySurface(display, record.mSurface);
        eglTerminate(display);
    }
    eglReleaseThread();
    // Cleared so that a second release finds no display and touches no dead handle.
    record.mDisplay = record.mContext = record.mSurface = record.mConfig = nullptr;
}

// Mesa's drivers keep allocations in their own globals that eglTerminate
// does not free; unloading a driver at terminate would lose them for good at
// every terminate and make them leaks. A driver once loaded stays loaded.
void KeepDriversLoaded()
{
    // The names are copied out during the walk and the drivers reopened after it. RTLD_NOLOAD
    // makes dlopen act only on a library that is already loaded, and RTLD_NODELETE marks that one
    // to stay.
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            // The suffix has 7 characters; the length test also keeps size() - 7 from wrapping on
            // shorter names.
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0)
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &drivers);
    // Outside the iteration, which holds the loader's lock.
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

EGLSurface MakePbuffer(EGLDisplay display, EGLConfig config, uint32_t width, uint32_t height)
{
    // A side of 0 becomes 1, so a 0 x 480 client gets a 1 x 480 buffer.
    const EGLint attributes[] = {EGL_WIDTH, static_cast<EGLint>(width ? width : 1), EGL_HEIGHT,
                                 static_cast<EGLint>(height ? height : 1), EGL_NONE};
    return eglCreatePbufferSurface(display, config, attributes);
}
} // namespace

std::vector<int32_t> BuildConfigAttributes(uint32_t flags, bool offscreen)
{
    // EGL treats the size entries as minimums, so deeper configs come back too and PickConfig has
    // to choose. Flags 6, for example, ask for 8 bits each of depth and stencil and leave alpha
    // open.
    return {EGL_SURFACE_TYPE,
            offscreen ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT,
            EGL_RENDERABLE_TYPE,
            EGL_OPENGL_ES2_BIT,
            EGL_RED_SIZE,
            5,
            EGL_GREEN_SIZE,
            6,
            EGL_BLUE_SIZE,
            5,
            EGL_ALPHA_SIZE,
            (flags & GLWINDOW_ALPHA) ? 8 : EGL_DONT_CARE,
            EGL_DEPTH_SIZE,
            (flags & GLWINDOW_DEPTH) ? 8 : EGL_DONT_CARE,
            EGL_STENCIL_SIZE,
            (flags & GLWINDOW_STENCIL) ? 8 : EGL_DONT_CARE,
            EGL_SAMPLE_BUFFERS,
            (flags & GLWINDOW_MULTISAMPLE) ? 1 : 0,
            EGL_NONE};
}

std::vector<int32_t> BuildWindowSurfaceAttributes(uint32_t flags, const char* displayExtensions)
{
    std::vector<int32_t> attributes;
    if (HasExtension(displayExtensions, "EGL_NV_post_sub_buffer"))
    {
        attributes.push_back(EGL_POST_SUB_BUFFER_SUPPORTED_NV);
        // Where the extension exists the attribute is stated either way, as EGL_FALSE without the
        // flag.
        attributes.push_back((flags & GLWINDOW_POST_SUB_BUFFER) ? EGL_TRUE : EGL_FALSE);
    }
    attributes.push_back(EGL_NONE);
    return attributes;
}

bool CreateGLWindow(GLWindow& record, const char* title, uint32_t width, uint32_t height, uint32_t flags)
{
    // Stored before the EGL half runs, because InitializeEGL sizes the off-screen buffer from
    // them.
    record.mWidth = static_cast<int32_t>(width);
    record.mHeight = static_cast<int32_t>(height);
    if (!record.mWindow || !record.mWindow->Create(title, width, height))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "The game window could not be created");
        return false;
    }
    if (!InitializeEGL(record, flags))
    {
        // Nothing of a failed attempt stays: a retry starts from scratch.
        record.mWindow->Destroy();
        return false;
    }
    return true;
}

// Runs display, config, surface, context and entry points in that order, each needing the one
// before. Each handle goes into the record as soon as it exists, so that ReleaseEGL finds it if a
// later step fails.
bool InitializeEGL(GLWindow& record, uint32_t flags)
{
    const NativeSurface native = record.mWindow->GetNativeSurface();
    // A missing native window is what selects the pbuffer path, here and later in ResizeGLSurface.
    record.mOffscreen = native.mWindow == nullptr;

    EGLDisplay display = eglGetPlatformDisplay(native.mPlatform, native.mDisplay, nullptr);
    if (display == EGL_NO_DISPLAY)
        return Failed("eglGetPlatformDisplay");
    record.mDisplay = display;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
    {
        // The display never came up, so there is nothing to destroy or terminate and the record is
        // cleared by hand instead of through ReleaseEGL.
        Failed("eglInitialize");
        record.mDisplay = nullptr;
        eglReleaseThread();
        return false;
    }
    // Placed after eglInitialize, when the driver is loaded, and ahead of the failure paths that
    // reach eglTerminate.
    KeepDriversLoaded();
    // The bound API is state of the calling thread, and eglCreateContext makes its context for it.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
    {
        Failed("eglBindAPI");
        ReleaseEGL(record);
        return false;
    }

    // Only for the error message below, to tell a display without configs from one where none
    // fits.
    EGLint available = 0;
    eglGetConfigs(display, nullptr, 0, &available);
    const std::vector<int32_t> request = BuildConfigAttributes(flags, record.mOffscreen);
    EGLConfig configs[64];
    EGLint count = 0;
    // eglChooseConfig can succeed and still match nothing, so the count is tested as well. At most
    // 64 matches are considered.
    if (!eglChooseConfig(display, request.data(), configs, 64, &count) || count < 1)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "EGL: no config for a GL ES 2 %s among %d (0x%x)",
                   record.mOffscreen ? "pbuffer" : "window", available, static_cast<unsigned>(eglGetError()));
        ReleaseEGL(record);
        return false;
    }
    EGLConfig config = PickConfig(display, configs, count, native.mVisualId, flags);
    record.mConfig = config;

    EGLSurface surface;
    if (record.mOffscreen)
        surface =
            MakePbuffer(display, config, static_cast<uint32_t>(record.mWidth), static_cast<uint32_t>(record.mHeight));
    else
    {
        const std::vector<int32_t> surfaceAttributes =
            BuildWindowSurfaceAttributes(flags, eglQueryString(display, EGL_EXTENSIONS));
        // The platform call takes pointer-sized EGLAttrib values, so the 32-bit list is widened
        // element by element; a cast of the pointer would misread it.
        std::vector<EGLAttrib> attributes(surfaceAttributes.begin(), surfaceAttributes.end());
        surface = eglCreatePlatformWindowSurface(display, config, native.mWindow, attributes.data());
    }
    if (surface == EGL_NO_SURFACE)
    {
        Failed(record.mOffscreen ? "eglCreatePbufferSurface" : "eglCreatePlatformWindowSurface");
        ReleaseEGL(record);
        return false;
    }
    record.mSurface = surface;

    // Without this entry EGL would default to a version 1 context.
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
    {
        Failed("eglCreateContext");
        ReleaseEGL(record);
        return false;
    }
    record.mContext = context;
    if (!eglMakeCurrent(display, surface, surface, context))
    {
        Failed("eglMakeCurrent");
        ReleaseEGL(record);
        return false;
    }
    if (!LoadGLApi(reinterpret_cast<GLProcLoader>(&eglGetProcAddress)))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "EGL: the GL ES 2.0 entry points could not be loaded");
        ReleaseEGL(record);
        return false;
    }
    LogMessage(LOG_INFO, LOG_RENDER, "EGL %d.%d (%s), config R%dG%dB%dA%d D%d S%d, %s %dx%d", major, minor,
               eglQueryString(display, EGL_VENDOR), ConfigValue(display, config, EGL_RED_SIZE),
               ConfigValue(display, config, EGL_GREEN_SIZE), ConfigValue(display, config, EGL_BLUE_SIZE),
               ConfigValue(display, config, EGL_ALPHA_SIZE), ConfigValue(display, config, EGL_DEPTH_SIZE),
               ConfigValue(display, config, EGL_STENCIL_SIZE), record.mOffscreen ? "pbuffer" : "window", record.mWidth,
               record.mHeight);
    return true;
}

void DestroyGLWindow(GLWindow& record)
{
    // Without a display no entry points were loaded. They are dropped while the context still
    // exists, and the native window goes last because the EGL surface is built on it.
    if (record.mDisplay)
        UnloadGLApi();
    ReleaseEGL(record);
    if (record.mWindow)
        record.mWindow->Destroy();
}

bool SwapGLWindow(const GLWindow& record)
{
    // False, without calling EGL, when there is no display or surface.
    return record.mDisplay && record.mSurface && eglSwapBuffers(record.mDisplay, record.mSurface);
}

bool ResizeGLSurface(GLWindow& record, uint32_t width, uint32_t height)
{
    // A window's surface, or a record without EGL, needs no work here, which counts as success.
    if (!record.mOffscreen || !record.mDisplay || !record.mContext)
        return true;
    // Asks the surface itself, because the record's size may already hold the new client size.
    EGLint currentWidth = 0, currentHeight = 0;
    eglQuerySurface(record.mDisplay, record.mSurface, EGL_WIDTH, &currentWidth);
    eglQuerySurface(record.mDisplay, record.mSurface, EGL_HEIGHT, &currentHeight);
    if (currentWidth == static_cast<EGLint>(width) && currentHeight == static_cast<EGLint>(height))
        return true;
    // The replacement is made while the old surface is still in use, so a failure here leaves the
    // record able to draw.
    EGLSurface surface = MakePbuffer(record.mDisplay, record.mConfig, width, height);
    if (surface == EGL_NO_SURFACE)
        return Failed("eglCreatePbufferSurface");
    if (!eglMakeCurrent(record.mDisplay, surface, surface, record.mContext))
    {
        // The new surface is dropped and the old one bound again, leaving the record unchanged.
        eglDestroySurface(record.mDisplay, surface);
        eglMakeCurrent(record.mDisplay, record.mSurface, record.mSurface, record.mContext);
        return Failed("eglMakeCurrent");
    }
    // Only now is the old surface no longer current and free to go.
    eglDestroySurface(record.mDisplay, record.mSurface);
    record.mSurface = surface;
    return true;
}
