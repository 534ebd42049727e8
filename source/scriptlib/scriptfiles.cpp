// The interpreter's stream operations on file-layer handles.

#include "scriptlib/scriptfiles.h"

#include "systemlib/folders.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"

#include "lua.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace
{

const HashedString& DataMount()
{
    static const HashedString name("DEV");
    return name;
}

// A script's stream: the file-layer handle and one byte put back. The byte is
// kept here rather than by moving the handle back, since a stream from a zip
// package reads forward only.
struct ScriptStream
{
    FileHandle* mHandle;
    int mPutBack = -1;
};

ScriptStream* Stream(void* f)
{
    return static_cast<ScriptStream*>(f);
}

// The streams scripts hold open, and the script states that may hold them.
// The interpreter hands its stream operations no state, so a stream cannot be
// tied to the state that opened it; once no state is open, none can hold one.
struct OpenStreams
{
    std::mutex mMutex;
    std::unordered_set<ScriptStream*> mStreams;
    int mStates = 0;
};

OpenStreams& Open()
{
    static OpenStreams* open = new OpenStreams(); // outlives every static that may close a state
    return *open;
}

void* LuaFileOpen(const char* path, const char* mode)
{
    // Module paths separate with '\\'; zip packages name their entries with '/'.
    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');
    bool write = mode[0] == 'w';
    FileHandle* handle = write ? FileOpenWriteStream(name.c_str(), FILE_MODE_BINARY, DataMount())
                               : FileOpenStream(name.c_str(), FILE_MODE_BINARY, DataMount());
    if (FileGetStatus(handle) == FILE_STATUS_NOT_FOUND)
    {
        // The file layer's errno tells the script why (a permission, a path
        // refused, or absence).
        const int cause = errno;
        FileClose(handle);
        errno = cause;
        return nullptr;
    }
    ScriptStream* stream = new ScriptStream{handle};
    OpenStreams& open = Open();
    std::lock_guard<std::mutex> lock(open.mMutex);
    open.mStreams.insert(stream);
    return stream;
}

// Moves up to n bytes at the handle's position with `transfer(offset, piece)`
// (a FileRead or FileWrite, whose counts are 32-bit), piece by piece; the
// bytes the position moved.
template <class Transfer>
size_t TransferInPieces(FileHandle* handle, size_t n, Transfer transfer)
{
    size_t total = 0;
    while (total < n)
    {
        uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n - total, 1u << 30));
        uint32_t before = FileGetPosition(handle);
        transfer(total, piece);
        uint32_t moved = FileGetPosition(handle) - before;
        total += moved;
        if (moved < piece)
            break;
    }
    return total;
}

// Reads up to n bytes at the handle's position; the bytes the position moved.
size_t ReadHandle(FileHandle* handle, char* out, size_t n)
{
    return TransferInPieces(handle, n, [&](size_t at, uint32_t piece) { FileRead(handle, piece, out + at); });
}

// A byte as the C library's getc gives it: 0 to 255, -1 only at the end (so a
// 0xFF byte is never taken for the end of the file).
int LuaFileGetc(void* f)
{
    ScriptStream* stream = Stream(f);
    if (stream->mPutBack != -1)
    {
        int c = stream->mPutBack;
        stream->mPutBack = -1;
        return c;
    }
    unsigned char byte = 0;
    return ReadHandle(stream->mHandle, reinterpret_cast<char*>(&byte), 1) == 1 ? byte : -1;
}

// Putting back the end of the file changes nothing, as with ungetc.
void LuaFileUngetc(int c, void* f)
{
    if (c != -1)
        Stream(f)->mPutBack = c & 0xFF;
}

// The stream is gone afterwards whatever the file layer answers, so the
// answer is always success: a failure would leave the io library holding
// the freed stream.
int LuaFileClose(void* f)
{
    ScriptStream* stream = Stream(f);
    {
        OpenStreams& open = Open();
        std::lock_guard<std::mutex> lock(open.mMutex);
        open.mStreams.erase(stream);
    }
    FileClose(stream->mHandle);
    delete stream;
    return 0;
}

size_t LuaFileRead(void* buffer, size_t n, void* f)
{
    ScriptStream* stream = Stream(f);
    char* out = static_cast<char*>(buffer);
    size_t total = 0;
    if (n > 0 && stream->mPutBack != -1)
    {
        out[total++] = static_cast<char>(stream->mPutBack);
        stream->mPutBack = -1;
    }
    return total + ReadHandle(stream->mHandle, out + total, n - total);
}

