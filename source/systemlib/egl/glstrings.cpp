// GL's adapter strings from a context that needs no window: EGL's
// surfaceless platform, a context of no config made current with no
// surface, asked and torn down again. glGetString is found through EGL, so
// nothing but EGL is linked.

#include "systemlib/hardwaresurvey.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
using GetString = const GLubyte* (*)(GLenum name);

std::string Text(GetString getString, GLenum name)
{
    const GLubyte* text = getString(name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

bool Query(std::string& renderer, std::string& version)
{
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!extensions || !getPlatformDisplay ||
        std::string(extensions).find("EGL_MESA_platform_surfaceless") == std::string::npos)
        return false;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return false;
    bool ok = false;
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglBindAPI(EGL_OPENGL_ES_API)
                             ? eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes)
                             : EGL_NO_CONTEXT;
    if (context != EGL_NO_CONTEXT)
    {
        if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        {
            if (auto getString = reinterpret_cast<GetString>(eglGetProcAddress("glGetString")))
            {
                renderer = Text(getString, GL_RENDERER);
                version = Text(getString, GL_VERSION);
                ok = !renderer.empty();
            }
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display, context);
    }
    eglTerminate(display);
    eglReleaseThread();
    return ok;
}
} // namespace

bool QueryGlStrings(std::string& renderer, std::string& version)
{
    renderer.clear();
    version.clear();
#if defined(__SANITIZE_ADDRESS__)
    // The GL driver keeps a few blocks for the life of the process; they
    // are its own, not leaks of the engine.
    __lsan_disable();
#endif
    const bool ok = Query(renderer, version);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    if (!ok)
    {
        renderer.clear();
        version.clear();
    }
    return ok;
}
