#pragma once

// A product game over the null services (a test may fill a slot first),
// running the script the test writes as "scripts/main.lua", with the log in
// the data folder and helpers to run chunks and count log lines.

#include "support/gametestutil.h"

#include "game/wildlorngame.h"
#include "game/wildlornsim.h"
#include "simlib/entitymanager.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class GameFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLogger.SetConsoleThreshold(100);
        mLogger.OpenLogFile(mData.Folder() / "test_log.txt", "");
        sLogger = &mLogger;
        mSettings = new Settings();
        sSettings = mSettings;
        sSettings->SetValue("STEAM", "DISABLECLOUD", "true", SETTINGS_FILE_USER);
    }
    void TearDown() override
    {
        mGame.reset();
        delete mSettings;
        sSettings = nullptr;
        sLogger = nullptr;
    }

    // Writes the main script and starts the game on it.
    void Start(const std::string& mainScript)
    {
        mData.Write("scripts/main.lua", mainScript);
        mGame = std::make_unique<cWildlornGame>(mServices.Get());
        ASSERT_TRUE(mGame->StartPlaying());
        L = mGame->GetSimulation()->GetLuaState();
    }
    WildlornSim& GetSim() { return *static_cast<WildlornSim*>(mGame->GetSimulation()); }

    // Runs a chunk in the simulation's state; "" or the error text.
    std::string Run(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string error;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_settop(L, top);
        return error;
    }
    // The value of a script expression as a number.
    double Number(const std::string& expression)
    {
        const int top = lua_gettop(L);
        const std::string code = "return " + expression;
        double value = 0.0 / 0.0;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") == 0 && lua_pcall(L, 0, 1, 0) == 0)
            value = lua_tonumber(L, -1);
        lua_settop(L, top);
        return value;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            mGame->Update(1.0f / 30.0f);
    }
    size_t LogCount(const std::string& needle)
    {
        const std::string text = TempFolder::Read(mData.Folder() / "test_log.txt");
        size_t count = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }
    // The entity of a script global holding an entity object.
    Entity* EntityOfGlobal(const char* name)
    {
        lua_getglobal(L, name);
        lua_getfield(L, -1, "GetGUID");
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        const uint32_t guid = static_cast<uint32_t>(lua_tonumber(L, -1));
        lua_pop(L, 2);
        return mGame->GetSimulation()->GetEntityManager()->GetEntityByGUID(guid);
    }

    Logger mLogger;
    ScriptDataFolder mData;
    Settings* mSettings = nullptr;
    NullServices mServices;
    std::unique_ptr<cWildlornGame> mGame;
    lua_State* L = nullptr;
};
