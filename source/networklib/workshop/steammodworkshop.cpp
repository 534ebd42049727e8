/*
 * Brings the installed workshop mods in line with the user's subscriptions through a chain of
 * asynchronous platform calls, one at a time. Enumerate gathers the ids page by page, Details asks
 * for each record and queues in mMods the mods that need fetching, and Download fetches and
 * unpacks the queue in order; each completion handler starts the next step. The chain ends in
 * Complete, which tells the client, or in ClearCallback, which does not. The state, the indices
 * and the call handles belong to the one update under way, so UpdateMods refuses a second.
 */
#include "networklib/workshop/steammodworkshop.h"

#include "systemlib/distributionplatform.h"
#include "systemlib/folders.h"
#include "systemlib/logger.h"
#include "systemlib/textutil.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace
{
// Indexed by mUpdateState, so the order must follow the kState_ values.
const char* const kStateNames[] = {"idle", "list", "details", "download"};

using ULL = unsigned long long;

// Mods wait in memory whole: freed with free, as they are taken with malloc
// (a failed malloc is a refused mod, not the end of the program).
struct FreeDeleter
{
    void operator()(void* block) const { free(block); }
};
} // namespace

// Takes the text after the first "version:" up to the next comma, trims and lower-cases it:
// "client,version: 1.2A ,ui" gives "1.2a". Without the key it returns false and leaves version
// alone; a blank value still returns true, with an empty string.
bool FindWorkshopVersionTag(const std::string& tags, std::string& version)
{
    static const std::string kKey = "version:";
    const size_t found = tags.find(kKey);
    if (found == std::string::npos)
        return false;
    const size_t start = found + kKey.size();
    const size_t comma = tags.find(',', start);
    std::string text = tags.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const char* const blanks = " \t\n\r";
    const size_t first = text.find_first_not_of(blanks);
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(blanks) - first + 1);
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    version = text;
    return true;
}

SteamModWorkshop::SteamModWorkshop(PlatformWorkshop& platform, std::string modsFolder, const ModUnpackLimits& limits)
    : mPlatform(platform), mModsFolder(std::move(modsFolder)), mLimits(limits)
{
}

SteamModWorkshop::~SteamModWorkshop()
{
    // The completion lambdas capture this, so none may run once the object is gone; a waiting
    // client is not told.
    CancelCalls();
}

void SteamModWorkshop::CancelCalls()
{
    for (PlatformCall* call : {&mEnumerateCall, &mDetailsCall, &mDownloadCall})
    {
        if (*call != kNoPlatformCall)
            mPlatform.CancelCall(*call);
        *call = kNoPlatformCall;
    }
}

// True means the update was accepted, not that it worked: when the first call cannot be started,
// the client hears of the failure before this returns.
bool SteamModWorkshop::UpdateMods(ModWorkshopClient* client)
{
    // One update at a time: two would share the lists and indices.
    if (mCallback || mUpdateState != kState_Idle)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "SteamModWorkshop::UpdateMods refused: an update is running (%s)",
                   GetUpdateState());
        return false;
    }
    mCallback = client;
    ++mGeneration;
    // Set before Enumerate, whose failure path puts the state back to idle; set afterwards, it
    // would block later updates.
    mUpdateState = kState_List;
    LogMessage(LOG_INFO, LOG_GENERAL, "GetCachedUGCCount %d", mPlatform.GetCachedUGCCount());
    Enumerate(0);
    return true;
}

void SteamModWorkshop::ClearCallback()
{
    mCallback = nullptr;
    if (mUpdateState == kState_Idle)
        return;
    // Whoever asked is gone: the update ends here, so the next one starts
    // afresh instead of beside this one.
    LogMessage(LOG_INFO, LOG_GENERAL, "SteamModWorkshop::ClearCallback: the running update (%s) is cancelled",
               GetUpdateState());
    CancelCalls();
    // Tells an OnDetails that is waiting in GetModVersion that its update is over, even if a new
    // one has started by the time it resumes.
    ++mGeneration;
    mUpdateState = kState_Idle;
}

