/*
 * One macro list drives the table: WL_GL_FUNCTIONS takes another macro X and applies it to a name,
 * a pointer type and a string of argument kinds for each GL function. GLApi expands the list into
 * members, and the source file expands it again for the lookup and for kGLFunctions, so a line
 * added to the list reaches all three together. LoadGLApi has to succeed before anything calls
 * through gl, since the members start out null, and UnloadGLApi brings that state back. A caller
 * writes gl.BindTexture(...) where plain GL code has glBindTexture(...).
 */
#pragma once

// The GL ES 2.0 entry points of the renderer, reached through one table that
// start-up fills from the platform's loader. Nothing in the engine calls GL
// by name: the prototypes are switched off below, so a direct call does not
// compile, and only ES 2.0 entry points are listed, so an ES 3 call cannot be
// written. Tests put a recorder in front of the table that checks and counts
// every call before forwarding it.

#define GL_GLES_PROTOTYPES 0
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstddef>

// Every entry point, with the kinds of its arguments for the recorder:
// e enum, b bit mask, i signed integer, u unsigned integer or name,
// f float, p pointer, s text.
#define WL_GL_FUNCTIONS(X)                                                                                             \
    X(ActiveTexture, PFNGLACTIVETEXTUREPROC, "e")                                                                      \
    X(AttachShader, PFNGLATTACHSHADERPROC, "uu")                                                                       \
    X(BindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC, "uus")                                                          \
    X(BindBuffer, PFNGLBINDBUFFERPROC, "eu")                                                                           \
    X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC, "eu")                                                                 \
    X(BindRenderbuffer, PFNGLBINDRENDERBUFFERPROC, "eu")                                                               \
    X(BindTexture, PFNGLBINDTEXTUREPROC, "eu")                                                                         \
    X(BlendEquation, PFNGLBLENDEQUATIONPROC, "e")                                                                      \
    X(BlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC, "ee")                                                     \
    X(BlendFunc, PFNGLBLENDFUNCPROC, "ee")                                                                             \
    X(BlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC, "eeee")                                                           \
    X(BufferData, PFNGLBUFFERDATAPROC, "eipe")                                                                         \
    X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC, "e")                                                    \
    X(Clear, PFNGLCLEARPROC, "b")                                                                                      \
    X(ClearColor, PFNGLCLEARCOLORPROC, "ffff")                                                                         \
    X(ClearStencil, PFNGLCLEARSTENCILPROC, "i")                                                                        \
    X(ColorMask, PFNGLCOLORMASKPROC, "iiii")                                                                           \
    X(CompileShader, PFNGLCOMPILESHADERPROC, "u")                                                                      \
    X(CompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC, "eieiiiip")                                                 \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC, "")                                                                       \
    X(CreateShader, PFNGLCREATESHADERPROC, "e")                                                                        \
    X(CullFace, PFNGLCULLFACEPROC, "e")                                                                                \
    X(DeleteBuffers, PFNGLDELETEBUFFERSPROC, "ip")                                                                     \
    X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC, "ip")                                                           \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC, "u")                                                                      \
    X(DeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC, "ip")                                                         \
    X(DeleteShader, PFNGLDELETESHADERPROC, "u")                                                                        \
    X(DeleteTextures, PFNGLDELETETEXTURESPROC, "ip")                                                                   \
    X(DepthFunc, PFNGLDEPTHFUNCPROC, "e")                                                                              \
    X(DepthMask, PFNGLDEPTHMASKPROC, "i")                                                                              \
    X(Disable, PFNGLDISABLEPROC, "e")                                                                                  \
    X(DisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC, "u")                                                \
    X(DrawArrays, PFNGLDRAWARRAYSPROC, "eii")                                                                          \
    X(Enable, PFNGLENABLEPROC, "e")                                                                                    \
    X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC, "u")                                                  \
    X(Finish, PFNGLFINISHPROC, "")                                                                                     \
    X(FramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC, "eeeu")                                               \
    X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC, "eeeui")                                                    \
    X(FrontFace, PFNGLFRONTFACEPROC, "e")                                                                              \
    X(GenBuffers, PFNGLGENBUFFERSPROC, "ip")                                                                           \
    X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC, "ip")                                                                 \
    X(GenRenderbuffers, PFNGLGENRENDERBUFFERSPROC, "ip")                                                               \
    X(GenTextures, PFNGLGENTEXTURESPROC, "ip")                                                                         \
    X(GetActiveAttrib, PFNGLGETACTIVEATTRIBPROC, "uiipppp")                                                            \
    X(GetAttribLocation, PFNGLGETATTRIBLOCATIONPROC, "us")                                                             \
    X(GetBufferParameteriv, PFNGLGETBUFFERPARAMETERIVPROC, "eep")                                                      \
    X(GetError, PFNGLGETERRORPROC, "")                                                                                 \
    X(GetIntegerv, PFNGLGETINTEGERVPROC, "ep")                                                                         \
    X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC, "uipp")                                                           \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC, "uep")                                                                      \
    X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC, "uipp")                                                             \
    X(GetShaderiv, PFNGLGETSHADERIVPROC, "uep")                                                                        \
    X(GetString, PFNGLGETSTRINGPROC, "e")                                                                              \
    X(GetTexParameteriv, PFNGLGETTEXPARAMETERIVPROC, "eep")                                                            \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC, "us")                                                           \
    X(LinkProgram, PFNGLLINKPROGRAMPROC, "u")                                                                          \
    X(PixelStorei, PFNGLPIXELSTOREIPROC, "ei")                                                                         \
    X(PolygonOffset, PFNGLPOLYGONOFFSETPROC, "ff")                                                                     \
    X(ReadPixels, PFNGLREADPIXELSPROC, "iiiieep")                                                                      \
    X(RenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC, "eeii")                                                       \
    X(Scissor, PFNGLSCISSORPROC, "iiii")                                                                               \
    X(ShaderSource, PFNGLSHADERSOURCEPROC, "uipp")                                                                     \
    X(StencilFunc, PFNGLSTENCILFUNCPROC, "eiu")                                                                        \
    X(StencilMask, PFNGLSTENCILMASKPROC, "u")                                                                          \
    X(StencilOp, PFNGLSTENCILOPPROC, "eee")                                                                            \
    X(TexImage2D, PFNGLTEXIMAGE2DPROC, "eieiiieep")                                                                    \
    X(TexParameteri, PFNGLTEXPARAMETERIPROC, "eee")                                                                    \
    X(Uniform1f, PFNGLUNIFORM1FPROC, "if")                                                                             \
    X(Uniform1fv, PFNGLUNIFORM1FVPROC, "iip")                                                                          \
    X(Uniform1i, PFNGLUNIFORM1IPROC, "ii")                                                                             \
    X(Uniform2fv, PFNGLUNIFORM2FVPROC, "iip")                                                                          \
    X(Uniform3fv, PFNGLUNIFORM3FVPROC, "iip")                                                                          \
    X(Uniform4fv, PFNGLUNIFORM4FVPROC, "iip")                                                                          \
    X(UniformMatrix2fv, PFNGLUNIFORMMATRIX2FVPROC, "iiip")                                                             \
    X(UniformMatrix3fv, PFNGLUNIFORMMATRIX3FVPROC, "iiip")                                                             \
    X(UniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC, "iiip")                                                             \
    X(UseProgram, PFNGLUSEPROGRAMPROC, "u")                                                                            \
    X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC, "uieiip")                                                     \
    X(Viewport, PFNGLVIEWPORTPROC, "iiii")

