#include "game/components/online/broadcasting.h"

#include "gamelib/broadcastmanager.h"
#include "simlib/entity.h"
#include "simlib/sim.h"
#include "simlib/simowner.h"

void Broadcasting::OnAddedToEntity()
{
    const Entity* entity = GetEntity();
    mSim = entity ? dynamic_cast<Sim*>(entity->GetSim()) : nullptr;
    EventDispatcher* events = mSim && mSim->GetOwner() ? mSim->GetOwner()->GetDisplayEventDispatcher() : nullptr;
    if (events && GetSubscriptionCount(events) == 0)
        events->AddListener(this, DISPLAY_EVENT_CHAT);
}

bool Broadcasting::OnEvent(const GameEvent& event)
{
    if (event.GetType() == DISPLAY_EVENT_CHAT && mSim)
        if (const auto* chat = dynamic_cast<const ChatMessageEvent*>(&event))
            DeliverBroadcastMessage(*mSim, chat->mSender, chat->mText);
    return true;
}