const char* SteamModWorkshop::GetUpdateState() const
{
    return mUpdateState >= 0 && mUpdateState < kState_Max ? kStateNames[mUpdateState] : "idle";
}

// Each phase counts from its own start. With 4 subscriptions details run from 0.25 to 1; with 4
// queued mods downloads run from 0 to 0.75, as the one under way is not counted. Listing reports
// 0, and the empty tests keep out a division by zero.
float SteamModWorkshop::GetUpdateProgress() const
{
    if (mUpdateState == kState_Details && !mSubscribedFiles.empty())
        return std::min(1.0f, float(mSubscribedFileDetailIndex + 1) / float(mSubscribedFiles.size()));
    if (mUpdateState == kState_Download && !mMods.empty())
        return std::min(1.0f, float(mModDownloadIndex) / float(mMods.size()));
    return 0.0f;
}

// Copies the info of the queued mods only: subscribed ones that needed no fetching are not in it.
// Complete leaves mMods alone, so the client can still read the results when it is told.
std::vector<ModInfo> SteamModWorkshop::GetModInfo() const
{
    LogMessage(LOG_INFO, LOG_GENERAL, "SteamModWorkshop::GetModInfo");
    std::vector<ModInfo> infos;
    infos.reserve(mMods.size());
    for (const QueuedMod& mod : mMods)
        infos.push_back(mod.mInfo);
    return infos;
}

void SteamModWorkshop::OnError(const char* message)
{
    LogMessage(LOG_ERROR, LOG_GENERAL, "SteamModWorkshop::OnError: %s", message);
    Complete(false, message);
}

// The state is reset before the client is called, through a local copy of the pointer, so the
// client may start the next UpdateMods inside its callback. With the reset afterwards that call
// would be refused.
void SteamModWorkshop::Complete(bool success, const std::string& message)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "SteamModWorkshop::CompleteCallback (%s, %s) %s", success ? "success" : "failure",
               message.c_str(), mCallback ? "set" : "empty");
    CancelCalls();
    mUpdateState = kState_Idle;
    ModWorkshopClient* client = mCallback;
    mCallback = nullptr;
    if (client)
        client->OnUpdateModsComplete(success, message);
}

void SteamModWorkshop::Enumerate(uint32_t start)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "EnumerateUserSubscribedFiles(%u)", start);
    mEnumerationStart = start;
    if (start == 0)
        mSubscribedFiles.clear();
    if (mEnumerateCall != kNoPlatformCall)
        mPlatform.CancelCall(mEnumerateCall);
    mEnumerateCall = mPlatform.EnumerateUserSubscribedFiles(
        start, [this](const SubscribedFilesResult& result, bool ioFailure) { OnEnumerate(result, ioFailure); });
    if (mEnumerateCall == kNoPlatformCall)
        OnError("Error updating mod list!");
}

void SteamModWorkshop::OnEnumerate(const SubscribedFilesResult& result, bool ioFailure)
{
    // The call is over; a handle kept here would make the next Enumerate cancel a finished call.
    mEnumerateCall = kNoPlatformCall;
    LogMessage(LOG_INFO, LOG_GENERAL, "OnEnumerateUserSubscribedFilesResult %s", ioFailure ? "io error!" : "");
    if (ioFailure)
        return OnError("Steam IO Error");
    LogMessage(LOG_INFO, LOG_GENERAL, "   EResult %u, results %d/%d", static_cast<unsigned>(result.mResult),
               result.mResultsReturned, result.mTotalResultCount);
    // A page that brings nothing while more are promised would never end.
    const uint64_t returned = result.mPublishedFileIds.size();
    // A negative total must go before the cast below, which would turn -1 into a huge count. A
    // total of 0 with no ids is valid and ends as an empty list.
    if (result.mResult != kPlatformResultOK || result.mTotalResultCount < 0 ||
        (result.mTotalResultCount > 0 && returned == 0))
        return OnError("Could not update mod list");
    mSubscribedFiles.insert(mSubscribedFiles.end(), result.mPublishedFileIds.begin(), result.mPublishedFileIds.end());
    // With 120 subscriptions and pages of 50 the calls start at 0, 50 and 100; the last brings 20,
    // and 120 < 120 stops the paging. The sum is 64-bit, so it cannot wrap.
    if (mEnumerationStart + returned < static_cast<uint64_t>(result.mTotalResultCount))
        return Enumerate(static_cast<uint32_t>(mEnumerationStart + returned));
    LogMessage(LOG_INFO, LOG_GENERAL, "Enum complete. Found %u mods.", static_cast<unsigned>(mSubscribedFiles.size()));
    // Runs only with the complete list: after a partial one, folders of mods still subscribed to
    // would be deleted.
    DeleteUnsubscribedFiles();
    if (mSubscribedFiles.empty())
        return Complete(true, "Refreshing mods complete. None found.");
    Details(0);
}

