#pragma once

// A system-service provider for tests: it keeps every request it is given
// and answers them, when the test says so, with the codes of its scenario.

#include "game/wildlornsystemservice.h"
#include "gameservicelib/systemserviceprovider.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class ScenarioProvider : public PlatformSystemService
{
public:
    struct Saved
    {
        std::string name;
        std::string data;
    };

    void SubmitStorageRequest(const StorageRequest& request) override
    {
        mStorageRequests.emplace_back(static_cast<StorageRequest*>(request.Clone()));
    }
    void SubmitSaveItemRequest(const SaveItemRequest& request) override
    {
        mSaves.push_back({request.mName, std::string(static_cast<const char*>(request.mData), request.mSize)});
        mSaveRequests.emplace_back(static_cast<SaveItemRequest*>(request.Clone()));
    }
    void SetStalling(bool stalling) override { mStalling = stalling; }
    // Answers the requests held so far: storage with storageCode, items with
    // the next of itemCodes (0 once they run out).
    void Update() override
    {
        auto storage = std::move(mStorageRequests);
        for (auto& request : storage)
            request->mFunction(request->mObject, SystemResult(mStorageCode), request->mContext);
        auto saves = std::move(mSaveRequests);
        for (auto& request : saves)
        {
            uint32_t code = 0;
            if (!mItemCodes.empty())
            {
                code = mItemCodes.front();
                mItemCodes.pop_front();
            }
            request->mFunction(request->mObject, SystemResult(code, request->mName, request->mSize, request->mData),
                               request->mContext);
        }
    }

    uint32_t mStorageCode = 0;
    std::deque<uint32_t> mItemCodes;
    std::vector<Saved> mSaves;
    std::vector<std::unique_ptr<StorageRequest>> mStorageRequests;
    std::vector<std::unique_ptr<SaveItemRequest>> mSaveRequests;
    bool mStalling = false;
};
