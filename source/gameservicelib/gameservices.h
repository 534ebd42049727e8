#pragma once

// The platform's system and game services as the game object and the
// simulation see them. The application makes one of each at start-up (the
// game service given the system service) and deletes them at shutdown.
// default/ holds the back-end with no provider installed and the default
// game-service provider; gameserviceprovider.h and systemserviceprovider.h
// are the library the real services stand on.

#include "systemlib/polymorphicbase.h"

class Sim;
struct lua_State;
struct PlayerInfo;

class SystemService : public PolymorphicBase
{
public:
    // Attaches the service to the simulation after each reset.
    virtual void SetSim(Sim* sim) = 0;
    // Detaches it before the simulation goes away.
    virtual void ClearSim() = 0;
    // Registers the script class SystemService and the global TheSystemService.
    virtual void RegisterScriptClass(lua_State* L) = 0;
    // The per-step hook.
    virtual void Update() = 0;
    // The local player, whose id the service keeps (the game service hands
    // it over once the player is added).
    virtual void SetPlayer(const PlayerInfo& player) = 0;
};

class GameService : public PolymorphicBase
{
public:
    // Player slot 0 of the provider; null without one.
    virtual PlayerInfo* GetCurrentPlayer() = 0;
    // Updates the provider when one exists; once per frame.
    virtual void Update() = 0;
    virtual void SetSim(Sim* sim) = 0;
    virtual void ClearSim() = 0;
    // Registers the script class GameService and the global TheGameService.
    virtual void RegisterScriptClass(lua_State* L) = 0;
};
