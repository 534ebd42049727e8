#pragma once

// The component through which scripts hear the broadcasting manager: it
// listens for chat events (display event 5: the stream's chat and the
// manager's status lines) on the game's display dispatcher and hands each
// one to the script function OnMessageReceived(sender, text). Its script
// class, BroadcastingOptions, acts on the game's one manager, not on the
// component. Main thread only.

#include "simlib/component.h"
#include "systemlib/eventdispatcher.h"

#include <string>

class ScriptHost;
class SimHost;

class Broadcasting : public Component, public EventListener
{
public:
    static ::ComponentID ComponentID() { return MakeComponentID("broadcasting"); }
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Broadcasting"; }

    // Remembers the entity's simulation and joins its owner's display events.
    void OnAddedToEntity() override;
    // A chat event goes to the script; every event is handled.
    bool OnEvent(const GameEvent& event) override;

private:
    SimHost* mSim = nullptr;
};

// Calls the script global OnMessageReceived(sender, text) of the simulation
// through its script host's CallLua (defined with the script class).
void DeliverBroadcastMessage(ScriptHost& scripts, const std::string& sender, const std::string& text);
