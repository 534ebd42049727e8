#pragma once

// The game-service library: per-player services (player slots, identities,
// achievements) behind one process-wide provider, reached through requests
// whose results come back through delegates. A provider answers at once,
// before the submitting call returns. Main thread only.

#include "gameservicelib/playerid.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <memory>

class DistributionPlatform;

enum GameServiceResult : uint32_t
{
    GAME_SERVICE_SUCCESS = 0,
    GAME_SERVICE_NO_PROVIDER = 4,
    GAME_SERVICE_NO_FREE_SLOT = 6,
    GAME_SERVICE_NOT_SUPPORTED = 7,
    // The achievement was awarded before; nothing changed.
    GAME_SERVICE_ALREADY_AWARDED = 8,
};

// Where a request's result goes: function(object, result, context). The
// context travels at pointer size, so it may carry a pointer. A delegate with
// neither object nor function gets no answer.
template <class Result>
struct ResultDelegate
{
    void* mObject = nullptr;
    void (*mFunction)(void* object, const Result& result, uintptr_t context) = nullptr;

    bool IsSet() const { return mObject || mFunction; }
};

struct AddPlayerResult;
struct AwardAchievementResult;

struct AddPlayerRequest
{
    uint32_t mKind = 1;
    ResultDelegate<AddPlayerResult> mDelegate;
    uintptr_t mContext = 0;
    PlayerId mPlayer;
};

struct AwardAchievementRequest
{
    uint32_t mKind = 2;
    ResultDelegate<AwardAchievementResult> mDelegate;
    uintptr_t mContext = 0;
    PlayerId mPlayer;
    PlayerId mAchievement;
    float mProgress = 0.0f;
};

struct AddPlayerResult
{
    ResultDelegate<AddPlayerResult> mDelegate;
    uintptr_t mContext = 0;
    uint32_t mResult = GAME_SERVICE_SUCCESS;
    // The slot that was filled; null on failure.
    const PlayerInfo* mPlayer = nullptr;
};

struct AwardAchievementResult
{
    ResultDelegate<AwardAchievementResult> mDelegate;
    uintptr_t mContext = 0;
    uint32_t mResult = GAME_SERVICE_SUCCESS;
    PlayerId mAchievement;
    float mProgress = 0.0f;
};

// Answers a request through its delegate, when it has one.
void Answer(const AddPlayerRequest& request, uint32_t result, const PlayerInfo* player);
void Answer(const AwardAchievementRequest& request, uint32_t result);

// A game-service provider.
class PlatformGameService : public PolymorphicBase
{
public:
    virtual void AddPlayer(const AddPlayerRequest& request) = 0;
    virtual void AwardAchievement(const AwardAchievementRequest& request) = 0;
    // A query the default provider answers true.
    virtual bool IsAvailable() const = 0;
    virtual bool IsPlayerActive(const PlayerId& player) const = 0;
    virtual bool IsPlayerActiveAt(uint32_t index) const = 0;
    virtual PlayerInfo* GetPlayer(uint32_t index) = 0;
    virtual void Update() = 0;
};

// Installs the default provider with that many player slots, awarding
// achievements through the platform when one is given; false (the first
// provider kept) when one is installed.
bool CreateGameServiceProvider(uint32_t numSimultaneousPlayers, DistributionPlatform* platform = nullptr);
// Installs a provider of the caller's; false (the provider deleted, the
// installed one kept) when one is installed.
bool InstallGameServiceProvider(std::unique_ptr<PlatformGameService> provider);
// Deletes the provider; false when there is none.
bool DestroyGameServiceProvider();
// The installed provider, or null.
PlatformGameService* GetGameServiceProvider();
void UpdateGameServiceProvider();
// The provider's player at the index; null without a provider.
PlayerInfo* GetServicePlayer(uint32_t index);
// To the provider; without one the delegate gets GAME_SERVICE_NO_PROVIDER.
void SubmitAddPlayerRequest(const AddPlayerRequest& request);
void SubmitAwardAchievementRequest(const AwardAchievementRequest& request);
