// Sim script class: persistent strings, save data, files and folders.
// Persistent strings go through the save storage, which calls back before
// its operation returns, so a script callback runs inside the method call.

#include "gamelib/game.h"
#include "gamelib/persistentstring.h"
#include "gamelib/sim_lua.h"
#include "gamelib/userfileaccess.h"
#include "scriptlib/pendingcallback.h"
#include "scriptlib/scriptfiles.h"
#include "simlib/sim.h"
#include "systemlib/folderpicker.h"
#include "systemlib/logger.h"
#include "systemlib/persistentstorage.h"
#include "systemlib/userfolders.h"
#include "systemlib/vornfile.h"

#include "lua.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace
{
// Lets scripts store, read, erase and probe persistent strings, and reach a few files and folders
// outside that storage. Each persistent-string method takes a reference to the script's callback
// and hands it to storage with a bound completion method; the completion pushes its results and
// calls the script function. The reference travels with the request, so the completions need no
// per-request member. The file methods answer through return values instead, and a folder picked
// in UserChooseDirectory widens what LoadUserFile can read later.
constexpr int kNoCallback = LUA_REFNIL;
} // namespace

void SimLuaProxy::OnReadComplete(bool success, const char* name, const void* data, uint32_t size, int32_t ref,
                                 uint32_t extra)
{
    lua_State* L = mSim->GetLuaState();
    if (ref == kNoCallback || !L)
        return;
    std::string text;
    if (success && !ReadPersistentString(data, size, false, text))
    {
        // A damaged envelope is not a save the script can use: it hears the
        // same as for a missing one instead of a successful empty read.
        LogMessage(LOG_ERROR, LOG_GENERAL, "Persistent string [%s] could not be decoded", name ? name : "");
        success = false;
    }
    lua_pushboolean(L, success);
    // The callback hears (success, text). When storage reports failure no decode runs, so it gets
    // false and an empty string. The explicit length keeps zero bytes inside the text, and the 2
    // below must match the number of values pushed here.
    lua_pushlstring(L, text.data(), text.size());
    CallKeptCallback(ref, 2, "luacb(4)");
}

void SimLuaProxy::OnWriteComplete(bool success, const char*, const void*, uint32_t, int32_t ref, uint32_t)
{
    lua_State* L = mSim->GetLuaState();
    if (ref == kNoCallback || !L)
        return;
    lua_pushboolean(L, success);
    CallKeptCallback(ref, 1, "luacb(3)");
}

void SimLuaProxy::OnEraseComplete(bool success, const char*, const void*, uint32_t, int32_t ref, uint32_t)
{
    lua_State* L = mSim->GetLuaState();
    if (ref == kNoCallback || !L)
        return;
    lua_pushboolean(L, success);
    CallKeptCallback(ref, 1, "luacb");
}

void SimLuaProxy::OnExistsComplete(bool success, const char*, const void*, uint32_t, int32_t ref, uint32_t)
{
    lua_State* L = mSim->GetLuaState();
    if (ref == kNoCallback || !L)
        return;
    // Here the success flag is itself the answer to whether the string exists; the script gets no
    // separate error value.
    lua_pushboolean(L, success);
    CallKeptCallback(ref, 1, "luacb(2)");
}

int SimLuaProxy::GetPersistentString(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    // The reference must exist before the request is made, because OnReadComplete runs before
    // ReadFile returns.
    const int ref = TakeFunctionRef(L, 2);
    Services().storage->ReadFile(name, StorageCallback::Bind<SimLuaProxy, &SimLuaProxy::OnReadComplete>(this), ref, 0);
    return 0;
}

int SimLuaProxy::SetPersistentString(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    size_t length = 0;
    const char* data = luaL_checklstring(L, 2, &length);
    bool encode = false;
    int callbackIndex = 3;
    // A boolean in third place is the encode flag and moves the callback to fourth place; the
    // force flag follows the callback. So (name, data, fn, true) gives callbackIndex 3 and
    // forceIndex 4, while (name, data, true, fn, true) gives 4 and 5.
    if (lua_type(L, 3) == LUA_TBOOLEAN)
    {
        encode = luaL_checkboolean(L, 3) != 0;
        callbackIndex = 4;
    }
    const int forceIndex = callbackIndex + 1;
    // Only a real boolean true counts: a number or string here is ignored, although Lua would
    // treat it as true.
    const bool forceLocal = lua_type(L, forceIndex) == LUA_TBOOLEAN && lua_toboolean(L, forceIndex);
    std::string stored;
    const bool built = BuildPersistentString(std::string(data, length), encode, stored);
    const int ref = TakeFunctionRef(L, callbackIndex);
    PersistentStorage* ps = Services().storage;
    // A text that cannot be built never reaches storage. Calling the completion by hand lets the
    // script hear false, as it would after a failed write.
    if (!built)
    {
        OnWriteComplete(false, name, nullptr, 0, ref, 0);
        return 0;
    }
    const StorageCallback done = StorageCallback::Bind<SimLuaProxy, &SimLuaProxy::OnWriteComplete>(this);
    const uint32_t size = static_cast<uint32_t>(stored.size());
    if (forceLocal)
        ps->WriteLocalFile(name, stored.data(), size, done, ref, 0);
    else
        ps->WriteFile(name, stored.data(), size, done, ref, 0);
    return 0;
}

