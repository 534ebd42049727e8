// A script host over fake platform services and the real file layer, with a
// temporary data folder mounted as "DEV" and the log captured beside it.
#pragma once

#include "scriptlib/scripthost.h"
#include "scriptlib/scriptservices.h"

#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"

#include "support/tempfolder.h"

#include "lua.hpp"
// after lua.hpp, which gives lua.h its C linkage
#include "lengine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

class FakeScriptServices : public ScriptServices
{
public:
    void OpenUrl(const std::string& url) override { mOpened.push_back(url); }
    std::string GetPlatformUserId() override { return "user-7"; }
    std::string GetCrashReportUrl() override { return mCrashUrl; }

    std::vector<std::string> mOpened;
    // Empty until a test sets it.
    std::string mCrashUrl;
};

class ScriptTest : public ::testing::Test
{
protected:
    // Returns the path it created, so that mData can be initialised with it and the folder exists
    // before SetUp mounts it.
    static std::string MakeFolder(const std::string& path)
    {
        std::filesystem::create_directories(path);
        return path;
    }

    void SetUp() override
    {
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mFolder / "log.txt", "");
        sLogger = &mLogger;
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mData, false);
        mHost.SetScriptServices(&mServices);
        SetLuaErrorShown(false);
        SetUserDataCollection(false);
        // Comes last, once the log, the mounted folder and the services are in place for the host
        // to use.
        mHost.StartLua(ScriptHostSettings{});
        L = mHost.GetState();
    }
    void TearDown() override
    {
        // Closing the Lua state finalises file objects that scripts left open, so it has to come
        // before the handle count, and the count before the file system shuts down.
        mHost.Close();
        EXPECT_EQ(GetOpenHandleCount(), 0u) << "every script file handle closed";
        ShutdownFileSystem();
        sLogger = nullptr;
    }

    // Runs a chunk unprotected by the host's error reporting; "" or the error.
    std::string Run(const std::string& code)
    {
        // The old height is restored at the end, so neither a result nor an error message stays on
        // the stack.
        int top = lua_gettop(L);
        std::string error;
        // The leading = makes Lua use the name as it stands, so messages begin with test: and the
        // line.
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_settop(L, top);
        return error;
    }
    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        // A number reads as its text. A global that is missing, or is neither string nor number,
        // gives an empty string, because lua_tostring returns null for it.
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return value;
    }
    // A file in the mounted data folder.
    void WriteData(const std::string& name, const std::string& text) { TempFolder::Write(mData + "/" + name, text); }
    std::string ReadData(const std::string& name) { return TempFolder::Read(mData + "/" + name); }
    std::string LogText() { return TempFolder::Read(mFolder / "log.txt"); }
    size_t LogCount(const std::string& needle)
    {
        std::string text = LogText();
        size_t count = 0;
        // The log is read again from disk on each call. The search moves on by one character, so
        // overlapping matches count too.
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }

    TempFolder mFolder;
    // Must stay below mFolder, whose path its initialiser uses. Members are destroyed in reverse
    // order, so the host goes before the services, the logger and the folder.
    std::string mData = MakeFolder(mFolder / "data");
    Logger mLogger;
    FakeScriptServices mServices;
    ScriptHost mHost;
    lua_State* L = nullptr;
};
