/*
 * Registers named envelopes in the game's shared table for one component and removes them when
 * that component is destroyed, using the slots it noted on the way in.
 */
#include "game/components/render/envelopecomponent.h"

#include "game/components/componentcontext.h"
#include "gamelib/curveenvelope.h"
#include "systemlib/logger.h"

::ComponentID EnvelopeComponent::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("envelope");
    return id;
}

EnvelopeComponent::~EnvelopeComponent()
{
    // The table belongs to the game object, which outlives every entity.
    if (mTable)
        for (uint32_t slot : mSlots)
            mTable->Remove(slot);
}

bool EnvelopeComponent::AddEnvelope(const HashedString& name, EnvelopeBase* envelope)
{
    EnvelopeTable* table = GetComponentEnvelopes(*this);
    if (!table)
    {
        // With no table to take it, the envelope is deleted here, so the caller must not use it
        // again.
        LogMessage(LOG_ERROR, LOG_SIM, "Envelope '%s' refused: the game has no envelope table", name.GetText());
        delete envelope;
        return false;
    }
    const uint32_t slot = table->Add(name, envelope);
    if (slot == EnvelopeRef::kNone)
        return false;
    // Noted only once a slot is granted, so the destructor never removes a refused entry.
    mTable = table;
    mSlots.push_back(slot);
    return true;
}