int SimLuaProxy::ErasePersistentString(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const int ref = TakeFunctionRef(L, 2);
    Services().storage->EraseFile(name, StorageCallback::Bind<SimLuaProxy, &SimLuaProxy::OnEraseComplete>(this), ref,
                                  0);
    return 0;
}

int SimLuaProxy::CheckPersistentStringExists(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const int ref = TakeFunctionRef(L, 2);
    Services().storage->FileExists(name, StorageCallback::Bind<SimLuaProxy, &SimLuaProxy::OnExistsComplete>(this), ref,
                                   0);
    return 0;
}

int SimLuaProxy::LoadUserFile(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    std::string resolved, bytes, text;
    // The read uses the resolved path, not the text the script passed. A refused or unreadable
    // path returns no value, which a script can tell from the empty string it gets for undecodable
    // contents.
    if (!UserFileAccess::ResolveReadablePath(path, resolved) || !UserFileAccess::ReadTextFile(resolved, bytes))
        return 0;
    // A file without the header is taken as an envelope as a whole; one that
    // does not decode reads as an empty text.
    ReadPersistentString(bytes.data(), bytes.size(), true, text);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int SimLuaProxy::ImportSave(lua_State* L)
{
    const char* branch = luaL_optstring(L, 1, "release");
    // The reset is requested only when ImportSaves reports true; otherwise the running game
    // carries on.
    if (Services().storage->ImportSaves(branch))
        mGame.RequestReset();
    return 0;
}

int SimLuaProxy::RemoveBetaStorageFiles(lua_State* L)
{
    const char* branch = luaL_optstring(L, 1, "");
    Services().storage->RemoveBetaFiles(branch);
    return 0;
}

int SimLuaProxy::RemoveSingleStorageFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, "");
    Services().storage->RemoveSingleFile(name);
    return 0;
}

int SimLuaProxy::UserChooseDirectory(lua_State* L)
{
    const char* title = luaL_checkstring(L, 1);
    const std::string folder = BrowseForFolder(title);
    if (folder.empty())
        return 0;
    // The user's choice is what lets LoadUserFile read below this folder.
    UserFileAccess::AddPickedFolder(folder);
    lua_pushlstring(L, folder.data(), folder.size());
    return 1;
}

int SimLuaProxy::GetFileModificationTime(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    // The path rule of io.open: a script learns nothing of files it could not open.
    if (!IsScriptPathAllowed(path, false))
    {
        lua_pushnil(L);
        lua_pushfstring(L, "cannot obtain information from file '%s': invalid filepath", path);
        return 2;
    }
    std::string full;
    GetFullFilePath(full, path);
    PathInfo info;
    // Preset so that an empty resolved path, which skips GetPathInfo, is still reported with the
    // ENOENT text.
    int error = ENOENT;
    if (!full.empty() && GetPathInfo(full, info, &error))
    {
        char text[32];
        // Sixteen hex digits with leading zeros: a time of 255 becomes 00000000000000ff. Equal
        // width makes the texts sort byte by byte in the order of the unsigned times, and text
        // avoids the rounding a floating-point Lua number could bring.
        snprintf(text, sizeof(text), "%016" PRIx64, static_cast<uint64_t>(info.mModifiedTime));
        lua_pushstring(L, text);
        return 1;
    }
    lua_pushnil(L);
    lua_pushfstring(L, "cannot obtain information from file '%s': %s", path, strerror(error));
    return 2;
}

int SimLuaProxy::OnAssetPathResolve(lua_State* L)
{
    const char* from = luaL_checkstring(L, 1);
    const char* to = luaL_checkstring(L, 2);
    // Only a source path with "sound/" somewhere in it, in lower case, can be redirected, and a
    // path mapped to itself is ignored.
    if (strcmp(from, to) == 0 || !strstr(from, "sound/"))
        return 0;
    // The target is a path a script chose: it must stay where script reads may go.
    if (!IsScriptPathAllowed(to, false))
    {
        LogMessage(LOG_WARNING, LOG_SOUND, "OnAssetPathResolve: refused target '%s' for '%s'", to, from);
        return 0;
    }
    AddPathRedirect(from, to);
    return 0;
}

int SimLuaProxy::GetModDirectoryNames(lua_State* L)
{
    // No mods folder lists as no mods.
    const std::vector<std::string> names = GetSubfolderNames("../mods");
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i)
    {
        lua_pushlstring(L, names[i].data(), names[i].size());
        // Lua arrays count from 1, so names[0] goes to index 1. lua_rawseti pops the name, which
        // leaves the table on top for the next round and for the return.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}
