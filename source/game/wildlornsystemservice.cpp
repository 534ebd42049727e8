/*
 * Keeps save items in memory, each with a synchronised flag, and turns a storage provider's
 * answers into cache changes, script callbacks and error reports. A completion handler gets the
 * service back as an untyped object, updates its state and passes the result to Finish where a
 * follow-up may be waiting. Writing back is a chain: SynchroniseNextItem submits one item,
 * OnItemSynchronised marks it and asks for the next, and the scripts are answered when none is
 * left or one fails. ClearSim cuts the ties to the scripts but leaves the cache alone.
 */
#include "game/wildlornsystemservice.h"

#include "simlib/engineservices.h"
#include "simlib/sim.h"
#include "systemlib/assert.h"
#include "systemlib/hashedstring.h"
#include "systemlib/logger.h"
#include "systemlib/persistentstorage.h"

#include <cstring>

namespace
{
constexpr uint32_t kCrcPolynomial = 0x0112FE7A;

// The table of one polynomial, built on first use.
struct CrcTable
{
    explicit CrcTable(uint32_t key)
    {
        // With a key of 0 the eight shifts would push every entry out to 0, and every checksum
        // would be 0.
        VASSERT(0 != key);
        for (uint32_t i = 0; i < 256; ++i)
        {
            // The byte starts in the top eight bits, and each 1 shifted out folds the key in. For
            // i = 1 the bit reaches the top after seven shifts and the eighth leaves the key
            // itself, so entry 1 is 0x0112FE7A.
            uint32_t value = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 0x80000000u) ? (value << 1) ^ key : value << 1;
            mEntries[i] = value;
        }
    }
    uint32_t mEntries[256];
};
} // namespace

uint32_t StorageCrc32(const void* data, size_t size)
{
    // Tested before the assert, so a null pointer is accepted together with size 0.
    if (size == 0)
        return 0;
    VASSERT(NULL != data);
    static const CrcTable table(kCrcPolynomial);
    uint32_t crc = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Both halves of the index are at most 255, so it stays inside the table. The bytes 01 01 give
    // 0x0112FE7A after the first; then the index is 01 ^ 01 = 0, entry 0 is 0, and the result is
    // 0x12FE7A00.
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table.mEntries[(crc >> 24) ^ bytes[i]];
    return crc;
}

void StorageCache::Put(const char* name, const void* data, uint32_t size, bool synchronised)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint32_t crc = StorageCrc32(data, size);
    // This creates an empty item for a new hash; its empty mName tells it from a cached one below.
    StorageItem& item = mItems[HashedString(name).GetHash()];
    // The checksum alone cannot tell data apart that differs by leading zero
    // bytes (it starts at 0), so an item stays only when its bytes are the same.
    if (item.mName[0] && item.mSize == size && (size == 0 || memcmp(item.mData.data(), bytes, size) == 0))
        return;
    // The array starts zero-filled and the copy stops one short of its end, so a longer name is
    // cut but still terminated.
    if (!item.mName[0])
        strncpy(item.mName, name, sizeof(item.mName) - 1);
    item.mData.assign(bytes, bytes + size);
    item.mCrc = crc;
    item.mSize = size;
    // Reached only for new or changed bytes: putting the same bytes again keeps the old flag and
    // causes no second write.
    item.mSynchronised = synchronised;
}

StorageItem* StorageCache::Find(const char* name)
{
    // Uses find, not the index operator, so asking for an unknown name adds no empty item.
    auto it = mItems.find(HashedString(name).GetHash());
    return it == mItems.end() ? nullptr : &it->second;
}

StorageItem* StorageCache::LastUnsynchronised()
{
    // Walks from the highest hash down: with hashes 5, 9 and 12, and only 12 synchronised, the
    // answer is 9.
    for (auto it = mItems.rbegin(); it != mItems.rend(); ++it)
        if (!it->second.mSynchronised)
            return &it->second;
    return nullptr;
}

void StorageCache::MarkAllUnsynchronised()
{
    for (auto& entry : mItems)
        entry.second.mSynchronised = false;
}

// The handlers must stand in the order of SystemCompletion, whose values index this array.
WildlornSystemService::WildlornSystemService()
    : mCompletions{&OnStoragePrepared, &OnStorageOverwritten, &OnItemLoaded,      &OnItemSaved,
                   &OnItemDeleted,     &OnPassThrough,        &OnItemSynchronised}
{
    // This platform has no system-event source to register with: focus
    // events come only from an installed provider, through OnSystemEvent.
}

