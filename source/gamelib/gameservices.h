#pragma once

// The platform's system and game services as the game object and the
// simulation see them. These classes are their null back-ends: no provider
// is installed, so nothing is stored, awarded or reported, and no script
// class is registered. The platform layer derives its real services from them.

#include "systemlib/polymorphicbase.h"

class Sim;
struct lua_State;

class SystemService : public PolymorphicBase
{
public:
    // Attaches the service to the simulation after each reset.
    virtual void SetSim(Sim* sim) { mSim = sim; }
    // Detaches it before the simulation goes away.
    virtual void ClearSim() { mSim = nullptr; }
    // Registers the script class SystemService and the global TheSystemService.
    virtual void RegisterScriptClass(lua_State* L) {}
    // The per-step hook.
    virtual void Update() {}
    Sim* GetSim() const { return mSim; }

private:
    Sim* mSim = nullptr;
};

// A player of the game-service provider.
class GamePlayer;

class GameService : public PolymorphicBase
{
public:
    explicit GameService(SystemService* systemService) : mSystemService(systemService) {}

    // Player slot 0 of the provider; null without one.
    virtual GamePlayer* GetCurrentPlayer() { return nullptr; }
    // Updates the provider when one exists.
    virtual void Update() {}
    virtual void SetSim(Sim* sim) { mSim = sim; }
    virtual void ClearSim() { mSim = nullptr; }
    // Registers the script class GameService and the global TheGameService.
    virtual void RegisterScriptClass(lua_State* L) {}
    SystemService* GetSystemService() const { return mSystemService; }

private:
    SystemService* mSystemService;
    Sim* mSim = nullptr;
};
