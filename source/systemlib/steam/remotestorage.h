#pragma once

#include <cstdint>

// The distribution platform's remote (cloud) file store: one flat name space of
// files, each written and read whole. Only the calls the save storage makes.
class RemoteStorage
{
public:
    virtual ~RemoteStorage() = default;

    // Replaces the file whole; false when it could not be stored.
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    // Reads up to size bytes of the file into the buffer; the count read.
    virtual int32_t FileRead(const char* name, void* buffer, int32_t size) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    // 0 for a missing file.
    virtual int32_t GetFileSize(const char* name) = 0;
    virtual int32_t GetFileCount() = 0;
    // The name of the file at an index (0 to count - 1) and its size; "" past the end.
    // The text stays valid until the calling thread asks for the next name.
    virtual const char* GetFileNameAndSize(int32_t index, int32_t* size) = 0;
    virtual bool GetQuota(uint64_t* totalBytes, uint64_t* availableBytes) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
};

// The running platform's remote storage, null when the platform is not running.
RemoteStorage* SteamRemoteStorage();
// Installs (or with null removes) the remote storage; the platform layer calls
// it at start-up and shutdown, tests with their own stores. Not owned.
void SetSteamRemoteStorage(RemoteStorage* storage);
