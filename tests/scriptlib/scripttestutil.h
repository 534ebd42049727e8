// A script host over fake engine services: script files served from memory,
// the log captured in a temporary folder.
#pragma once

#include "scriptlib/scripthost.h"
#include "scriptlib/scriptservices.h"

#include "systemlib/logger.h"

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
    bool ReadWholeFile(const std::string& path, std::string& out) override
    {
        auto found = mFiles.find(path);
        if (found == mFiles.end())
            return false;
        out = found->second;
        return true;
    }
    bool ExistsOnDataMount(const std::string& path) override { return mFiles.count(path) != 0; }
    void OpenUrl(const std::string& url) override { mOpened.push_back(url); }
    std::string GetPlatformUserId() override { return "user-7"; }
    std::string GetCrashReportUrl() override { return mCrashUrl; }

    std::map<std::string, std::string> mFiles;
    std::vector<std::string> mOpened;
    std::string mCrashUrl;
};

class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mFolder / "log.txt", "");
        sLogger = &mLogger;
        SetScriptServices(&mServices);
        SetLuaErrorShown(false);
        SetUserDataCollection(false);
        mHost.StartLua(ScriptHostSettings{});
        L = mHost.GetState();
    }
    void TearDown() override
    {
        mHost.Close();
        SetScriptServices(nullptr);
        sLogger = nullptr;
    }

    // Runs a chunk unprotected by the host's error reporting; "" or the error.
    std::string Run(const std::string& code)
    {
        int top = lua_gettop(L);
        std::string error;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_settop(L, top);
        return error;
    }
    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return value;
    }
    std::string LogText() { return TempFolder::Read(mFolder / "log.txt"); }
    size_t LogCount(const std::string& needle)
    {
        std::string text = LogText();
        size_t count = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }

    TempFolder mFolder;
    Logger mLogger;
    FakeScriptServices mServices;
    ScriptHost mHost;
    lua_State* L = nullptr;
};