void SteamModWorkshop::Details(uint32_t index)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "GetPublishedFileDetails(%u)", index);
    mSubscribedFileDetailIndex = index;
    if (index == 0)
        mMods.clear();
    if (index >= mSubscribedFiles.size())
        return OnError("GetPublishedFileDetails attempted to get details of non-existent mod.");
    mUpdateState = kState_Details;
    if (mDetailsCall != kNoPlatformCall)
        mPlatform.CancelCall(mDetailsCall);
    mDetailsCall = mPlatform.GetPublishedFileDetails(
        mSubscribedFiles[index],
        [this](const PublishedFileDetails& details, bool ioFailure) { OnDetails(details, ioFailure); });
    if (mDetailsCall == kNoPlatformCall)
        return OnError("Error getting mod details.");
    LogMessage(LOG_INFO, LOG_GENERAL, "Getting mod details...");
}

// Decides whether a mod needs fetching, then moves to the next id. An IO failure ends the update,
// while a bad result for one record only leaves that mod out of the queue.
void SteamModWorkshop::OnDetails(const PublishedFileDetails& record, bool ioFailure)
{
    mDetailsCall = kNoPlatformCall;
    LogMessage(LOG_INFO, LOG_GENERAL, "OnPublishedFileDetailsResult %s", ioFailure ? "io error!" : "");
    if (ioFailure)
        return OnError("Steam IO error getting mod details.");
    // The folder is named by the id subscribed to, whatever the record says.
    const uint64_t id = mSubscribedFiles[mSubscribedFileDetailIndex];
    LogMessage(LOG_INFO, LOG_GENERAL, "   EResult %u, %llu", static_cast<unsigned>(record.mResult), ULL(id));
    if (record.mResult == kPlatformResultOK)
    {
        QueuedMod mod;
        mod.mDetails = record;
        mod.mDetails.mPublishedFileId = id;
        mod.mDetails.mTitle = CutWorkshopText(record.mTitle, kWorkshopTitleBytes);
        mod.mDetails.mDescription = CutWorkshopText(record.mDescription, kWorkshopDescriptionBytes);
        mod.mDetails.mTags = CutWorkshopText(record.mTags, kWorkshopTagsBytes);
        mod.mDetails.mFileName = CutWorkshopText(record.mFileName, kWorkshopFileNameBytes);
        LogMessage(LOG_INFO, LOG_GENERAL, "   %llu [%s] tags [%s] file [%s] %llu bytes, handle %llu", ULL(id),
                   PrintableModText(mod.mDetails.mTitle).c_str(), PrintableModText(mod.mDetails.mTags).c_str(),
                   PrintableModText(mod.mDetails.mFileName).c_str(), ULL(record.mFileSize), ULL(record.mFileHandle));
        mod.mInfo.mPublishedId = id;
        mod.mInfo.mTitle = mod.mDetails.mTitle;
        mod.mInfo.mDescription = mod.mDetails.mDescription;
        // Failure is the default, so the early returns of UnpackMod and a failed download need not
        // touch the info; only a finished unpack changes it.
        mod.mInfo.mUpdateSucceeded = false;
        mod.mInfo.mUpdateMessage = "Update failed.";
        std::string installed = "mod_not_found";
        if (mCallback)
        {
            const uint64_t generation = mGeneration;
            installed = mCallback->GetModVersion(GetWorkshopModFolderName(id));
            // The scripts asked may have ended this update meanwhile.
            if (generation != mGeneration)
                return;
        }
        std::string tagged;
        const bool hasTag = FindWorkshopVersionTag(mod.mDetails.mTags, tagged);
        // Installed "1.2" with tag "1.3" is queued; with tag "1.2", or with no version tag, it is
        // left as it is. A mod that is not found is queued either way.
        if (installed == "mod_not_found" || (hasTag && tagged != installed))
            mMods.push_back(std::move(mod));
    }
    else
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed getting mod details.");
    if (mSubscribedFileDetailIndex + 1 < mSubscribedFiles.size())
        return Details(mSubscribedFileDetailIndex + 1);
    LogMessage(LOG_INFO, LOG_GENERAL, "Mod listing complete.");
    Download(0);
}