WildlornSystemService::~WildlornSystemService()
{
    mPrepareCallback.Forget();
    mSynchroniseCallback.Forget();
    mErrorCallback.Forget();
    mPauseCallback.Forget();
    // Called in the destructor's body, while the cache and the other members still exist.
    DestroySystemServiceProvider();
}

void WildlornSystemService::ClearSim()
{
    // Not released: the state they live in is going away.
    mPrepareCallback.Forget();
    mSynchroniseCallback.Forget();
    mErrorCallback.Forget();
    mPauseCallback.Forget();
    mSim = nullptr;
    mLuaState = nullptr;
}

void WildlornSystemService::Update()
{
    UpdateSystemServiceProvider();
}

void WildlornSystemService::RetryOperation(uint32_t operation, const char* name)
{
    // The name is not used for a save: a failed item was left unsynchronised, so the cache finds
    // it again.
    if (operation == SYSTEM_OPERATION_SAVE)
        SynchroniseNextItem();
    else if (operation == SYSTEM_OPERATION_DELETE && mSim && mSim->GetServices().storage)
        // The storage refuses a name that would reach outside it.
        mSim->GetServices().storage->EraseFile(name, StorageCallback(), 0, 0);
}

void WildlornSystemService::ClearLastOperation()
{
    mLastOperation = SYSTEM_OPERATION_NONE;
    mLastResult = kSystemResultNone;
}

void WildlornSystemService::SynchroniseNextItem()
{
    // Without storage nothing can be written, and nothing is synchronised.
    if (!mStorageAvailable)
        return;
    if (StorageItem* item = mCache.LastUnsynchronised())
    {
        SubmitSaveItemRequest(SaveItemRequest(this, mCompletions[SYSTEM_ITEM_SYNCHRONISED], 0, mPlayer, item->mName,
                                              item->mSize, item->mData.data()));
        return;
    }
    // Reached when no item is waiting, so an empty cache answers true at once.
    CallOnce(mSynchroniseCallback, true, "luaOnStorageSynchronized");
}

// Takes ownership of the follow-up and deletes it after the call, so a result must come through
// here once at most. Success means code 0 alone.
void WildlornSystemService::Finish(const SystemResult& result)
{
    if (SystemFollowUp* followUp = result.mFollowUp)
    {
        // A record with an object but no function is dropped, not called.
        if (followUp->mFunction)
            followUp->mFunction(followUp->mObject, result.mCode == 0, result.mName, result.mData, result.mSize,
                                followUp->mContext, 0);
        delete followUp;
    }
}

namespace
{
const SystemResult* AsResult(const SystemRequest& request)
{
    // Gives null for a request that is not a result; the handlers then return without changing
    // anything.
    return dynamic_cast<const SystemResult*>(&request);
}
} // namespace

void WildlornSystemService::OnStoragePrepared(void* object, const SystemRequest& request, uintptr_t)
{
    auto* self = static_cast<WildlornSystemService*>(object);
    const SystemResult* result = AsResult(request);
    if (!self || !result)
        return;
    self->mLastOperation = SYSTEM_OPERATION_PREPARE;
    self->mLastResult = result->mCode;
    // Codes 0 and 1 both make the storage usable, though mLastResult keeps them apart.
    self->mStorageAvailable = result->mCode == 0 || result->mCode == 1;
    self->CallOnce(self->mPrepareCallback, self->mStorageAvailable, "luaOnStoragePrepared");
}

void WildlornSystemService::OnStorageOverwritten(void* object, const SystemRequest& request, uintptr_t)
{
    auto* self = static_cast<WildlornSystemService*>(object);
    const SystemResult* result = AsResult(request);
    if (!self || !result)
        return;
    self->mLastOperation = SYSTEM_OPERATION_PREPARE;
    self->mLastResult = result->mCode;
    if (result->mCode == 0)
    {
        // Must be set before SynchroniseNextItem, which returns at once without storage.
        self->mStorageAvailable = true;
        // Items saved earlier are written again too, so the overwritten storage receives the whole
        // cache.
        self->mCache.MarkAllUnsynchronised();
        self->SynchroniseNextItem();
    }
    else
        self->ReportError(SYSTEM_OPERATION_SAVE, "Dummy", result->mCode, "luaOnSaveLoadError");
}

