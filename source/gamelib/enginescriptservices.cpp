/*
 * Answers the script host's file questions by opening a handle, reading its status and closing it
 * again on every path.
 */
#include "gamelib/enginescriptservices.h"

#include "systemlib/vornfile.h"

bool EngineScriptServices::ReadWholeFile(const std::string& path, std::string& out)
{
    // Cleared first, so a failed read leaves an empty string.
    out.clear();
    FileHandle* handle = FileOpen(path.c_str(), FILE_MODE_BINARY);
    const bool ok = FileGetStatus(handle) == FILE_STATUS_READY;
    if (ok)
        out.assign(reinterpret_cast<const char*>(FileGetData(handle)), FileGetSize(handle));
    FileClose(handle);
    return ok;
}

bool EngineScriptServices::ExistsOnDataMount(const std::string& path)
{
    FileHandle* handle = FileOpenStream(path.c_str(), FILE_MODE_BINARY, HashedString("DEV"));
    // Any status other than not-found counts as existing.
    const bool found = FileGetStatus(handle) != FILE_STATUS_NOT_FOUND;
    FileClose(handle);
    return found;
}
