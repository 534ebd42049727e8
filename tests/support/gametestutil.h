#pragma once

// A data folder of scripts mounted as "DEV" for one test, and a small owner
// for driving a simulation without a game object.

#include "scriptlib/scripthost.h"
#include "systemlib/eventdispatcher.h"
#include "simlib/sim.h"
#include "simlib/simowner.h"
#include "support/nullservices.h"
#include "support/tempfolder.h"
#include "systemlib/hashedstring.h"
#include "systemlib/filesystem/localfilesystem.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"

#include "lua.hpp"

#include <string>

class ScriptDataFolder
{
public:
    ScriptDataFolder()
    {
        if (!sStringPool)
            sStringPool = new StringPool();
        InitializeFileSystem();
        RegisterFileSystem(new LocalFileSystem(), "DEV=" + mFolder.Path(), false);
        SetLuaErrorShown(false);
    }
    ~ScriptDataFolder() { ShutdownFileSystem(); }
    void Write(const std::string& relative, const std::string& text) { TempFolder::Write(mFolder / relative, text); }
    const TempFolder& Folder() const { return mFolder; }

private:
    TempFolder mFolder;
};

class TestOwner : public SimOwner
{
public:
    uint32_t mState = 0;
    bool mNetbook = false;
    bool mDebugCamera = false;
    EventDispatcher mEvents;

    uint32_t GetState() const override { return mState; }
    bool IsNetbookMode() const override { return mNetbook; }
    bool IsDebugCameraEnabled() const override { return mDebugCamera; }
    bool IsDebugRenderEnabled() const override { return false; }
    ScriptHostSettings GetScriptHostSettings() const override { return ScriptHostSettings(); }
    EventDispatcher* GetGameEventDispatcher() override { return &mEvents; }
    SceneNode* GetWorldRoot() override { return nullptr; }
    SceneNode* GetUIRoot() override { return nullptr; }

    // The null services, without a save storage: a bare Sim never saves.
    const EngineServices& Services() const { return mNull.WithoutStorage(); }
    NullServices mNull;
};

// A global number of the Sim's script state (0 when it is not a number).
inline double ScriptNumber(Sim& sim, const char* name)
{
    lua_State* L = sim.GetLuaState();
    lua_getglobal(L, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}
