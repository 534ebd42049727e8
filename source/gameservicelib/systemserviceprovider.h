#pragma once

// The hook for a system-service provider: storage of save items for a player
// and the system's events, reached through requests that carry their own
// completion. No provider is installed on this platform, so every forwarder
// does nothing; a provider installed by a test drives the system service.
// Main thread only.

#include "gameservicelib/playerid.h"
#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <memory>

// A request to the system-service provider, with the completion handler the
// provider answers: function(object, request, context), the context at
// pointer size.
class SystemRequest : public PolymorphicBase
{
public:
    using Completion = void (*)(void* object, const SystemRequest& request, uintptr_t context);

    SystemRequest(void* object, Completion function, uintptr_t context)
        : mObject(object), mFunction(function), mContext(context)
    {
    }
    // A heap copy of the request.
    virtual SystemRequest* Clone() const = 0;

    void* mObject;
    Completion mFunction;
    uintptr_t mContext;
    uint32_t mTag = 5;
};

class StorageRequest : public SystemRequest
{
public:
    StorageRequest(void* object, Completion function, uintptr_t context, const PlayerId& player, uint32_t size,
                   bool first, bool second)
        : SystemRequest(object, function, context), mPlayer(player), mSize(size), mFirst(first), mSecond(second)
    {
    }
    SystemRequest* Clone() const override { return new StorageRequest(*this); }

    PlayerId mPlayer;
    uint32_t mSize;
    bool mFirst;
    bool mSecond;
};

class SaveItemRequest : public SystemRequest
{
public:
    static constexpr uint32_t kNameSize = 256;

    // The name is cut at 255 bytes; the data is not copied.
    SaveItemRequest(void* object, Completion function, uintptr_t context, const PlayerId& player, const char* name,
                    uint32_t size, const void* data);
    SystemRequest* Clone() const override { return new SaveItemRequest(*this); }

    PlayerId mPlayer;
    char mName[kNameSize] = {};
    uint32_t mSize;
    const void* mData;
};

// What a provider answers with, on the main thread: a request's completion is
// called with this record as its request. Code 0 is success; for a load or a
// delete, 2 means there was nothing to do. Item answers carry the item's
// name, size and data (valid during the call) and may carry a follow-up the
// handler calls once and deletes.
struct SystemFollowUp
{
    using Function = void (*)(void* object, bool ok, const char* name, const void* data, uint32_t size,
                              uintptr_t context, uint32_t extra);
    void* mObject = nullptr;
    Function mFunction = nullptr;
    uintptr_t mContext = 0;
};

class SystemResult : public SystemRequest
{
public:
    SystemResult(uint32_t code, const char* name = "", uint32_t size = 0, const void* data = nullptr)
        : SystemRequest(nullptr, nullptr, 0), mCode(code), mSize(size), mData(data)
    {
        SetName(name);
    }
    SystemRequest* Clone() const override { return new SystemResult(*this); }
    void SetName(const char* name);

    uint32_t mCode;
    char mName[SaveItemRequest::kNameSize] = {};
    uint32_t mSize;
    const void* mData;
    SystemFollowUp* mFollowUp = nullptr; // heap, taken by the handler
};

class PlatformSystemService : public PolymorphicBase
{
public:
    virtual void SubmitStorageRequest(const StorageRequest& request) = 0;
    virtual void SubmitSaveItemRequest(const SaveItemRequest& request) = 0;
    virtual void SetStalling(bool stalling) = 0;
    virtual void Update() = 0;
};

// Installs a provider; false (the provider deleted) when one is installed.
bool InstallSystemServiceProvider(std::unique_ptr<PlatformSystemService> provider);
// Deletes the provider; false when there is none.
bool DestroySystemServiceProvider();
// The installed provider, or null.
PlatformSystemService* GetSystemServiceProvider();
void UpdateSystemServiceProvider();
void SubmitStorageRequest(const StorageRequest& request);
void SubmitSaveItemRequest(const SaveItemRequest& request);
void SetSystemServiceStalling(bool stalling);
