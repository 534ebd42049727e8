#pragma once

// The game's achievement service over the game-service library: it installs
// the default provider, adds the local player "Player 1" (whose id it hands
// to the system service) and awards the achievements scripts register
// through TheGameService. The script class's binding is
// gameservice_lua.cpp. Main thread only.

#include "gameservicelib/gameserviceprovider.h"
#include "gameservicelib/gameservices.h"

#include <cstdint>
#include <map>

class WildlornGameService : public GameService
{
public:
    // Installs the default provider of one player (unless a provider is
    // installed already, which it then leaves to its installer) and adds
    // "Player 1"; a system service given receives the player's id. The
    // platform, when given, keeps the awarded achievements.
    explicit WildlornGameService(SystemService* systemService, DistributionPlatform* platform = nullptr);
    // Deletes the provider it installed.
    ~WildlornGameService() override;
    WildlornGameService(const WildlornGameService&) = delete;
    WildlornGameService& operator=(const WildlornGameService&) = delete;

    // GameService.
    PlayerInfo* GetCurrentPlayer() override;
    void Update() override;
    // Asserts "NULL != sim" and "NULL != sim->GetLuaState()".
    void SetSim(Sim* sim) override;
    void ClearSim() override;
    void RegisterScriptClass(lua_State* L) override; // gameservice_lua.cpp

    // The achievement of that name is the id from now on (a later id of the
    // same name replaces it; names are told apart by their hash alone).
    void RegisterAchievement(const char* name, const PlayerId& id);
    // Submits the award of a registered achievement for the current player;
    // a name never registered is logged and nothing is submitted. An award
    // made now is logged once; one made before is answered "already
    // awarded" and not logged again.
    void AwardAchievement(const char* name);

    Sim* GetSim() const { return mSim; }

private:
    static void OnPlayerAdded(void* object, const AddPlayerResult& result, uintptr_t context);
    static void OnAchievementAwarded(void* object, const AwardAchievementResult& result, uintptr_t context);

    SystemService* mSystemService;
    Sim* mSim = nullptr;
    lua_State* mLuaState = nullptr;
    bool mOwnsProvider = false;
    std::map<uint32_t, PlayerId> mAchievements;
};