void SteamModWorkshop::Download(uint32_t index)
{
    LogMessage(LOG_INFO, LOG_GENERAL, "DownloadPublishedFile(%u)", index);
    mModDownloadIndex = index;
    // An empty queue still ends in success; it has to be caught before the range test, which would
    // call index 0 an error.
    if (mMods.empty())
    {
        LogMessage(LOG_INFO, LOG_GENERAL, "Mod downloads complete.");
        LogMessage(LOG_INFO, LOG_GENERAL, "GetCachedUGCCount %d", mPlatform.GetCachedUGCCount());
        return Complete(true, "Mods were updated.");
    }
    if (index >= mMods.size())
        return OnError("DownloadPublishedFile attempted to download non-existent mod.");
    const PublishedFileDetails& details = mMods[index].mDetails;
    LogMessage(LOG_INFO, LOG_GENERAL, "Downloading mod file %llu [%s] [%s]...", ULL(details.mFileHandle),
               PrintableModText(details.mFileName).c_str(), PrintableModText(details.mTitle).c_str());
    mUpdateState = kState_Download;
    if (mDownloadCall != kNoPlatformCall)
        mPlatform.CancelCall(mDownloadCall);
    mDownloadCall =
        mPlatform.UGCDownload(details.mFileHandle, 0, [this](const UGCDownloadResult& download, bool ioFailure) {
            OnDownload(download, ioFailure);
        });
    if (mDownloadCall == kNoPlatformCall)
        OnError("Error downloading mod.");
}

void SteamModWorkshop::OnDownload(const UGCDownloadResult& download, bool ioFailure)
{
    mDownloadCall = kNoPlatformCall;
    LogMessage(LOG_INFO, LOG_GENERAL, "OnDownloadPublishedFileResult %s", ioFailure ? "io error!" : "");
    if (ioFailure)
        return OnError("Steam IO error downloading mod.");
    LogMessage(LOG_INFO, LOG_GENERAL, "   EResult %u, %llu", static_cast<unsigned>(download.mResult),
               ULL(download.mFileHandle));
    QueuedMod& mod = mMods[mModDownloadIndex];
    if (download.mResult == kPlatformResultOK)
    {
        mod.mDownload = download;
        mod.mDownload.mFileName = CutWorkshopText(download.mFileName, kWorkshopFileNameBytes);
        LogMessage(LOG_INFO, LOG_GENERAL, "   %u, %llu, [%s], %llu", GetDistributionPlatformAppId(),
                   ULL(download.mSizeInBytes), PrintableModText(mod.mDownload.mFileName).c_str(),
                   ULL(download.mFileHandle));
        UnpackMod(mod);
    }
    else
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed downloading mod!");
    // Reached after a failed mod as well, so one bad download or archive does not keep the rest
    // from being tried.
    if (mModDownloadIndex + 1 < mMods.size())
        return Download(mModDownloadIndex + 1);
    LogMessage(LOG_INFO, LOG_GENERAL, "Mod downloads complete.");
    LogMessage(LOG_INFO, LOG_GENERAL, "GetCachedUGCCount %d", mPlatform.GetCachedUGCCount());
    // Success means the queue was worked through; whether a given mod made it stands in its
    // mUpdateSucceeded.
    Complete(true, "Mods were updated.");
}

