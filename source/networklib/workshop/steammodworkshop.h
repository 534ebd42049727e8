#pragma once

// The workshop over the platform's workshop calls: one update lists the
// subscriptions page by page, fetches each item's record, queues the items
// whose version tag differs from the installed one (or that are not
// installed), downloads and unpacks each into "<mods>/workshop-<id>" and
// removes the "workshop-" folders of items no longer subscribed. Each step
// is one platform call whose result arrives in the platform's Update; the
// client hears the end once. A second update is refused while one runs;
// ClearCallback cancels the running one. Main thread only.

#include "networklib/workshop/modunpack.h"
#include "systemlib/steam/modworkshop.h"
#include "systemlib/steam/platformworkshop.h"

#include <string>
#include <vector>

// The version an item's tags give: the text after "version:" up to the next
// ',', trimmed of spaces, tabs and line breaks and lower-cased. False when
// the tags carry none.
bool FindWorkshopVersionTag(const std::string& tags, std::string& version);

class SteamModWorkshop : public ModWorkshop
{
public:
    // Downloads larger than this are refused before anything is allocated.
    static constexpr uint64_t kMaxDownloadBytes = 256ull << 20;

    // modsFolder: relative to the working (data) folder, "../mods" in the game.
    explicit SteamModWorkshop(PlatformWorkshop& platform, std::string modsFolder = "../mods",
                              const ModUnpackLimits& limits = {});
    ~SteamModWorkshop() override;

    bool UpdateMods(ModWorkshopClient* client) override;
    void ClearCallback() override;
    const char* GetUpdateState() const override;
    float GetUpdateProgress() const override;
    std::vector<ModInfo> GetModInfo() const override;

private:
    enum State
    {
        kState_Idle,
        kState_List,
        kState_Details,
        kState_Download,
        kState_Max,
    };
    struct QueuedMod
    {
        ModInfo mInfo;
        PublishedFileDetails mDetails;
        UGCDownloadResult mDownload;
    };

    void Enumerate(uint32_t start);
    void OnEnumerate(const SubscribedFilesResult& result, bool ioFailure);
    void Details(uint32_t index);
    void OnDetails(const PublishedFileDetails& details, bool ioFailure);
    void Download(uint32_t index);
    void OnDownload(const UGCDownloadResult& download, bool ioFailure);
    void UnpackMod(QueuedMod& mod);
    void DeleteUnsubscribedFiles();
    // Removes a mod folder and what it holds; a link is removed as a link.
    void RemoveModFolder(const std::string& path);
    void OnError(const char* message);
    void Complete(bool success, const std::string& message);
    void CancelCalls();

    PlatformWorkshop& mPlatform;
    std::string mModsFolder;
    ModUnpackLimits mLimits;
    ModWorkshopClient* mCallback = nullptr;
    uint32_t mEnumerationStart = 0;
    std::vector<uint64_t> mSubscribedFiles;
    uint32_t mSubscribedFileDetailIndex = 0;
    std::vector<QueuedMod> mMods;
    uint32_t mModDownloadIndex = 0;
    int mUpdateState = kState_Idle;
    // The pending call of each kind.
    PlatformCall mEnumerateCall = kNoPlatformCall;
    PlatformCall mDetailsCall = kNoPlatformCall;
    PlatformCall mDownloadCall = kNoPlatformCall;
    // Counts updates, so a step that called out (the version query) can
    // tell that its update was cancelled meanwhile.
    uint64_t mGeneration = 0;
};
