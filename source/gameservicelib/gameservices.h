#pragma once

// The platform's system and game services as the game object and the
// simulation see them. The application makes one of each at start-up (the
// game service given the system service) and deletes them at shutdown;
// default/ holds the back-end with no provider installed.

#include "systemlib/polymorphicbase.h"

class Sim;
struct lua_State;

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
};

// A player of the game-service provider.
class GamePlayer;

class GameService : public PolymorphicBase
{
public:
    // Player slot 0 of the provider; null without one.
    virtual GamePlayer* GetCurrentPlayer() = 0;
    // Updates the provider when one exists; once per frame.
    virtual void Update() = 0;
    virtual void SetSim(Sim* sim) = 0;
    virtual void ClearSim() = 0;
    // Registers the script class GameService and the global TheGameService.
    virtual void RegisterScriptClass(lua_State* L) = 0;
};
