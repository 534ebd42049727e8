/*
 * Answers workshop calls from JSON records and zip files in a local folder. Each request reads its
 * record at once, builds the result and passes it to Queue, which delivers it later unless
 * CancelCall drops it first. The calls build on each other: details give out a file handle,
 * UGCDownload marks that handle as cached, and UGCRead serves only marked handles. Switches in the
 * records can force a failed call, an I/O failure or a chosen result code.
 */
#include "systemlib/steam/localworkshop.h"

#include "systemlib/distributionplatform.h"
#include "systemlib/folders.h"
#include "systemlib/utf8.h"

#include <jansson.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace
{
// The records are small; anything larger is not one of them.
constexpr size_t kMaxRecordBytes = 1024 * 1024;

void Warn(const std::string& text)
{
    LogPlatformWarning(1, text.c_str());
}

// The JSON object of a record file; null for a missing file (missing set) or
// a malformed one (logged).
json_t* ReadRecord(const std::string& path, bool& missing)
{
    // The caller owns the returned object and must release it with json_decref.
    missing = false;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
    {
        // errno is read before any other call can change it. A missing file is not logged, since
        // callers treat it as an ordinary case.
        missing = errno == ENOENT;
        if (!missing)
            Warn("LocalWorkshop: " + path + " cannot be read");
        return nullptr;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    // Stops soon after the limit is passed, so a huge file is never held whole; the text exceeds
    // the limit by one buffer at most.
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0 && text.size() <= kMaxRecordBytes)
        text.append(buffer, n);
    const bool failed = ferror(file) != 0 || text.size() > kMaxRecordBytes;
    fclose(file);
    json_error_t error;
    json_t* root = failed ? nullptr : json_loadb(text.data(), text.size(), 0, &error);
    // Covers a failed read, a syntax error and a top level that is not an object, such as an
    // array; Jansson accepts null in both calls.
    if (!json_is_object(root))
    {
        json_decref(root);
        Warn("LocalWorkshop: " + path + " is not a JSON object");
        return nullptr;
    }
    return root;
}

bool Flag(json_t* root, const char* key)
{
    // Only a literal true counts; a missing key or the number 1 is false.
    return json_is_true(json_object_get(root, key));
}

// A null root also gives the fallback, which UGCRead relies on when the record cannot be read.
int64_t Integer(json_t* root, const char* key, int64_t fallback)
{
    json_t* value = json_object_get(root, key);
    return json_is_integer(value) ? json_integer_value(value) : fallback;
}

std::string Text(json_t* root, const char* key, size_t maxBytes)
{
    const char* value = json_string_value(json_object_get(root, key));
    return value ? CutWorkshopText(value, maxBytes) : std::string();
}

// A published id: a positive JSON integer or a decimal string below 2^64.
bool ParseId(json_t* value, uint64_t& id)
{
    // JSON integers are signed 64-bit here, so ids from 2^63 up must be written as strings.
    if (json_is_integer(value))
    {
        if (json_integer_value(value) <= 0)
            return false;
        id = static_cast<uint64_t>(json_integer_value(value));
        return true;
    }
    const char* text = json_string_value(value);
    // Leading zeros are refused, so an id has one decimal spelling; a lone "0" passes here and
    // fails at the end.
    if (!text || !*text || (text[0] == '0' && text[1]))
        return false;
    uint64_t result = 0;
    for (const char* c = text; *c; ++c)
    {
        // Tests for overflow before multiplying: after 1844674407370955161 a '5' still fits and
        // gives UINT64_MAX, while a '6' is refused.
        if (*c < '0' || *c > '9' || result > (UINT64_MAX - (*c - '0')) / 10)
            return false;
        result = result * 10 + static_cast<uint64_t>(*c - '0');
    }
    id = result;
    return result != 0;
}
} // namespace

// Advances by whole characters and stops before the one that would cross the limit: "abcé" is 5
// bytes, so a limit of 4 gives "abc". Progress depends on DecodeUtf8 returning at least 1.
std::string CutWorkshopText(const std::string& text, size_t maxBytes)
{
    size_t at = 0;
    while (at < text.size())
    {
        uint32_t codePoint;
        bool valid;
        const size_t length = DecodeUtf8(text.data() + at, text.size() - at, codePoint, valid);
        if (at + length > maxBytes)
            break;
        at += length;
    }
    return text.substr(0, at);
}

