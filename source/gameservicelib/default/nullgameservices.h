#pragma once

// The system and game services with no provider installed: nothing is
// stored, awarded or reported, there is no player, and no script class is
// registered. They keep the simulation they are attached to.

#include "gameservicelib/gameservices.h"

class NullSystemService : public SystemService
{
public:
    void SetSim(Sim* sim) override { mSim = sim; }
    void ClearSim() override { mSim = nullptr; }
    void RegisterScriptClass(lua_State* L) override {}
    void Update() override {}
    Sim* GetSim() const { return mSim; }

private:
    Sim* mSim = nullptr;
};

class NullGameService : public GameService
{
public:
    explicit NullGameService(SystemService* systemService) : mSystemService(systemService) {}

    GamePlayer* GetCurrentPlayer() override { return nullptr; }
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
