#pragma once

// The local platform's workshop, kept in its folder "workshop/":
//   subscriptions.json  {"subscriptions": [ids], "page_size": 50,
//                        "result": 1, "io_failure": false,
//                        "no_call_handle": false}; missing: none.
//   items/<id>.json     the item's record: "title", "description", "tags",
//                       "file_name", and the answers a store would give:
//                       "result" (details, 1), "download_result" (1),
//                       "file_size" (the size the record claims; by default
//                       that of the zip), "read_limit" (bytes a read gives
//                       at most); and the failure switches
//                       "details_io_failure", "details_no_call_handle",
//                       "download_io_failure", "download_no_call_handle".
//   items/<id>.zip      the item's file.
// Ids are decimal numbers (JSON integers or strings). A malformed file is
// logged and answers as a failed record. The calls of each kind are counted.
// Results are queued at the call and delivered by the platform's Update.

#include "systemlib/steam/platformworkshop.h"

#include <functional>
#include <map>
#include <set>
#include <string>

class LocalWorkshop : public PlatformWorkshop
{
public:
    using QueueFunction = std::function<void(std::function<void()>)>;
    // The folder ends in '/'; queue hands a result to the platform's pump.
    LocalWorkshop(std::string folder, QueueFunction queue);

    PlatformCall EnumerateUserSubscribedFiles(uint32_t start, EnumerateDone done) override;
    PlatformCall GetPublishedFileDetails(uint64_t publishedFileId, DetailsDone done) override;
    PlatformCall UGCDownload(uint64_t fileHandle, uint32_t priority, DownloadDone done) override;
    void CancelCall(PlatformCall call) override;
    int64_t UGCRead(uint64_t fileHandle, void* buffer, uint64_t size, uint64_t offset) override;
    int32_t GetCachedUGCCount() override;

    struct CallCounts
    {
        int enumerate = 0;
        int details = 0;
        int download = 0;
    };
    const CallCounts& GetCallCounts() const { return mCounts; }

    static constexpr uint32_t kDefaultPageSize = 50;

private:
    PlatformCall Queue(std::function<void()> deliver);
    std::string ItemPath(uint64_t id, const char* extension) const;

    std::string mFolder;
    QueueFunction mQueue;
    PlatformCall mNextCall = 1;
    std::map<PlatformCall, std::function<void()>> mPending;
    // File handles given out in records, and the ones downloaded.
    uint64_t mNextHandle = 0x1000;
    std::map<uint64_t, uint64_t> mHandleItems;
    std::set<uint64_t> mCached;
    CallCounts mCounts;
};