void WildlornSystemService::OnItemLoaded(void* object, const SystemRequest& request, uintptr_t)
{
    auto* self = static_cast<WildlornSystemService*>(object);
    const SystemResult* result = AsResult(request);
    if (!self || !result)
        return;
    self->mLastOperation = SYSTEM_OPERATION_LOAD;
    // Code 2 is no error for a load: it is recorded as 0 and not reported, but the follow-up still
    // hears false because Finish tests the raw code.
    self->mLastResult = result->mCode == 2 ? 0 : result->mCode;
    // The bytes came from storage, so they go in as synchronised. A null pointer with a size above
    // 0 is reported as an error even with code 0.
    if (result->mCode == 0 && (result->mData || result->mSize == 0))
        self->mCache.Put(result->mName, result->mData, result->mSize, true);
    else if (result->mCode != 2)
        self->ReportError(SYSTEM_OPERATION_LOAD, result->mName, result->mCode, "luaOnSaveLoadError(2)");
    self->Finish(*result);
}

void WildlornSystemService::OnItemSaved(void* object, const SystemRequest& request, uintptr_t)
{
    auto* self = static_cast<WildlornSystemService*>(object);
    const SystemResult* result = AsResult(request);
    if (!self || !result)
        return;
    self->mLastOperation = SYSTEM_OPERATION_SAVE;
    self->mLastResult = result->mCode;
    // A failure clears the flag, which leaves the item for a later SynchroniseNextItem.
    if (StorageItem* item = self->mCache.Find(result->mName))
        item->mSynchronised = result->mCode == 0;
    if (result->mCode != 0)
        self->ReportError(SYSTEM_OPERATION_SAVE, result->mName, result->mCode, "luaOnSaveLoadError(3)");
    self->Finish(*result);
}

void WildlornSystemService::OnItemDeleted(void* object, const SystemRequest& request, uintptr_t)
{
    auto* self = static_cast<WildlornSystemService*>(object);
    const SystemResult* result = AsResult(request);
    if (!self || !result)
        return;
    self->mLastOperation = SYSTEM_OPERATION_DELETE;
    self->mLastResult = result->mCode;
    // Code 2 is not reported here either, but unlike a load it stays in mLastResult.
    if (result->mCode != 0 && result->mCode != 2)
        self->ReportError(SYSTEM_OPERATION_DELETE, result->mName, result->mCode, "luaOnSaveLoadError(4)");
    self->Finish(*result);
}

void WildlornSystemService::OnPassThrough(void* object, const SystemRequest& request, uintptr_t)
{
    auto* self = static_cast<WildlornSystemService*>(object);
    // Only the follow-up runs; the last operation and result stay as they were.
    if (const SystemResult* result = AsResult(request); self && result)
        self->Finish(*result);
}

void WildlornSystemService::OnItemSynchronised(void* object, const SystemRequest& request, uintptr_t)
{
    auto* self = static_cast<WildlornSystemService*>(object);
    const SystemResult* result = AsResult(request);
    if (!self || !result)
        return;
    self->mLastOperation = SYSTEM_OPERATION_SAVE;
    self->mLastResult = result->mCode;
    // Must come before the next item is asked for, or the cache would return this one again.
    if (StorageItem* item = self->mCache.Find(result->mName))
        item->mSynchronised = result->mCode == 0;
    if (result->mCode != 0)
    {
        self->CallOnce(self->mSynchroniseCallback, false, "luaOnStorageSynchronized(2)");
        self->ReportError(SYSTEM_OPERATION_SAVE, result->mName, result->mCode, "luaOnSaveLoadError(5)");
    }
    self->Finish(*result);
    // A failed item is still unsynchronised, so going on after an error would submit it again and
    // again.
    if (result->mCode == 0)
        self->SynchroniseNextItem();
}

void WildlornSystemService::OnSystemEvent(uint32_t type, uint32_t value)
{
    if (type == 1)
        return;
    if (type != 2)
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "[SystemService] Unhandled system event:%d", static_cast<int>(type));
        return;
    }
    // Any value but 1 counts as lost focus. It is stored first because CallPause takes no
    // argument.
    mHasFocus = value == 1;
    CallPause();
}
