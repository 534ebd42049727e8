#pragma once

// A test of the product's game driven by real scripts: a data folder for its
// scripts, a quiet logger writing into that folder, the engine's settings,
// the null services, and helpers to run code in the game's script state and
// read back what it did.

#include "support/gametestutil.h"
#include "support/logcapture.h"

#include "game/wildlorngame.h"
#include "simlib/entitymanager.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ScriptedGameTest : public ::testing::Test
{
protected:
    // The log and settings, with saves kept in the local folder.
    void SetUp() override
    {
        InstallLogAndSettings();
        mSettings.SetValue("STEAM", "DISABLECLOUD", "true", SETTINGS_FILE_USER);
    }
    // A fixture that tears down more resets the game first, then its own
    // objects, then calls this.
    void TearDown() override
    {
        mGame.reset();
        sSettings = nullptr;
        sLogger = nullptr;
    }

    // The engine logs into the data folder's "test_log.txt" and reads this
    // fixture's settings.
    void InstallLogAndSettings()
    {
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mData.Folder() / "test_log.txt", "");
        sLogger = &mLogger;
        sSettings = &mSettings;
        mServices.Slots().settings = &mSettings;
    }
    // Starts the game given over the services; the game's script state is L.
    void Start(std::unique_ptr<cWildlornGame> game)
    {
        mGame = std::move(game);
        ASSERT_TRUE(mGame->StartPlaying());
        L = mGame->GetSimulation()->GetLuaState();
    }

    // The game's script state as it is now (a reset of the simulation makes
    // a new one).
    lua_State* Lua() { return mGame->GetSimulation()->GetLuaState(); }
    // Runs a chunk in the game's script state; "" or the error text.
    std::string Run(const std::string& code)
    {
        lua_State* l = Lua();
        const int top = lua_gettop(l);
        std::string error;
        if (luaL_loadbuffer(l, code.data(), code.size(), "=test") != 0 || lua_pcall(l, 0, 0, 0) != 0)
            error = lua_tostring(l, -1) ? lua_tostring(l, -1) : "(no message)";
        lua_settop(l, top);
        return error;
    }
    // The value of a script expression as a number (NaN when it fails).
    double Number(const std::string& expression)
    {
        lua_State* l = Lua();
        const int top = lua_gettop(l);
        const std::string code = "return " + expression;
        double value = 0.0 / 0.0;
        if (luaL_loadbuffer(l, code.data(), code.size(), "=test") == 0 && lua_pcall(l, 0, 1, 0) == 0)
            value = lua_tonumber(l, -1);
        lua_settop(l, top);
        return value;
    }
    // The value of a script expression as a string, its bytes all kept
    // ("(error)" when it fails or is no string).
    std::string String(const std::string& expression)
    {
        lua_State* l = Lua();
        const int top = lua_gettop(l);
        const std::string code = "return " + expression;
        std::string value = "(error)";
        if (luaL_loadbuffer(l, code.data(), code.size(), "=test") == 0 && lua_pcall(l, 0, 1, 0) == 0 &&
            lua_isstring(l, -1))
            value.assign(lua_tostring(l, -1), lua_objlen(l, -1));
        lua_settop(l, top);
        return value;
    }
    // One frame of a thirtieth of a second.
    virtual void Frame() { mGame->Update(1.0f / 30.0f); }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // How often the text stands in the log so far.
    size_t LogCount(const std::string& needle) const
    {
        return CountOf(TempFolder::Read(mData.Folder() / "test_log.txt"), needle);
    }
    // The entity of a script global holding an Entity object (by its GetGUID).
    Entity* EntityOfGlobal(const char* name)
    {
        lua_State* l = Lua();
        lua_getglobal(l, name);
        lua_getfield(l, -1, "GetGUID");
        lua_pushvalue(l, -2);
        lua_call(l, 1, 1);
        const uint32_t guid = static_cast<uint32_t>(lua_tonumber(l, -1));
        lua_pop(l, 2);
        return mGame->GetSimulation()->GetEntityManager()->GetEntityByGUID(guid);
    }

    Logger mLogger;
    ScriptDataFolder mData;
    Settings mSettings;
    NullServices mServices;
    std::unique_ptr<cWildlornGame> mGame;
    lua_State* L = nullptr;
};
