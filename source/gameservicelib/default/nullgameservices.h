#pragma once

// The system and game services with no provider installed: nothing is
// stored, awarded or reported, the game service has no player, and no script
// class is registered. They keep the simulation they are attached to (and
// the system service the player it was given).

#include "gameservicelib/gameservices.h"
#include "gameservicelib/playerid.h"

class NullSystemService : public SystemService
{
public:
    void SetSim(Sim* sim) override { mSim = sim; }
    void ClearSim() override { mSim = nullptr; }
    void RegisterScriptClass(lua_State* L) override {}
    void Update() override {}
    void SetPlayer(const PlayerInfo& player) override { mPlayer = player.mId; }
    Sim* GetSim() const { return mSim; }
    const PlayerId& GetPlayer() const { return mPlayer; }

private:
    Sim* mSim = nullptr;
    PlayerId mPlayer;
};

class NullGameService : public GameService
{
public:
    explicit NullGameService(SystemService* systemService) : mSystemService(systemService) {}

    PlayerInfo* GetCurrentPlayer() override { return nullptr; }
    void Update() override {}
    void SetSim(Sim* sim) override { mSim = sim; }
    void ClearSim() override { mSim = nullptr; }
    void RegisterScriptClass(lua_State* L) override {}
    SystemService* GetSystemService() const { return mSystemService; }
    Sim* GetSim() const { return mSim; }

private:
    SystemService* mSystemService;
    Sim* mSim = nullptr;
};
