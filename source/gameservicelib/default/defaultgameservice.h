#pragma once

// The game-service provider of this platform: one local player slot, and
// achievements kept by the distribution platform when it keeps them
// (answered "not supported" otherwise).

#include "gameservicelib/gameserviceprovider.h"

class DefaultGameService : public PlatformGameService
{
public:
    // Asserts "MaxSimultaneousPlayers >= numSimultaneousPlayers".
    // The platform, when given, outlives the provider.
    explicit DefaultGameService(uint32_t numSimultaneousPlayers, DistributionPlatform* platform = nullptr);

    // Fills the next free slot with the request's player (a string id, which
    // also names it) and answers 0 with it; 6 and no player when none is free.
    void AddPlayer(const AddPlayerRequest& request) override;
    // Awards the request's achievement (a string id) through the platform:
    // 0 when awarded now, 8 when it was awarded before, 7 without a platform
    // that keeps it.
    void AwardAchievement(const AwardAchievementRequest& request) override;
    bool IsAvailable() const override { return true; }
    // Whether an active player of the slots has that id.
    bool IsPlayerActive(const PlayerId& player) const override;
    // Assert "mNumSimultaneousPlayers > index".
    bool IsPlayerActiveAt(uint32_t index) const override;
    PlayerInfo* GetPlayer(uint32_t index) override;
    void Update() override {}

private:
    uint32_t mNumSimultaneousPlayers;
    DistributionPlatform* mPlatform;
    uint32_t mPlayersAdded = 0;
    PlayerInfo mPlayers[MaxSimultaneousPlayers];
};
