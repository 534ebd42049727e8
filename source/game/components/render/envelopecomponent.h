#pragma once

// The envelopes a script made through its entity's EnvelopeManager: each is
// handed to the game's envelope table under its name, and removed from it
// (and deleted) with this component.

#include "simlib/component.h"

#include <cstdint>
#include <vector>

class EnvelopeBase;
class EnvelopeTable;

class EnvelopeComponent : public Component
{
public:
    ~EnvelopeComponent() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "EnvelopeComponent"; }

    // Hands the envelope (now owned by the table) to the game's table under
    // the name; false, the envelope deleted, when there is no table or it is
    // full.
    bool AddEnvelope(const HashedString& name, EnvelopeBase* envelope);
    const std::vector<uint32_t>& GetSlots() const { return mSlots; }

private:
    EnvelopeTable* mTable = nullptr;
    std::vector<uint32_t> mSlots;
};
