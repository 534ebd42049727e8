/*
 * Builds a long save text piece by piece in one growing C buffer per Lua state, sparing scripts
 * repeated string joins. Scripts start with InitSaveString, append pieces, may strip a trailing
 * comma, then take the result with GetSaveString, which also frees the buffer; FinalizeSaveString
 * discards it instead. Each function finds the buffer through GetSaveDataBuffer, which keeps it in
 * the registry.
 */
#include "scriptlib/savedatabuffer.h"

#include "systemlib/assert.h"
#include "systemlib/envelope.h"

#include "lua.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace
{

// The registry key of a state's buffer: the address of this byte.
char sBufferKey;

int CollectBuffer(lua_State* L)
{
    // Frees only the text; the SaveDataBuffer itself lies in the userdata's memory, which Lua
    // reclaims.
    static_cast<SaveDataBuffer*>(lua_touserdata(L, 1))->Free();
    return 0;
}

int InitSaveString(lua_State* L)
{
    if (!GetSaveDataBuffer(L).Init())
        return luaL_error(L, "InitSaveString: out of memory");
    return 0;
}

int AppendSaveString(lua_State* L)
{
    SaveDataBuffer& buffer = GetSaveDataBuffer(L);
    // A script can reach this without InitSaveString: refuse, don't stop.
    if (VREFUSE(buffer.SaveString))
        return 0;
    // Numbers pass this test too and are appended as text, so 12 adds "12"; other values are
    // skipped without an error.
    if (!lua_isstring(L, 1))
        return 0;
    const char* text = lua_tostring(L, 1);
    size_t n = std::strlen(text);
    if (n > UINT32_MAX || !buffer.Append(text, static_cast<uint32_t>(n)))
        return luaL_error(L, "AppendSaveString: out of memory");
    return 0;
}

int RemoveLastCommaSaveString(lua_State* L)
{
    GetSaveDataBuffer(L).RemoveLastComma();
    return 0;
}

int GetSaveString(lua_State* L)
{
    SaveDataBuffer& buffer = GetSaveDataBuffer(L);
    if (!buffer.SaveString)
    {
        lua_pushnil(L);
        return 1;
    }
    if (lua_toboolean(L, 1))
    {
        std::string envelope;
        if (!ZipAndEncodeString(buffer.SaveString, envelope))
        {
            // The text stays in the buffer so that nothing is lost.
            return luaL_error(L, "GetSaveString: the text could not be compressed");
        }
        lua_pushlstring(L, envelope.data(), envelope.size());
    }
    else
    {
        lua_pushlstring(L, buffer.SaveString, buffer.mLength);
    }
    // Lua has made its own copy by now. Until the next InitSaveString, another call answers nil.
    buffer.Free();
    return 1;
}

int FinalizeSaveString(lua_State* L)
{
    GetSaveDataBuffer(L).Free();
    return 0;
}

} // namespace

bool SaveDataBuffer::Init()
{
    if (!SaveString)
    {
        SaveString = static_cast<char*>(std::malloc(kGrowth));
        if (!SaveString)
            return false;
        mCapacity = kGrowth;
    }
    // A block left from an earlier text is reused at its grown size; only the length and
    // terminator start over.
    mLength = 0;
    SaveString[0] = 0;
    return true;
}

bool SaveDataBuffer::Append(const char* bytes, uint32_t n)
{
    if (!SaveString)
        return false;
    // Counted in 64 bits so the sums cannot wrap before the range check. The loop leaves room for
    // the terminator and one spare byte: at capacity 100, a total length of 98 fits, while 99 adds
    // another kGrowth.
    uint64_t capacity = mCapacity;
    while (uint64_t(mLength) + n >= capacity - 1)
        capacity += kGrowth;
    if (capacity > UINT32_MAX)
        return false;
    if (capacity != mCapacity)
    {
        // On failure the old block stays whole and owned.
        char* grown = static_cast<char*>(std::realloc(SaveString, capacity));
        if (!grown)
            return false;
        SaveString = grown;
        mCapacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(SaveString + mLength, bytes, n);
    mLength += n;
    SaveString[mLength] = 0;
    return true;
}

void SaveDataBuffer::RemoveLastComma()
{
    if (SaveString && mLength > 0 && SaveString[mLength - 1] == ',')
        SaveString[--mLength] = 0;
}

void SaveDataBuffer::Free()
{
    // Freeing null does nothing, so this may run again after GetSaveString or at collection. The
    // length is left as it was; Init resets it, and the other methods test SaveString first.
    std::free(SaveString);
    SaveString = nullptr;
    mCapacity = 0;
}

SaveDataBuffer& GetSaveDataBuffer(lua_State* L)
{
    lua_pushlightuserdata(L, &sBufferKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    void* block = lua_touserdata(L, -1);
    lua_pop(L, 1);
    if (block)
        return *static_cast<SaveDataBuffer*>(block);
    // A full userdata whose finaliser frees the block when the state closes.
    lua_pushlightuserdata(L, &sBufferKey);
    // The registry entry keeps the userdata alive and Lua does not move it, so the returned
    // reference holds until the state closes.
    block = lua_newuserdata(L, sizeof(SaveDataBuffer));
    SaveDataBuffer* buffer = new (block) SaveDataBuffer();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &CollectBuffer);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    // Takes the key and the userdata off the stack, leaving it as it was on entry.
    lua_rawset(L, LUA_REGISTRYINDEX);
    return *buffer;
}

void RegisterSaveStringFunctions(lua_State* L)
{
    // Creates the buffer object up front; its text block is allocated only by Init.
    GetSaveDataBuffer(L);
    static const luaL_Reg functions[] = {
        {"AppendSaveString", AppendSaveString},
        {"InitSaveString", InitSaveString},
        {"RemoveLastCommaSaveString", RemoveLastCommaSaveString},
        {"GetSaveString", GetSaveString},
        {"FinalizeSaveString", FinalizeSaveString},
    };
    for (const luaL_Reg& f : functions)
    {
        lua_pushcfunction(L, f.func);
        lua_setglobal(L, f.name);
    }
}