int LuaFileEof(void* f)
{
    ScriptStream* stream = Stream(f);
    return stream->mPutBack == -1 && FileGetPosition(stream->mHandle) >= FileGetSize(stream->mHandle);
}

char* LuaFileGets(char* buffer, int size, void* f)
{
    ScriptStream* stream = Stream(f);
    if (size <= 1)
        return nullptr;
    if (stream->mPutBack == -1)
        return FileReadLine(stream->mHandle, buffer, static_cast<uint32_t>(size));
    buffer[0] = static_cast<char>(stream->mPutBack);
    buffer[1] = 0;
    stream->mPutBack = -1;
    if (buffer[0] != '\n' && size > 2)
        FileReadLine(stream->mHandle, buffer + 1, static_cast<uint32_t>(size - 1));
    return buffer;
}

size_t LuaFileWrite(const void* buffer, size_t n, void* f)
{
    FileHandle* handle = Stream(f)->mHandle;
    const char* in = static_cast<const char*>(buffer);
    return TransferInPieces(handle, n, [&](size_t at, uint32_t piece) { FileWrite(handle, piece, in + at); });
}

long LuaFileSeek(void* f, int whence, long offset)
{
    ScriptStream* stream = Stream(f);
    FileHandle* handle = stream->mHandle;
    int64_t current = int64_t(FileGetPosition(handle)) - (stream->mPutBack != -1 ? 1 : 0);
    int64_t base = whence == 0 ? 0 : whence == 1 ? current : FileGetSize(handle);
    int64_t position = base + offset;
    if (position < 0 || position > UINT32_MAX)
        return -1;
    stream->mPutBack = -1;
    FileSetPosition(handle, static_cast<uint32_t>(position));
    return static_cast<long>(position);
}

const luaL_FileOps kFileOps = {
    LuaFileOpen, LuaFileGetc, LuaFileUngetc, LuaFileClose, LuaFileRead,
    LuaFileEof,  LuaFileGets, LuaFileWrite,  LuaFileSeek,
};

} // namespace

void InstallScriptFileLayer()
{
    luaL_setfileops(&kFileOps);
}

void BeginScriptState()
{
    OpenStreams& open = Open();
    std::lock_guard<std::mutex> lock(open.mMutex);
    ++open.mStates;
}

void EndScriptState()
{
    std::vector<ScriptStream*> left;
    {
        OpenStreams& open = Open();
        std::lock_guard<std::mutex> lock(open.mMutex);
        if (open.mStates > 0)
            --open.mStates;
        if (open.mStates > 0 || open.mStreams.empty())
            return;
        left.assign(open.mStreams.begin(), open.mStreams.end());
        open.mStreams.clear();
    }
    // A script that took away its file's finaliser (or the file's metatable)
    // leaves the file open past its state; without this its handle would
    // outlive the file layer.
    LogMessage(LOG_WARNING, LOG_GENERAL, "Closed %zu script files left open (first: '%s')", left.size(),
               FileGetPath(left.front()->mHandle));
    for (ScriptStream* stream : left)
    {
        FileClose(stream->mHandle);
        delete stream;
    }
}

bool IsScriptPathAllowed(const char* path, bool forWrite)
{
    return luaL_checkfilepath(path, forWrite ? 1 : 0) != 0;
}

bool ReadWholeScriptFile(const char* path, std::string& out)
{
    out.clear();
    FileHandle* handle = FileOpen(path, FILE_MODE_BINARY);
    bool ready = FileGetStatus(handle) == FILE_STATUS_READY;
    if (ready)
        out.assign(reinterpret_cast<const char*>(FileGetData(handle)), FileGetSize(handle));
    FileClose(handle);
    return ready;
}

bool ScriptFileExistsOnDataMount(const char* path)
{
    FileHandle* handle = FileOpenStream(path, FILE_MODE_BINARY, DataMount());
    bool found = FileGetStatus(handle) != FILE_STATUS_NOT_FOUND;
    FileClose(handle);
    return found;
}

std::string GetScriptWorkingFolder()
{
    std::string text = GetWorkingFolder();
    if (text.size() > 260)
        text.resize(260);
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

std::vector<std::string> GetSubfolderNames(const std::string& path)
{
    // This system separates with '/'; the search pattern is every entry.
    std::string pattern = path;
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    pattern += "/*";
    std::vector<std::string> names;
    ListSubDirectories(pattern, names);
    return names;
}