LocalWorkshop::LocalWorkshop(std::string folder, QueueFunction queue)
    : mFolder(std::move(folder)), mQueue(std::move(queue))
{
}

std::string LocalWorkshop::ItemPath(uint64_t id, const char* extension) const
{
    return mFolder + "items/" + std::to_string(id) + extension;
}

// The queued function holds only the call number and looks the delivery up in mPending, so erasing
// the entry is enough to cancel. It also holds this, so the workshop must outlive whatever is
// still queued.
PlatformCall LocalWorkshop::Queue(std::function<void()> deliver)
{
    // Numbers start at 1, so a real call never equals kNoPlatformCall.
    const PlatformCall call = mNextCall++;
    mPending[call] = std::move(deliver);
    mQueue([this, call] {
        auto found = mPending.find(call);
        if (found == mPending.end())
            return;
        // Taken out of the map before it runs, so the callback may start or cancel calls, even its
        // own, without destroying the function being executed.
        std::function<void()> deliver = std::move(found->second);
        mPending.erase(found);
        deliver();
    });
    return call;
}

void LocalWorkshop::CancelCall(PlatformCall call)
{
    mPending.erase(call);
}

PlatformCall LocalWorkshop::EnumerateUserSubscribedFiles(uint32_t start, EnumerateDone done)
{
    ++mCounts.enumerate;
    bool missing = false;
    json_t* root = ReadRecord(mFolder + "subscriptions.json", missing);
    SubscribedFilesResult result;
    bool ioFailure = false;
    // No subscriptions file means an empty list and success; a malformed one keeps the default
    // failure.
    if (missing)
        result.mResult = kPlatformResultOK;
    else if (root)
    {
        if (Flag(root, "no_call_handle"))
        {
            // Nothing is queued on this path, so done never runs, and the record must be released
            // here.
            json_decref(root);
            return kNoPlatformCall;
        }
        ioFailure = Flag(root, "io_failure");
        result.mResult = static_cast<int32_t>(Integer(root, "result", kPlatformResultOK));
        const int64_t pageSize = Integer(root, "page_size", kDefaultPageSize);
        json_t* ids = json_object_get(root, "subscriptions");
        std::vector<uint64_t> all;
        size_t index;
        json_t* value;
        json_array_foreach(ids, index, value)
        {
            uint64_t id = 0;
            if (ParseId(value, id))
                all.push_back(id);
            else
                Warn("LocalWorkshop: a subscription is not a published id; it is left out");
        }
        // A negative size would turn into a huge size_t below, and a page of 0 would never
        // advance.
        if (pageSize < 1)
            result.mResult = kPlatformResultFail;
        else if (result.mResult == kPlatformResultOK)
        {
            // The total covers the whole list, not the page: 120 ids with start 100 and page size
            // 50 return 20 with a total of 120. A start past the end gives an empty page.
            result.mTotalResultCount = static_cast<int32_t>(all.size());
            for (size_t k = start; k < all.size() && result.mPublishedFileIds.size() < size_t(pageSize); ++k)
                result.mPublishedFileIds.push_back(all[k]);
            result.mResultsReturned = static_cast<int32_t>(result.mPublishedFileIds.size());
        }
    }
    json_decref(root);
    // Back to the defaults, so nothing read from the record goes out with an I/O failure.
    if (ioFailure)
        result = SubscribedFilesResult();
    return Queue([done, result, ioFailure] { done(result, ioFailure); });
}

