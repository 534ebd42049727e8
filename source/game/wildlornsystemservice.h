#pragma once

// The game's system service: save storage through the system-service
// provider behind a write-back cache, focus, the safe area, the stalling
// hint and the bug reporter, for scripts through TheSystemService (binding:
// systemservice_lua.cpp). This platform installs no provider, so
// storage never becomes available here and no callback is answered; a
// provider that is installed drives the completion handlers below. It calls
// back the script globals "OnSaveLoadError" and "SetPauseFromCode".
// Main thread only.

#include "gameservicelib/gameservices.h"
#include "gameservicelib/playerid.h"
#include "gameservicelib/systemserviceprovider.h"
#include "scriptlib/pendingcallback.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class Sim;

// CRC-32 of storage items, a change detector: polynomial 0x0112FE7A, most
// significant bit first, initial value 0, no final XOR.
uint32_t StorageCrc32(const void* data, size_t size);

struct StorageItem
{
    uint32_t mCrc = 0;
    uint32_t mSize = 0;
    bool mSynchronised = false;
    char mName[SaveItemRequest::kNameSize] = {};
    std::vector<uint8_t> mData;
};

// The cached items by the hash of their names, in hash order.
class StorageCache
{
public:
    // Adds the item, or replaces a cached one whose bytes differ; an item of
    // the same bytes is left as it is.
    void Put(const char* name, const void* data, uint32_t size, bool synchronised);
    StorageItem* Find(const char* name);
    // The unsynchronised item last in the cache's order; null when none.
    StorageItem* LastUnsynchronised();
    void MarkAllUnsynchronised();
    size_t GetCount() const { return mItems.size(); }

private:
    std::map<uint32_t, StorageItem> mItems;
};

enum SystemOperation : uint32_t
{
    SYSTEM_OPERATION_PREPARE = 0,
    SYSTEM_OPERATION_LOAD = 1,
    SYSTEM_OPERATION_SAVE = 2,
    SYSTEM_OPERATION_DELETE = 3,
    SYSTEM_OPERATION_NONE = 4,
};
constexpr uint32_t kSystemResultNone = 7;

enum SystemCompletion
{
    SYSTEM_STORAGE_PREPARED,
    SYSTEM_STORAGE_OVERWRITTEN,
    SYSTEM_ITEM_LOADED,
    SYSTEM_ITEM_SAVED,
    SYSTEM_ITEM_DELETED,
    SYSTEM_PASS_THROUGH,
    SYSTEM_ITEM_SYNCHRONISED,
    SYSTEM_COMPLETION_COUNT
};

class WildlornSystemService : public SystemService
{
public:
    static constexpr uint32_t kStorageSize = 25u * 1024u * 1024u;

    WildlornSystemService();
    // Releases the cache and deletes an installed provider.
    ~WildlornSystemService() override;
    WildlornSystemService(const WildlornSystemService&) = delete;
    WildlornSystemService& operator=(const WildlornSystemService&) = delete;

    // SystemService. SetSim takes references to the globals
    // "OnSaveLoadError" and "SetPauseFromCode" as they are now.
    void SetSim(Sim* sim) override;
    void ClearSim() override;
    // The script class, and every call into the scripts, live in
    // systemservice_lua.cpp.
    void RegisterScriptClass(lua_State* L) override;
    void Update() override;
    void SetPlayer(const PlayerInfo& player) override { mPlayer = player.mId; }

    // The script surface (the callback is the function at that stack index, or none).
    void PrepareStorage(lua_State* L, int callback);
    void OverwriteStorage(lua_State* L, int callback);
    // 2: synchronises the next item; 3: erases the save of that name through
    // the simulation's storage; anything else does nothing.
    void RetryOperation(uint32_t operation, const char* name);
    void ClearLastOperation();

    // A system event: type 2 is focus (value 1 gained); 1 is ignored;
    // anything else is logged.
    void OnSystemEvent(uint32_t type, uint32_t value);
    // The handler a provider answers that kind of completion through.
    SystemRequest::Completion GetCompletion(SystemCompletion which) const { return mCompletions[which]; }

    bool IsStorageAvailable() const { return mStorageAvailable; }
    bool mStorageEnabled = true;
    bool mAutosaveEnabled = true;
    bool HasFocus() const { return mHasFocus; }
    uint32_t GetLastOperation() const { return mLastOperation; }
    uint32_t GetLastResult() const { return mLastResult; }
    const PlayerId& GetPlayer() const { return mPlayer; }
    StorageCache& GetCache() { return mCache; }
    Sim* GetSim() const { return mSim; }

private:
    static void OnStoragePrepared(void* object, const SystemRequest& request, uintptr_t context);
    static void OnStorageOverwritten(void* object, const SystemRequest& request, uintptr_t context);
    static void OnItemLoaded(void* object, const SystemRequest& request, uintptr_t context);
    static void OnItemSaved(void* object, const SystemRequest& request, uintptr_t context);
    static void OnItemDeleted(void* object, const SystemRequest& request, uintptr_t context);
    static void OnPassThrough(void* object, const SystemRequest& request, uintptr_t context);
    static void OnItemSynchronised(void* object, const SystemRequest& request, uintptr_t context);

    void SynchroniseNextItem();
    // Answers a pending callback (no longer pending when it runs) with a boolean.
    void CallOnce(PendingCallback& callback, bool value, const char* label);
    void ReportError(uint32_t operation, const char* name, uint32_t code, const char* label);
    // Tells the scripts' pause global whether the game lost focus.
    void CallPause();
    void Finish(const SystemResult& result);

    Sim* mSim = nullptr;
    lua_State* mLuaState = nullptr;
    StorageCache mCache;
    PlayerId mPlayer;
    bool mStorageAvailable = false;
    bool mHasFocus = true;
    uint32_t mLastOperation = SYSTEM_OPERATION_NONE;
    uint32_t mLastResult = kSystemResultNone;
    SystemRequest::Completion mCompletions[SYSTEM_COMPLETION_COUNT];
    PendingCallback mPrepareCallback;
    PendingCallback mSynchroniseCallback;
    // The script globals' values when the Sim was set: held for every call.
    PendingCallback mErrorCallback;
    PendingCallback mPauseCallback;
};
