/*
 * Passes achievements on to the game-service library and takes the library's answers through
 * static callbacks. The constructor sets up the provider and asks for one player, and Update keeps
 * the provider running. An award looks up its registered id by the hash of the name and goes out
 * for player slot 0. Between SetSim and ClearSim the service holds plain pointers to a simulation
 * and its script state.
 */
#include "game/wildlorngameservice.h"

#include "simlib/sim.h"
#include "systemlib/assert.h"
#include "systemlib/hashedstring.h"
#include "systemlib/logger.h"

#include <cstddef>

WildlornGameService::WildlornGameService(SystemService* systemService, DistributionPlatform* platform)
    : mSystemService(systemService)
{
    // Deleting a provider someone else installed would leave them with a
    // dangling one; only the service that installed it removes it.
    mOwnsProvider = CreateGameServiceProvider(1, platform);
    AddPlayerRequest request;
    // The callbacks are static, so the object travels in the delegate and comes back as their
    // first argument.
    request.mDelegate.mObject = this;
    request.mDelegate.mFunction = &WildlornGameService::OnPlayerAdded;
    request.mContext = reinterpret_cast<uintptr_t>(this);
    request.mPlayer = PlayerId("Player 1");
    SubmitAddPlayerRequest(request);
}

WildlornGameService::~WildlornGameService()
{
    if (mOwnsProvider)
        DestroyGameServiceProvider();
}

void WildlornGameService::OnPlayerAdded(void* object, const AddPlayerResult& result, uintptr_t context)
{
    WildlornGameService* self = static_cast<WildlornGameService*>(object);
    // A failed request, an answer without a player, or a service made without a system service
    // changes nothing here.
    if (result.mResult == GAME_SERVICE_SUCCESS && result.mPlayer && self->mSystemService)
        self->mSystemService->SetPlayer(*result.mPlayer);
}

void WildlornGameService::OnAchievementAwarded(void* object, const AwardAchievementResult& result, uintptr_t context)
{
    // Only a string id can be printed with %s, so a success with another kind of id goes unlogged.
    if (result.mResult == GAME_SERVICE_SUCCESS && result.mAchievement.GetType() == PlayerId::String)
        LogMessage(LOG_INFO, LOG_GENERAL, "[GameService] Achievement awarded: %s", result.mAchievement.GetString());
}

PlayerInfo* WildlornGameService::GetCurrentPlayer()
{
    return GetServicePlayer(0);
}

void WildlornGameService::Update()
{
    UpdateGameServiceProvider();
}

void WildlornGameService::SetSim(Sim* sim)
{
    VASSERT(NULL != sim);
    VASSERT(NULL != sim->GetLuaState());
    mSim = sim;
    mLuaState = sim->GetLuaState();
}

void WildlornGameService::ClearSim()
{
    mSim = nullptr;
    mLuaState = nullptr;
}

void WildlornGameService::RegisterAchievement(const char* name, const PlayerId& id)
{
    mAchievements[StringHash(name)] = id;
}

void WildlornGameService::AwardAchievement(const char* name)
{
    VASSERT(NULL != name);
    auto found = mAchievements.find(StringHash(name));
    if (found == mAchievements.end())
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "[GameService] AwardAchievement failed: %s is not a valid achievement.",
                   name);
        return;
    }
    // A script reaches this: without a player the award is refused, never
    // a stop.
    PlayerInfo* currentPlayer = GetServicePlayer(0);
    // VREFUSE answers true when its condition fails, so this return is the branch without a
    // player, and currentPlayer can be read below.
    if (VREFUSE(NULL != currentPlayer))
        return;
    AwardAchievementRequest request;
    request.mDelegate.mObject = this;
    request.mDelegate.mFunction = &WildlornGameService::OnAchievementAwarded;
    request.mContext = reinterpret_cast<uintptr_t>(this);
    request.mPlayer = currentPlayer->mId;
    request.mAchievement = found->second;
    request.mProgress = 1.0f;
    SubmitAwardAchievementRequest(request);
}
