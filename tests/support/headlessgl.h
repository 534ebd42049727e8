#pragma once

// A GL ES 2 context with no window: Mesa's surfaceless EGL platform, an RGBA
// 8/8/8/8 pbuffer with depth and stencil, software rendering and no shader
// cache, so runs are the same everywhere. The pbuffer is framebuffer 0, so
// what the renderer draws there is read back with glReadPixels. One context
// per process, made current on the thread that first asks for it; the
// renderer's GL table is loaded from it.

#include "renderlib/OpenGL/glapi.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

class HeadlessGL
{
public:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    // The shared context, created on first use; null when it cannot be had.
    static HeadlessGL* Get()
    {
        static HeadlessGL* instance = [] {
            auto* gl = new HeadlessGL();
            if (gl->mContext == EGL_NO_CONTEXT)
            {
                delete gl;
                return static_cast<HeadlessGL*>(nullptr);
            }
            return gl;
        }();
        return instance;
    }

    // The RGBA bytes of one pixel of the bound framebuffer, (0, 0) at the bottom left.
    static uint32_t ReadPixel(int x, int y)
    {
        uint8_t p[4] = {};
        gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    const char* GetVersion() const { return mVersion; }

private:
    HeadlessGL()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
        {
            Fail("no eglGetPlatformDisplayEXT");
            return;
        }
        mDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (mDisplay == EGL_NO_DISPLAY || !eglInitialize(mDisplay, &major, &minor))
        {
            Fail("eglInitialize");
            return;
        }
        // Exact 8-bit channels: left to itself EGL sorts deeper colour first.
        const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     24,
                                     EGL_STENCIL_SIZE,
                                     8,
                                     EGL_NONE};
        EGLConfig configs[64];
        EGLint count = 0;
        if (!eglChooseConfig(mDisplay, attributes, configs, 64, &count) || count < 1)
        {
            Fail("eglChooseConfig");
            return;
        }
        EGLConfig config = nullptr;
        for (EGLint i = 0; i < count && !config; ++i)
        {
            EGLint r, g, b, a;
            eglGetConfigAttrib(mDisplay, configs[i], EGL_RED_SIZE, &r);
            eglGetConfigAttrib(mDisplay, configs[i], EGL_GREEN_SIZE, &g);
            eglGetConfigAttrib(mDisplay, configs[i], EGL_BLUE_SIZE, &b);
            eglGetConfigAttrib(mDisplay, configs[i], EGL_ALPHA_SIZE, &a);
            if (r == 8 && g == 8 && b == 8 && a == 8)
                config = configs[i];
        }
        if (!config)
        {
            Fail("no RGBA8888 config");
            return;
        }
        const EGLint surface[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
        mSurface = eglCreatePbufferSurface(mDisplay, config, surface);
        if (mSurface == EGL_NO_SURFACE || !eglBindAPI(EGL_OPENGL_ES_API))
        {
            Fail("eglCreatePbufferSurface");
            return;
        }
        const EGLint context[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        mContext = eglCreateContext(mDisplay, config, EGL_NO_CONTEXT, context);
        if (mContext == EGL_NO_CONTEXT)
        {
            Fail("eglCreateContext");
            return;
        }
        if (!eglMakeCurrent(mDisplay, mSurface, mSurface, mContext) ||
            !LoadGLApi(reinterpret_cast<GLProcLoader>(&eglGetProcAddress)))
        {
            eglDestroyContext(mDisplay, mContext);
            mContext = EGL_NO_CONTEXT;
            Fail("eglMakeCurrent");
            return;
        }
        const GLubyte* version = gl.GetString(GL_VERSION);
        snprintf(mVersion, sizeof(mVersion), "%s", version ? reinterpret_cast<const char*>(version) : "");
    }
    void Fail(const char* step) { fprintf(stderr, "headless GL: %s failed (0x%x)\n", step, eglGetError()); }

    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLSurface mSurface = EGL_NO_SURFACE;
    EGLContext mContext = EGL_NO_CONTEXT;
    char mVersion[128] = {};
};
