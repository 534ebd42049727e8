#pragma once

#include "systemlib/mutex.h"
#include "systemlib/steam/remotestorage.h"

#include <string>
#include <vector>

// The remote storage of the local platform: every cloud file is one file in a
// folder of the user folder. Cloud names may hold any bytes ("/" included), so
// each is encoded into a single file name: letters, digits, '-' and '_' stay,
// '.' stays except first, everything else becomes %XX. No name can leave the
// folder, and the name space stays flat. Writes replace files atomically.
// Safe to use from several threads (the bug reporter lists while the game saves).
class LocalRemoteStorage : public RemoteStorage
{
public:
    // The folder is created on first write; temporaries that killed writes left
    // in it are removed. totalBytes is the quota reported.
    explicit LocalRemoteStorage(std::string folder, uint64_t totalBytes = kDefaultQuota);

    static constexpr uint64_t kDefaultQuota = 100ull * 1024 * 1024;
    // The default folder: the user data folder followed by "cloud/".
    static std::string GetDefaultFolder();

    bool FileWrite(const char* name, const void* data, int32_t size) override;
    int32_t FileRead(const char* name, void* buffer, int32_t size) override;
    bool FileDelete(const char* name) override;
    bool FileExists(const char* name) override;
    int32_t GetFileSize(const char* name) override;
    int32_t GetFileCount() override;
    const char* GetFileNameAndSize(int32_t index, int32_t* size) override;
    bool GetQuota(uint64_t* totalBytes, uint64_t* availableBytes) override;
    bool IsCloudEnabledForAccount() override { return true; }
    bool IsCloudEnabledForApp() override { return true; }

    static std::string EncodeName(const std::string& name);
    // False for a file name that no cloud name encodes to.
    static bool DecodeName(const std::string& fileName, std::string& name);

private:
    struct Entry
    {
        std::string mName;
        int32_t mSize;
    };
    std::string PathOf(const char* name) const;
    // Lists the folder, sorted by name, when a change made the last listing stale; under mLock.
    const std::vector<Entry>& Entries();
    void Invalidate();

    std::string mFolder;
    uint64_t mTotalBytes;
    Mutex mLock; // guards the listing

    std::vector<Entry> mEntries;
    bool mEntriesValid = false;
};

// Installs a local remote storage over the default folder as the platform's
// remote storage; ShutdownLocalCloudStorage removes and deletes it.
void InitializeLocalCloudStorage();
void ShutdownLocalCloudStorage();
