#pragma once

// Sits in front of the renderer's GL table while it lives: records every
// call as text ("glBindTexture(0xde1, 3)"), refuses (and records) calls that
// pass an enum GL ES 2.0 does not define, checks glGetError after every call
// so no error goes unseen, and forwards the rest to Mesa.

#include "renderlib/OpenGL/glapi.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

class GLRecorder
{
public:
    GLRecorder();
    ~GLRecorder();
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    void Clear();
    const std::vector<std::string>& Calls() const { return mCalls; }
    // Calls of one function ("glBindTexture"), in order.
    std::vector<std::string> CallsOf(const std::string& name) const;
    size_t Count(const std::string& name) const { return CallsOf(name).size(); }
    // Whether this exact call text was made.
    bool Made(const std::string& call) const;
    // GL errors, each with the call that raised it.
    const std::vector<std::string>& Errors() const { return mErrors; }
    // Calls not forwarded because an argument is no GL ES 2.0 enum.
    const std::vector<std::string>& Refused() const { return mRefused; }

    // The enums and entry points GL ES 2.0 defines, from its header, plus
    // the extension enums the renderer may use.
    static const std::set<unsigned>& AllowedEnums();
    static const std::set<std::string>& CoreFunctions();

    // Internal: called by the forwarding functions.
    static GLRecorder* sActive;
    static GLApi sReal;
    bool Record(size_t function, const std::vector<long long>& ints, const std::string& text);
    void AfterCall(size_t function, const std::string& text);
    unsigned TakeError();

private:
    std::vector<std::string> mCalls;
    std::vector<std::string> mErrors;
    std::vector<std::string> mRefused;
    unsigned mPendingError = 0;
};