// A plain struct of function pointers that is copied as a whole: LoadGLApi fills a local one and
// assigns it over gl in one statement. A default GLApi is the unloaded state, and a call through
// one of its null members is undefined, so code that may run before loading has to test first, as
// ReadBackBufferPixels does with gl.ReadPixels. The members are public and can be reassigned,
// which lets a wrapper keep the old pointer, put its own function in and forward to the old one.
// The replacement needs the same signature and calling convention.
struct GLApi
{
// Only name and type are used here; kinds matters to kGLFunctions alone. X(BindBuffer,
// PFNGLBINDBUFFERPROC, "eu") becomes the member "PFNGLBINDBUFFERPROC BindBuffer = nullptr;", so a
// member has the GL name without its gl prefix. The initializer gives a local such as the one in
// LoadGLApi null pointers from the start; without it they would be indeterminate until assigned.
#define WL_GL_MEMBER(name, type, kinds) type name = nullptr;
    // The members stand in list order, from ActiveTexture to Viewport, and kGLFunctions is
    // expanded from the same list, so its entry at index i describes the member at position i:
    // index 0 is ActiveTexture, index 1 AttachShader. A new GL function belongs in the list and
    // not beside this line, or it would be neither loaded nor described and the two orders would
    // no longer match.
    WL_GL_FUNCTIONS(WL_GL_MEMBER)
#undef WL_GL_MEMBER
};

// The table every GL call of the engine goes through.
extern GLApi gl;

// Finds an entry point by its GL name ("glBindTexture"); null when absent.
using GLProcLoader = void* (*)(const char* name);

// Fills the table from the loader (eglGetProcAddress on this platform). False,
// with a log line per missing name, when an entry point cannot be found; the
// table is then left empty.
bool LoadGLApi(GLProcLoader loader);
// Empties the table (after the context is gone).
void UnloadGLApi();
// True from a successful LoadGLApi until UnloadGLApi or a failed load, both of which empty the
// table. The answer is about the pointers only: no GL call is made, and it does not tell whether a
// context is current on the calling thread. It is read from the GetError entry, so a wrapper that
// swaps pointers has to leave that one non-null.
bool IsGLApiLoaded();

// The entry points' GL names and argument kinds, in table order, for tools
// that wrap the table.
struct GLFunctionInfo
{
    // The full GL name, as the loader receives it: the literal "gl" is joined with the list's
    // name, so BindTexture gives "glBindTexture". It points to a string literal, which lives as
    // long as the program and must not be freed or written to.
    const char* mName;
    // One letter per argument from left to right, so the length is the argument count. TexImage2D
    // has "eieiiieep", nine letters for target, level, internal format, width, height, border,
    // format, type and pixels. Boolean arguments are written as i, as the four of ColorMask show,
    // and the return type is not described. The compiler does not compare the letters with the
    // pointer type, so whoever adds an entry has to count them against the GL signature.
    const char* mKinds;
};
// Declared without a bound, so sizeof cannot be applied to it outside the source file that defines
// it; a loop has to use kGLFunctionCount. The extern is needed because a const at namespace scope
// is otherwise private to its source file, and the defining file has to include this header for
// the definition to take that linkage.
extern const GLFunctionInfo kGLFunctions[];
// The number of entries in kGLFunctions and so of pointers in GLApi; valid indexes run from 0 to
// kGLFunctionCount - 1. It is computed from the array's size and follows the list without being
// edited. Both it and the array are constant-initialized, so static constructors in other source
// files can already read them.
extern const size_t kGLFunctionCount;
