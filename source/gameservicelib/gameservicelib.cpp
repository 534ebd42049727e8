// The library's two provider pointers and the functions over them.

#include "gameservicelib/default/defaultgameservice.h"
#include "gameservicelib/gameserviceprovider.h"
#include "gameservicelib/systemserviceprovider.h"

#include <cstring>

namespace
{
// Each pointer owns its provider; null means none is installed, and the functions below test for
// that before calling through it.
std::unique_ptr<PlatformGameService> sGameServiceProvider;
std::unique_ptr<PlatformSystemService> sSystemServiceProvider;
} // namespace

// The answer lives on the stack, so a handler that needs it later must copy it. The player pointer
// refers to the caller's storage, for the default provider one of its own slots, and must not be
// used after that provider is destroyed.
void Answer(const AddPlayerRequest& request, uint32_t result, const PlayerInfo* player)
{
    if (!request.mDelegate.mFunction)
        return;
    AddPlayerResult answer;
    answer.mDelegate = request.mDelegate;
    answer.mContext = request.mContext;
    answer.mResult = result;
    answer.mPlayer = player;
    request.mDelegate.mFunction(request.mDelegate.mObject, answer, request.mContext);
}

void Answer(const AwardAchievementRequest& request, uint32_t result)
{
    // Only the function is tested: a delegate with an object but no function is skipped too, and a
    // null object is passed on as it is.
    if (!request.mDelegate.mFunction)
        return;
    AwardAchievementResult answer;
    answer.mDelegate = request.mDelegate;
    answer.mContext = request.mContext;
    answer.mResult = result;
    answer.mAchievement = request.mAchievement;
    // Achievement and progress are echoed from the request, so the handler can tell which award
    // this answers; the progress is not what the platform recorded.
    answer.mProgress = request.mProgress;
    request.mDelegate.mFunction(request.mDelegate.mObject, answer, request.mContext);
}

bool CreateGameServiceProvider(uint32_t numSimultaneousPlayers, DistributionPlatform* platform)
{
    // Checked before construction, so a refused call builds no second provider and leaves the
    // player slots as they were.
    if (sGameServiceProvider)
        return false;
    sGameServiceProvider = std::make_unique<DefaultGameService>(numSimultaneousPlayers, platform);
    return true;
}

bool InstallGameServiceProvider(std::unique_ptr<PlatformGameService> provider)
{
    if (sGameServiceProvider)
        return false;
    sGameServiceProvider = std::move(provider);
    return true;
}

// Pointers from GetGameServiceProvider and GetServicePlayer dangle after this. A new provider can
// then be installed, starting with its own empty slots.
bool DestroyGameServiceProvider()
{
    if (!sGameServiceProvider)
        return false;
    sGameServiceProvider.reset();
    return true;
}

PlatformGameService* GetGameServiceProvider()
{
    return sGameServiceProvider.get();
}

void UpdateGameServiceProvider()
{
    if (sGameServiceProvider)
        sGameServiceProvider->Update();
}

// The index goes to the provider unchecked; the default one asserts that it is below its number of
// slots.
PlayerInfo* GetServicePlayer(uint32_t index)
{
    return sGameServiceProvider ? sGameServiceProvider->GetPlayer(index) : nullptr;
}

// The handler runs in either case before this returns with the default provider, so the caller's
// state must be ready before submitting.
void SubmitAddPlayerRequest(const AddPlayerRequest& request)
{
    if (sGameServiceProvider)
        sGameServiceProvider->AddPlayer(request);
    else
        Answer(request, GAME_SERVICE_NO_PROVIDER, nullptr);
}

void SubmitAwardAchievementRequest(const AwardAchievementRequest& request)
{
    if (sGameServiceProvider)
        sGameServiceProvider->AwardAchievement(request);
    else
        Answer(request, GAME_SERVICE_NO_PROVIDER);
}

// mName starts zeroed and at most 255 bytes are copied, so the last byte stays a terminator. The
// data pointer is kept as given, and the buffer must outlive the request and its clones.
SaveItemRequest::SaveItemRequest(void* object, Completion function, uintptr_t context, const PlayerId& player,
                                 const char* name, uint32_t size, const void* data)
    : SystemRequest(object, function, context), mPlayer(player), mSize(size), mData(data)
{
    if (name)
        strncpy(mName, name, kNameSize - 1);
}

// Clearing the whole array first removes the tail of a longer earlier name and guarantees the
// terminator; a null name leaves it empty.
void SystemResult::SetName(const char* name)
{
    memset(mName, 0, sizeof(mName));
    if (name)
        strncpy(mName, name, sizeof(mName) - 1);
}

bool InstallSystemServiceProvider(std::unique_ptr<PlatformSystemService> provider)
{
    if (sSystemServiceProvider)
        return false;
    sSystemServiceProvider = std::move(provider);
    return true;
}

bool DestroySystemServiceProvider()
{
    if (!sSystemServiceProvider)
        return false;
    sSystemServiceProvider.reset();
    return true;
}

PlatformSystemService* GetSystemServiceProvider()
{
    return sSystemServiceProvider.get();
}

void UpdateSystemServiceProvider()
{
    if (sSystemServiceProvider)
        sSystemServiceProvider->Update();
}

// Without a provider the request is dropped and its completion is not called, unlike the player
// and achievement requests, which are answered with an error.
void SubmitStorageRequest(const StorageRequest& request)
{
    if (sSystemServiceProvider)
        sSystemServiceProvider->SubmitStorageRequest(request);
}

void SubmitSaveItemRequest(const SaveItemRequest& request)
{
    if (sSystemServiceProvider)
        sSystemServiceProvider->SubmitSaveItemRequest(request);
}

void SetSystemServiceStalling(bool stalling)
{
    if (sSystemServiceProvider)
        sSystemServiceProvider->SetStalling(stalling);
}
