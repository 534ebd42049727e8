/*
 * Fills a fixed array of player slots in order and passes achievement awards on to the platform,
 * reporting each outcome through Answer before the call returns. mPlayersAdded is both the count
 * of filled slots and the index of the next one; nothing here lowers it, so a slot stays taken for
 * the life of the provider.
 */
#include "gameservicelib/default/defaultgameservice.h"

#include "systemlib/assert.h"
#include "systemlib/distributionplatform.h"

DefaultGameService::DefaultGameService(uint32_t numSimultaneousPlayers, DistributionPlatform* platform)
    : mNumSimultaneousPlayers(numSimultaneousPlayers), mPlatform(platform)
{
    VASSERT(MaxSimultaneousPlayers >= numSimultaneousPlayers);
}

void DefaultGameService::AddPlayer(const AddPlayerRequest& request)
{
    // With one slot, the first request fills index 0 and raises the count to 1; the second finds 1
    // >= 1 and is turned away.
    if (mPlayersAdded >= mNumSimultaneousPlayers)
    {
        Answer(request, GAME_SERVICE_NO_FREE_SLOT, nullptr);
        return;
    }
    const char* name = request.mPlayer.GetString();
    PlayerInfo& slot = mPlayers[mPlayersAdded++];
    slot = PlayerInfo(request.mPlayer, name, name, true, true);
    Answer(request, GAME_SERVICE_SUCCESS, &slot);
}

void DefaultGameService::AwardAchievement(const AwardAchievementRequest& request)
{
    // Stays Unsupported without a platform or for an id that is not a string; testing the type
    // first keeps GetString from asserting.
    AchievementAward award = AchievementAward::Unsupported;
    if (mPlatform && request.mAchievement.GetType() == PlayerId::String)
        award = mPlatform->AwardAchievement(request.mAchievement.GetString());
    switch (award)
    {
    case AchievementAward::Awarded:
        Answer(request, GAME_SERVICE_SUCCESS);
        break;
    case AchievementAward::AlreadyAwarded:
        Answer(request, GAME_SERVICE_ALREADY_AWARDED);
        break;
    case AchievementAward::Unsupported:
    case AchievementAward::Refused:
        Answer(request, GAME_SERVICE_NOT_SUPPORTED);
        break;
    }
}

// Unfilled slots cannot match: their id has type None and their active flag is false.
bool DefaultGameService::IsPlayerActive(const PlayerId& player) const
{
    for (uint32_t i = 0; i < mNumSimultaneousPlayers; ++i)
        if (mPlayers[i].mId == player && mPlayers[i].mActive)
            return true;
    return false;
}

bool DefaultGameService::IsPlayerActiveAt(uint32_t index) const
{
    VASSERT(mNumSimultaneousPlayers > index);
    return mPlayers[index].mActive;
}

PlayerInfo* DefaultGameService::GetPlayer(uint32_t index)
{
    VASSERT(mNumSimultaneousPlayers > index);
    return &mPlayers[index];
}
