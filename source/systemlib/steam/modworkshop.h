#pragma once

// The workshop: the player's subscribed mods, listed, detailed, downloaded
// and unpacked into "../mods" by one update at a time. One object per
// process, made by the application; the null back-end
// (null/nullmodworkshop.h) has no mods and starts no update. Main thread only.

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <string>
#include <vector>

// One subscribed mod.
struct ModInfo
{
    uint64_t mPublishedId = 0;
    std::string mTitle;
    std::string mDescription;
    bool mUpdateSucceeded = false;
    std::string mUpdateMessage;
};

// "workshop-" followed by the published id in decimal: the mod's folder name.
std::string GetWorkshopModFolderName(uint64_t publishedId);

// Who started an update: told once when it ends, and asked for the version
// the scripts give a mod while it runs.
class ModWorkshopClient
{
public:
    virtual ~ModWorkshopClient() = default;
    virtual void OnUpdateModsComplete(bool success, const std::string& message) = 0;
    virtual std::string GetModVersion(const std::string& modName) = 0;
};

class ModWorkshop : public PolymorphicBase
{
public:
    // Starts one update; false when it could not start (the client is then
    // never told). No update starts while one is pending.
    virtual bool UpdateMods(ModWorkshopClient* client) = 0;
    // Forgets the pending client, so no completion reaches it.
    virtual void ClearCallback() = 0;
    // "idle", "list", "details" or "download", and the progress of that step.
    virtual const char* GetUpdateState() const = 0;
    virtual float GetUpdateProgress() const = 0;
    virtual std::vector<ModInfo> GetModInfo() const = 0;
};