// Reads the archive into memory, then replaces the mod's folder. The old folder goes only after
// all the bytes are in hand, so a failed read leaves the installed version alone; a failed unzip
// removes the half-written new one, and the mod is then not installed.
void SteamModWorkshop::UnpackMod(QueuedMod& mod)
{
    const uint64_t size = mod.mDownload.mSizeInBytes;
    LogMessage(LOG_INFO, LOG_GENERAL, "UnpackMod %llu [%s] [%s]", ULL(mod.mInfo.mPublishedId),
               PrintableModText(mod.mDownload.mFileName).c_str(), PrintableModText(mod.mInfo.mTitle).c_str());
    if (size > kMaxDownloadBytes)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Mod data file of %llu bytes is larger than the %llu bytes a mod may have",
                   ULL(size), ULL(kMaxDownloadBytes));
        return;
    }
    // malloc(0) may return null, which would look like a failed allocation, so an empty file asks
    // for 1 byte.
    std::unique_ptr<void, FreeDeleter> buffer(malloc(size ? size : 1));
    if (!buffer)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed to allocate %llu bytes", ULL(size));
        return;
    }
    const int64_t got = mPlatform.UGCRead(mod.mDownload.mFileHandle, buffer.get(), size, 0);
    if (got < 0 || static_cast<uint64_t>(got) != size)
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed reading %llu bytes from mod data file, got %lld", ULL(size),
                   static_cast<long long>(got));
        return;
    }
    // The game's install has no mods folder until the first mod.
    if (!IsDirectory(mModsFolder) && !MakeDirectory(mModsFolder))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed to create mod folder [%s]", mModsFolder.c_str());
        return;
    }
    const std::string folder = mModsFolder + "/" + GetWorkshopModFolderName(mod.mInfo.mPublishedId);
    // UnzipMod needs an empty folder, and files the new version dropped must not stay behind.
    RemoveModFolder(folder);
    if (!MakeDirectory(folder))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Failed to create mod folder [%s]", folder.c_str());
        return;
    }
    if (UnzipMod(folder, buffer.get(), static_cast<size_t>(size), mLimits))
    {
        mod.mInfo.mUpdateSucceeded = true;
        mod.mInfo.mUpdateMessage = "Update complete.";
        return;
    }
    LogMessage(LOG_ERROR, LOG_GENERAL, "Failed unzipping mod to folder [%s]", folder.c_str());
    RemoveModFolder(folder);
}

// A path that GetLinkInfo cannot describe is taken as nothing to remove. One marked a link and not
// a folder goes through DelFile, so what it points at is not walked; one marked as neither is left
// as it is.
void SteamModWorkshop::RemoveModFolder(const std::string& path)
{
    PathInfo info;
    if (!GetLinkInfo(path, info))
        return;
    if (info.mIsFolder)
        DeleteDirectory(path);
    else if (info.mIsLink)
        DelFile(path);
}

void SteamModWorkshop::DeleteUnsubscribedFiles()
{
    LogMessage(LOG_INFO, LOG_GENERAL, "DeleteUnsubscribedFiles [%s]", mModsFolder.c_str());
    static const std::string kPrefix = "workshop-";
    std::vector<std::string> folders;
    ListSubDirectories(mModsFolder + "/" + kPrefix + "*", folders);
    for (const std::string& name : folders)
    {
        // The name is joined to the mods folder and deleted, so it must be a plain name with the
        // exact prefix; "Workshop-5" or a name with '/' is skipped, whatever the listing matched.
        if (name.compare(0, kPrefix.size(), kPrefix) != 0 || name.find('/') != std::string::npos)
            continue;
        // Ignoring case here can only keep a folder, not delete one more.
        const bool subscribed = std::any_of(mSubscribedFiles.begin(), mSubscribedFiles.end(), [&](uint64_t id) {
            return CompareNoCase(GetWorkshopModFolderName(id).c_str(), name.c_str()) == 0;
        });
        if (subscribed)
            continue;
        LogMessage(LOG_INFO, LOG_GENERAL, "Deleting unsubscribed mod folder [%s]", PrintableModText(name).c_str());
        RemoveModFolder(mModsFolder + "/" + name);
    }
}
