// The interpreter's stream operations on file-layer handles.

#include "scriptlib/scriptfiles.h"

#include "systemlib/vornfile.h"

#include "lua.hpp"

#include <cerrno>
#include <algorithm>
#include <cstdint>

namespace
{

const HashedString& DataMount()
{
    static const HashedString name("DEV");
    return name;
}

FileHandle* Handle(void* f)
{
    return static_cast<FileHandle*>(f);
}

void* LuaFileOpen(const char* path, const char* mode)
{
    bool write = mode[0] == 'w';
    FileHandle* handle = write ? FileOpenWriteStream(path, FILE_MODE_BINARY, DataMount())
                               : FileOpenStream(path, FILE_MODE_BINARY, DataMount());
    if (FileGetStatus(handle) == FILE_STATUS_NOT_FOUND)
    {
        FileClose(handle);
        errno = ENOENT;
        return nullptr;
    }
    return handle;
}

// A byte as the C library's getc gives it: 0 to 255, -1 only at the end (so a
// 0xFF byte is never taken for the end of the file).
int LuaFileGetc(void* f)
{
    unsigned char byte = 0;
    uint32_t before = FileGetPosition(Handle(f));
    FileRead(Handle(f), 1, &byte);
    return FileGetPosition(Handle(f)) == before ? -1 : byte;
}

// Putting back the end of the file changes nothing, as with ungetc.
void LuaFileUngetc(int c, void* f)
{
    if (c == -1)
        return;
    uint32_t position = FileGetPosition(Handle(f));
    if (position > 0)
        FileSetPosition(Handle(f), position - 1);
}

int LuaFileClose(void* f)
{
    if (FileClose(Handle(f)) == 0)
        return 0;
    errno = EIO;
    return -1;
}

size_t LuaFileRead(void* buffer, size_t n, void* f)
{
    size_t total = 0;
    char* out = static_cast<char*>(buffer);
    while (total < n)
    {
        uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n - total, 1u << 30));
        uint32_t before = FileGetPosition(Handle(f));
        FileRead(Handle(f), piece, out + total);
        uint32_t moved = FileGetPosition(Handle(f)) - before;
        total += moved;
        if (moved < piece)
            break;
    }
    return total;
}

int LuaFileEof(void* f)
{
    return FileGetPosition(Handle(f)) >= FileGetSize(Handle(f));
}

char* LuaFileGets(char* buffer, int size, void* f)
{
    return size > 0 ? FileReadLine(Handle(f), buffer, static_cast<uint32_t>(size)) : nullptr;
}

size_t LuaFileWrite(const void* buffer, size_t n, void* f)
{
    size_t total = 0;
    const char* in = static_cast<const char*>(buffer);
    while (total < n)
    {
        uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n - total, 1u << 30));
        uint32_t before = FileGetPosition(Handle(f));
        FileWrite(Handle(f), piece, in + total);
        uint32_t moved = FileGetPosition(Handle(f)) - before;
        total += moved;
        if (moved < piece)
            break;
    }
    return total;
}

long LuaFileSeek(void* f, int whence, long offset)
{
    int64_t base = whence == 0 ? 0 : whence == 1 ? FileGetPosition(Handle(f)) : FileGetSize(Handle(f));
    int64_t position = base + offset;
    if (position < 0 || position > UINT32_MAX)
        return -1;
    FileSetPosition(Handle(f), static_cast<uint32_t>(position));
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
