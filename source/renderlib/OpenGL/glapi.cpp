/*
 * Keeps the one GL table and replaces it only as a whole: loading gathers the pointers in a local
 * copy first, so a load leaves either the complete set or an empty one.
 */
#include "renderlib/OpenGL/glapi.h"

#include "systemlib/logger.h"

GLApi gl;

const GLFunctionInfo kGLFunctions[] = {
#define WL_GL_INFO(name, type, kinds) {"gl" #name, kinds},
    WL_GL_FUNCTIONS(WL_GL_INFO)
#undef WL_GL_INFO
};
const size_t kGLFunctionCount = sizeof(kGLFunctions) / sizeof(kGLFunctions[0]);

bool LoadGLApi(GLProcLoader loader)
{
    GLApi loaded;
    bool complete = loader != nullptr;
    if (loader)
    {
// Carries on after a miss, so one run logs every missing name.
#define WL_GL_LOAD(name, type, kinds)                                                                                  \
    loaded.name = reinterpret_cast<type>(loader("gl" #name));                                                          \
    if (!loaded.name)                                                                                                  \
    {                                                                                                                  \
        LogMessage(LOG_ERROR, LOG_RENDER, "GL entry point %s not found", "gl" #name);                                  \
        complete = false;                                                                                              \
    }
        WL_GL_FUNCTIONS(WL_GL_LOAD)
#undef WL_GL_LOAD
    }
    // A failed load also drops a table that an earlier load had filled.
    gl = complete ? loaded : GLApi();
    return complete;
}

void UnloadGLApi()
{
    gl = GLApi();
}

bool IsGLApiLoaded()
{
    // One entry speaks for the rest, because a load stores all pointers or none.
    return gl.GetError != nullptr;
}
