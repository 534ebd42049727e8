/*
 * Swaps the functions in the global gl table for generated wrappers that write each call down as
 * text and pass it on to the driver. Append turns the arguments into text and integers, Record
 * refuses enums and clear masks outside ES 2.0 and a few extensions, and AfterCall asks the driver
 * for an error once the call is done. That check uses up GL's error, so TakeError later hands it
 * to the caller's own glGetError. Wrappers are plain function pointers with no object, hence the
 * static recorder and saved table, and only one recorder may live at a time.
 */
#include "glrecorder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <type_traits>

// Wrappers use this without a null test, so a pointer copied out of gl must not be called once the
// recorder is gone.
GLRecorder* GLRecorder::sActive = nullptr;
GLApi GLRecorder::sReal;

namespace
{
// Built from the same list as the wrappers, so one index finds both a function's saved pointer and
// its name and argument kinds.
enum FunctionIndex : size_t
{
#define WL_GL_INDEX(name, type, kinds) kIndex_##name,
    WL_GL_FUNCTIONS(WL_GL_INDEX)
#undef WL_GL_INDEX
        kGLCount
};

// The ES 2.0 block of the Khronos header.
std::string CoreHeaderBlock()
{
    // If the header cannot be opened the text stays empty, neither marker is found and the block
    // is empty. The sets built from it then have no core entries.
    std::ifstream in("/usr/include/GLES2/gl2.h");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find("#ifndef GL_ES_VERSION_2_0");
    const size_t end = all.find("#endif /* GL_ES_VERSION_2_0 */");
    return start == std::string::npos || end == std::string::npos ? std::string() : all.substr(start, end - start);
}

template <typename T>
void Append(std::string& text, std::vector<long long>& ints, char kind, T value)
{
    char buffer[64];
    if constexpr (std::is_floating_point_v<T>)
    {
        snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
        // A placeholder, so that ints keeps one entry for each argument and its positions match
        // the kind letters.
        ints.push_back(0);
    }
    else if constexpr (std::is_pointer_v<T>)
    {
        // Strings are cut to 48 characters, which with the quotes fits the buffer. Other pointers
        // become ptr or null, so the text does not change with addresses from run to run.
        if (kind == 's' && value)
            snprintf(buffer, sizeof(buffer), "\"%.48s\"", reinterpret_cast<const char*>(value));
        else
            snprintf(buffer, sizeof(buffer), "%s", value ? "ptr" : "null");
        ints.push_back(value ? 1 : 0);
    }
    else
    {
        // Enums and masks are cut to 32 bits, so a negative int such as -1 prints as 0xffffffff
        // rather than sixteen digits.
        const long long v = static_cast<long long>(value);
        if (kind == 'e' || kind == 'b')
            snprintf(buffer, sizeof(buffer), "0x%llx", static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
        else
            snprintf(buffer, sizeof(buffer), "%lld", v);
        ints.push_back(v);
    }
    // Only the first argument follows the opening bracket directly, so it alone gets no comma.
    if (text.back() != '(')
        text += ", ";
    text += buffer;
}

template <size_t I, typename R, typename... A>
R GL_APIENTRY Forward(A... args)
{
    using F = R(GL_APIENTRY*)(A...);
    // The table is an array of function pointers in list order.
    static_assert(sizeof(GLApi) == kGLCount * sizeof(F));
    F real;
    memcpy(&real, reinterpret_cast<const char*>(&GLRecorder::sReal) + I * sizeof(F), sizeof(F));
    GLRecorder* recorder = GLRecorder::sActive;
    const char* kinds = kGLFunctions[I].mKinds;
    std::string text = std::string(kGLFunctions[I].mName) + "(";
    std::vector<long long> ints;
    // The comma fold below runs left to right, so k pairs each argument with its own letter.
    size_t k = 0;
    (Append(text, ints, kinds[k++], args), ...);
    text += ")";
    if constexpr (std::is_void_v<R>)
    {
        if (!recorder->Record(I, ints, text))
            return;
        real(args...);
        recorder->AfterCall(I, text);
    }
    else
    {
        // glGetError skips Record and AfterCall, since it must return the error that an earlier
        // AfterCall kept. Another refused call that returns a value gives zero.
        if constexpr (I == kIndex_GetError)
            return static_cast<R>(recorder->TakeError());
        else
        {
            if (!recorder->Record(I, ints, text))
                return R();
            R result = real(args...);
            recorder->AfterCall(I, text);
            return result;
        }
    }
}

// The argument is used only for its type, from which R and A are deduced.
template <size_t I, typename R, typename... A>
auto MakeForward(R(GL_APIENTRY*)(A...))
{
    return &Forward<I, R, A...>;
}
} // namespace

const std::set<unsigned>& GLRecorder::AllowedEnums()
{
    static const std::set<unsigned> allowed = [] {
        std::set<unsigned> out;
        const std::string block = CoreHeaderBlock();
        // Matches hex and decimal values, and stoul with base 0 reads both. The set holds numbers
        // without names, so it shows that a value exists in ES 2.0, not that it suits the function
        // called.
        const std::regex define("#define GL_\\w+\\s+(0x[0-9A-Fa-f]+|\\d+)");
        for (auto it = std::sregex_iterator(block.begin(), block.end(), define); it != std::sregex_iterator(); ++it)
            out.insert(static_cast<unsigned>(std::stoul((*it)[1].str(), nullptr, 0)));
        // Extensions the renderer relies on, each advertised by the driver.
        for (unsigned e : {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                           GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_BGRA_EXT, GL_DEPTH24_STENCIL8_OES})
            out.insert(e);
        return out;
    }();
    return allowed;
}

const std::set<std::string>& GLRecorder::CoreFunctions()
{
    static const std::set<std::string> functions = [] {
        std::set<std::string> out;
        const std::string block = CoreHeaderBlock();
        // White space must follow GL_APIENTRY, so typedefs written with GL_APIENTRYP do not match.
        const std::regex prototype("GL_APIENTRY\\s+(gl\\w+)\\s*\\(");
        for (auto it = std::sregex_iterator(block.begin(), block.end(), prototype); it != std::sregex_iterator(); ++it)
            out.insert((*it)[1].str());
        return out;
    }();
    return functions;
}

GLRecorder::GLRecorder()
{
    // Saved before the table is overwritten. A second recorder made while one is alive would save
    // wrappers here, and each would then call itself without end.
    sReal = gl;
    sActive = this;
#define WL_GL_WRAP(name, type, kinds) gl.name = MakeForward<kIndex_##name>(sReal.name);
    WL_GL_FUNCTIONS(WL_GL_WRAP)
#undef WL_GL_WRAP
    AllowedEnums();
}

GLRecorder::~GLRecorder()
{
    gl = sReal;
    sActive = nullptr;
    // An error nobody asked for stays GL's to report.
    if (mPendingError)
        mPendingError = 0;
}

// A pending error is kept, so glGetError still reports it after a Clear.
void GLRecorder::Clear()
{
    mCalls.clear();
    mErrors.clear();
    mRefused.clear();
}

std::vector<std::string> GLRecorder::CallsOf(const std::string& name) const
{
    std::vector<std::string> out;
    // The bracket ends the name, so glUniform1f does not also find glUniform1fv.
    const std::string prefix = name + "(";
    for (const std::string& call : mCalls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            out.push_back(call);
    return out;
}

bool GLRecorder::Made(const std::string& call) const
{
    for (const std::string& c : mCalls)
        if (c == call)
            return true;
    return false;
}

bool GLRecorder::Record(size_t function, const std::vector<long long>& ints, const std::string& text)
{
    const char* kinds = kGLFunctions[function].mKinds;
    for (size_t i = 0; i < ints.size() && kinds[i]; ++i)
    {
        const unsigned value = static_cast<unsigned>(ints[i]);
        bool ok = true;
        if (kinds[i] == 'e')
            ok = AllowedEnums().count(value) != 0;
        else if (kinds[i] == 'b')
            ok = (value & ~unsigned(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) == 0;
        // A mask of 0x4100 (colour and depth) passes, while 0x4001 leaves bit 0 over and is
        // refused. The first bad argument ends the check, and the call goes to mRefused and not to
        // mCalls.
        if (!ok)
        {
            mRefused.push_back(text);
            return false;
        }
    }
    mCalls.push_back(text);
    return true;
}

// Every error is listed with its call, but only the first is kept for the caller until TakeError
// hands it out.
void GLRecorder::AfterCall(size_t function, const std::string& text)
{
    const GLenum error = sReal.GetError();
    if (error == GL_NO_ERROR)
        return;
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "0x%x after ", error);
    mErrors.push_back(buffer + text);
    // Kept for the caller's own glGetError, which the check above consumed.
    if (!mPendingError)
        mPendingError = error;
}

unsigned GLRecorder::TakeError()
{
    mCalls.push_back("glGetError()");
    const unsigned error = mPendingError;
    mPendingError = 0;
    return error ? error : sReal.GetError();
}
