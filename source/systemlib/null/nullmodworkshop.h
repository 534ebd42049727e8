#pragma once

// The workshop of a platform without one: no mods, and an update never starts.

#include "systemlib/absentservice.h"
#include "systemlib/steam/modworkshop.h"

class NullModWorkshop : public ModWorkshop
{
public:
    bool UpdateMods(ModWorkshopClient* client) override
    {
        LogAbsentService("UpdateWorkshopMods", "mod workshop");
        return false;
    }
    void ClearCallback() override {}
    const char* GetUpdateState() const override { return "idle"; }
    float GetUpdateProgress() const override { return 0.0f; }
    std::vector<ModInfo> GetModInfo() const override { return {}; }
};
