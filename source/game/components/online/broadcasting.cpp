/*
 * Forwards chat events from the display dispatcher to the simulation's script host.
 * OnAddedToEntity stores the simulation that OnEvent later needs to reach the scripts.
 */
#include "game/components/online/broadcasting.h"

#include "gamelib/broadcastmanager.h"
#include "simlib/entity.h"
#include "simlib/simhost.h"
#include "simlib/simowner.h"

void Broadcasting::OnAddedToEntity()
{
    const Entity* entity = GetEntity();
    mSim = entity ? entity->GetSim() : nullptr;
    EventDispatcher* events = mSim && mSim->GetOwner() ? mSim->GetOwner()->GetDisplayEventDispatcher() : nullptr;
    // The count test keeps a repeated call from adding this listener twice.
    if (events && GetSubscriptionCount(events) == 0)
        events->AddListener(this, DISPLAY_EVENT_CHAT);
}

bool Broadcasting::OnEvent(const GameEvent& event)
{
    ScriptHost* scripts = mSim ? mSim->GetScriptHost() : nullptr;
    // Without a script host the message is dropped.
    if (event.GetType() == DISPLAY_EVENT_CHAT && scripts)
        if (const auto* chat = dynamic_cast<const ChatMessageEvent*>(&event))
            DeliverBroadcastMessage(*scripts, chat->mSender, chat->mText);
    return true;
}
