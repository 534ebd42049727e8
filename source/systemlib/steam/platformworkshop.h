#pragma once

// The platform's workshop: the player's subscribed items, their records and
// their files, reached through asynchronous calls. A call answers a call
// handle (0 when no call could be made) and its result arrives once, in a
// later DistributionPlatform::Update on the main thread, unless the call is
// cancelled first. Records are the item author's word: their texts are cut
// to the limits below and must be treated as data. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using PlatformCall = uint64_t;
constexpr PlatformCall kNoPlatformCall = 0;

// Result codes of the platform's records.
constexpr int32_t kPlatformResultOK = 1;
constexpr int32_t kPlatformResultFail = 2;
constexpr int32_t kPlatformResultFileNotFound = 9;

// The byte limits of the record texts.
constexpr size_t kWorkshopTitleBytes = 128;
constexpr size_t kWorkshopDescriptionBytes = 8000;
constexpr size_t kWorkshopTagsBytes = 1024;
constexpr size_t kWorkshopFileNameBytes = 260;

// One page of the user's subscriptions.
struct SubscribedFilesResult
{
    int32_t mResult = kPlatformResultFail;
    int32_t mResultsReturned = 0;
    int32_t mTotalResultCount = 0;
    std::vector<uint64_t> mPublishedFileIds;
};

// One item's record.
struct PublishedFileDetails
{
    int32_t mResult = kPlatformResultFail;
    uint64_t mPublishedFileId = 0;
    std::string mTitle;
    std::string mDescription;
    // Comma-separated.
    std::string mTags;
    uint64_t mFileHandle = 0;
    std::string mFileName;
    uint64_t mFileSize = 0;
};

// One finished download, kept by the platform until read.
struct UGCDownloadResult
{
    int32_t mResult = kPlatformResultFail;
    uint64_t mFileHandle = 0;
    uint64_t mSizeInBytes = 0;
    std::string mFileName;
};

class PlatformWorkshop
{
public:
    // The bool of each result is an I/O failure: the record is then empty.
    using EnumerateDone = std::function<void(const SubscribedFilesResult&, bool ioFailure)>;
    using DetailsDone = std::function<void(const PublishedFileDetails&, bool ioFailure)>;
    using DownloadDone = std::function<void(const UGCDownloadResult&, bool ioFailure)>;

    virtual ~PlatformWorkshop() = default;

    // The page of subscriptions from index start.
    virtual PlatformCall EnumerateUserSubscribedFiles(uint32_t start, EnumerateDone done) = 0;
    virtual PlatformCall GetPublishedFileDetails(uint64_t publishedFileId, DetailsDone done) = 0;
    // Fetches an item's file (the handle of its record) into the platform's cache.
    virtual PlatformCall UGCDownload(uint64_t fileHandle, uint32_t priority, DownloadDone done) = 0;
    // Its result is then never delivered; nothing for a finished call.
    virtual void CancelCall(PlatformCall call) = 0;
    // Reads up to size bytes of a downloaded file from offset; the count read.
    virtual int64_t UGCRead(uint64_t fileHandle, void* buffer, uint64_t size, uint64_t offset) = 0;
    // The number of files in the platform's download cache.
    virtual int32_t GetCachedUGCCount() = 0;
};

// The text cut to at most maxBytes without splitting a UTF-8 character.
std::string CutWorkshopText(const std::string& text, size_t maxBytes);
