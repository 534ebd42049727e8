#pragma once

// The local distribution platform: a folder of its own stands in for the
// store platform's client. In it:
//   platform.ini  its configuration, never written by the engine:
//                 [platform] initialize_result (Initialize's answer, 0 by
//                 default), quit_requested ("true" ends the main loop);
//                 [services] the online services' deployment settings
//                 (hosts, the metrics client key), all empty by default.
//   user.ini      [user] id (64-bit decimal) and name of the signed-in user;
//                 a missing id is made once, at random, and written here.
//   stats.json    the user's statistics, an object of numbers, written at
//                 shutdown.
//   content/<id>/ the installed downloadable content, one folder per
//                 content id (a decimal number).
//   workshop/     the subscribed workshop items (steam/localworkshop.h).
// The folder lies outside the game's data, user and save areas, so no script
// can read or write it. Malformed files are logged and read as a fresh
// platform. The cloud store is the local remote storage of the user folder;
// the crash translator writes "crash.txt" there.
//
// Call results of the platform's asynchronous calls are queued (from any
// thread) and run only inside Update, on the main thread.

#include "systemlib/distributionplatform.h"
#include "systemlib/mutex.h"
#include "systemlib/steam/localworkshop.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LocalPlatform : public DistributionPlatform
{
public:
    // The folder ("APP:" expanded); it need not exist.
    explicit LocalPlatform(const std::string& folder);
    ~LocalPlatform() override;

    // The folder of this process: the environment variable
    // WILDLORN_PLATFORM_DIR when set, else "LocalPlatform/" in the documents
    // folder.
    static std::string GetDefaultFolder();

    // Reads platform.ini; answers its initialize_result at once when that is
    // not 0. Otherwise brings up the cloud store and the crash translator
    // (comment "<build>_<branch>", cut at 127 characters) and answers 0.
    int Initialize(int argc, char** argv) override;
    // Runs the call results queued before this call, oldest first.
    void Update() override;
    // Writes stats.json when a user signed in, then takes down what
    // Initialize brought up; 0.
    int Shutdown() override;
    bool IsQuitRequested() override { return mQuitRequested; }
    // The folders of content/ named by a content id (decimal, no leading
    // zero, below 2^32) that are folders inside content/; anything else is
    // logged and left out.
    void GetInstalledContent(std::map<uint32_t, std::string>& content) override;

    // The user signs in at the first of these after Initialize (user.ini
    // and stats.json are read then, once the log is open).
    bool GetUserId(uint64_t& id) override;
    std::string GetUserName() override;
    // Refused (false, logged once) without a running platform, for a value
    // that is not finite, a name that is empty, longer than 128 bytes, not
    // UTF-8 or holding a NUL, and for a new name once 1024 statistics exist.
    bool SetStat(const std::string& name, float value) override;
    // The key of section [services] of platform.ini.
    std::string GetServiceSetting(const std::string& key) override;
    PlatformWorkshop* GetWorkshop() override { return &mWorkshop; }
    RemoteStorage* GetRemoteStorage() override;
    LocalWorkshop& GetLocalWorkshop() { return mWorkshop; }

    // Queues a call result; it runs in a later Update.
    void QueueCallResult(std::function<void()> result);

    const std::string& GetFolder() const { return mFolder; }

    static constexpr size_t kMaxStatNameBytes = 128;
    static constexpr size_t kMaxStats = 1024;

private:
    void SignIn();
    void LoadStats();
    bool StoreStats();

    std::string mFolder;
    bool mRunning = false;
    bool mSignedIn = false;
    bool mQuitRequested = false;
    bool mCloudStorage = false;
    std::map<std::string, std::string> mServiceSettings;
    uint64_t mUserId = 0;
    std::string mUserName;
    std::map<std::string, float> mStats;
    bool mStatRefusalLogged = false;

    Mutex mCallResultsLock;
    std::vector<std::function<void()>> mCallResults;
    LocalWorkshop mWorkshop;
};