PlatformCall LocalWorkshop::GetPublishedFileDetails(uint64_t publishedFileId, DetailsDone done)
{
    ++mCounts.details;
    bool missing = false;
    json_t* root = ReadRecord(ItemPath(publishedFileId, ".json"), missing);
    PublishedFileDetails details;
    details.mPublishedFileId = publishedFileId;
    // Holds only while there is no record to read; a readable one replaces it below.
    details.mResult = missing ? kPlatformResultFileNotFound : kPlatformResultFail;
    bool ioFailure = false;
    if (root)
    {
        if (Flag(root, "details_no_call_handle"))
        {
            json_decref(root);
            return kNoPlatformCall;
        }
        ioFailure = Flag(root, "details_io_failure");
        details.mResult = static_cast<int32_t>(Integer(root, "result", kPlatformResultOK));
        details.mTitle = Text(root, "title", kWorkshopTitleBytes);
        details.mDescription = Text(root, "description", kWorkshopDescriptionBytes);
        details.mTags = Text(root, "tags", kWorkshopTagsBytes);
        details.mFileName = Text(root, "file_name", kWorkshopFileNameBytes);
        PathInfo info;
        const bool hasFile = GetPathInfo(ItemPath(publishedFileId, ".zip"), info) && info.mIsFile;
        // The record's claim wins over the zip's real size, so the two may differ; a negative
        // claim becomes 0.
        const int64_t claimed = Integer(root, "file_size", hasFile ? static_cast<int64_t>(info.mSize) : 0);
        details.mFileSize = claimed > 0 ? static_cast<uint64_t>(claimed) : 0;
        if (details.mResult == kPlatformResultOK)
        {
            // Each successful request gives a new handle, even for the same item: 0x1000, then
            // 0x1001. A failed one leaves the handle at 0, which no download finds.
            details.mFileHandle = mNextHandle++;
            mHandleItems[details.mFileHandle] = publishedFileId;
        }
    }
    json_decref(root);
    if (ioFailure)
        details = PublishedFileDetails();
    return Queue([done, details, ioFailure] { done(details, ioFailure); });
}

PlatformCall LocalWorkshop::UGCDownload(uint64_t fileHandle, uint32_t priority, DownloadDone done)
{
    ++mCounts.download;
    UGCDownloadResult download;
    download.mFileHandle = fileHandle;
    download.mResult = kPlatformResultFileNotFound;
    bool ioFailure = false;
    auto item = mHandleItems.find(fileHandle);
    bool missing = false;
    // An unknown handle reads no record and keeps the file-not-found result set above.
    json_t* root = item == mHandleItems.end() ? nullptr : ReadRecord(ItemPath(item->second, ".json"), missing);
    if (root)
    {
        if (Flag(root, "download_no_call_handle"))
        {
            json_decref(root);
            return kNoPlatformCall;
        }
        ioFailure = Flag(root, "download_io_failure");
        PathInfo info;
        const bool hasFile = GetPathInfo(ItemPath(item->second, ".zip"), info) && info.mIsFile;
        // The record may claim success without a zip; the handle is then cached, but reads from it
        // give 0 bytes.
        download.mResult = static_cast<int32_t>(
            Integer(root, "download_result", hasFile ? kPlatformResultOK : kPlatformResultFileNotFound));
        const int64_t claimed = Integer(root, "file_size", hasFile ? static_cast<int64_t>(info.mSize) : 0);
        download.mSizeInBytes = claimed > 0 ? static_cast<uint64_t>(claimed) : 0;
        download.mFileName = Text(root, "file_name", kWorkshopFileNameBytes);
        // Marked at the call rather than at delivery, so cancelling the call does not undo it.
        if (download.mResult == kPlatformResultOK)
            mCached.insert(fileHandle);
    }
    json_decref(root);
    if (ioFailure)
        download = UGCDownloadResult();
    return Queue([done, download, ioFailure] { done(download, ioFailure); });
}

int64_t LocalWorkshop::UGCRead(uint64_t fileHandle, void* buffer, uint64_t size, uint64_t offset)
{
    auto item = mHandleItems.find(fileHandle);
    if (item == mHandleItems.end() || mCached.count(fileHandle) == 0)
        return 0;
    bool missing = false;
    json_t* root = ReadRecord(ItemPath(item->second, ".json"), missing);
    // The record is read anew for each read, so an edited limit applies at once; -1 means no
    // limit.
    const int64_t limit = Integer(root, "read_limit", -1);
    json_decref(root);
    if (limit >= 0)
    {
        // Checked before the subtraction, which would otherwise wrap. With a limit of 100, a read
        // of 50 at offset 80 is cut to 20, and one at offset 100 gives 0.
        if (offset >= static_cast<uint64_t>(limit))
            return 0;
        size = std::min<uint64_t>(size, static_cast<uint64_t>(limit) - offset);
    }
    FILE* file = fopen(ItemPath(item->second, ".zip").c_str(), "rb");
    if (!file)
        return 0;
    uint64_t got = 0;
    // Reading at or past the end of the zip gives 0, and a read that crosses the end gives the
    // bytes that are left.
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0)
        got = fread(buffer, 1, size, file);
    fclose(file);
    return static_cast<int64_t>(got);
}

int32_t LocalWorkshop::GetCachedUGCCount()
{
    // Counts handles, so an item downloaded through two handles adds two.
    return static_cast<int32_t>(mCached.size());
}
