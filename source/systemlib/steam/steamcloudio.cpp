/*
 * Thin wrappers put a null check in front of each remote storage call, so callers get false or 0
 * instead of a crash when there is no storage object. Listing and bulk deletion share one helper
 * that gathers matching names by index, and the rest pass a single name straight through.
 */
#include "systemlib/steam/steamcloudio.h"

#include "systemlib/assert.h"
#include "systemlib/logger.h"
#include "systemlib/steam/remotestorage.h"

#include <climits>
#include <cstring>
#include <new>

namespace
{
// The names of the store that begin with the prefix, in index order.
bool CollectNames(RemoteStorage* storage, const char* prefix, std::vector<std::string>& out)
{
    // A null prefix counts as length 0, and strncmp over 0 characters reports equality, so every
    // name matches.
    const size_t length = prefix ? strlen(prefix) : 0;
    const int32_t count = storage->GetFileCount();
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t size = 0;
        const char* name = storage->GetFileNameAndSize(i, &size);
        if (name && strncmp(name, prefix ? prefix : "", length) == 0)
            out.emplace_back(name);
    }
    return true;
}
} // namespace

namespace SteamCloudIO
{
bool GetQuota(uint64_t& totalBytes, uint64_t& availableBytes)
{
    RemoteStorage* storage = SteamRemoteStorage();
    // Without storage the && stops early and both outputs keep the caller's values.
    return storage && storage->GetQuota(&totalBytes, &availableBytes);
}

int32_t GetFileCount()
{
    RemoteStorage* storage = SteamRemoteStorage();
    return storage ? storage->GetFileCount() : 0;
}

bool IsEnabledForAccount()
{
    RemoteStorage* storage = SteamRemoteStorage();
    return storage && storage->IsCloudEnabledForAccount();
}

bool IsEnabledForApp()
{
    RemoteStorage* storage = SteamRemoteStorage();
    return storage && storage->IsCloudEnabledForApp();
}

bool FileExists(const char* name)
{
    RemoteStorage* storage = SteamRemoteStorage();
    return storage && name && storage->FileExists(name);
}

bool ReadFile(const char* name, uint32_t& size, uint8_t*& block)
{
    RemoteStorage* storage = SteamRemoteStorage();
    if (!storage || !name || !storage->FileExists(name))
        return false;
    const int32_t stored = storage->GetFileSize(name);
    // Up to this point size and block are untouched, so a caller may free block after a false only
    // if it was null beforehand.
    if (stored <= 0)
        return false;
    size = static_cast<uint32_t>(stored);
    uint8_t* data = new (std::nothrow) uint8_t[size];
    VASSERT(data != NULL);
    block = data;
    const int32_t read = storage->FileRead(name, data, stored);
    // With 100 bytes stored and 60 read the result is false, yet size is 100 and the caller still
    // owns the block.
    return read == stored;
}

bool DeleteFile(const char* name)
{
    RemoteStorage* storage = SteamRemoteStorage();
    return storage && name && storage->FileDelete(name);
}

bool WriteFile(const char* name, const void* data, uint32_t size)
{
    RemoteStorage* storage = SteamRemoteStorage();
    // The store takes a signed 32-bit size, so anything above 2147483647 is refused before the
    // cast could turn it negative.
    const bool written = storage && name && size <= static_cast<uint32_t>(INT32_MAX) &&
                         storage->FileWrite(name, data, static_cast<int32_t>(size));
    if (!written && sLogger)
        sLogger->Log(LOG_INFO, LOG_GENERAL, "File [%s] failed to save to SteamRemoteStorage", name ? name : "");
    return written;
}

bool ListFiles(const char* prefix, std::vector<std::string>& out)
{
    RemoteStorage* storage = SteamRemoteStorage();
    // No match still gives true; false means only that there is no storage.
    return storage && CollectNames(storage, prefix, out);
}

bool DeleteFiles(const char* prefix)
{
    RemoteStorage* storage = SteamRemoteStorage();
    if (!storage)
        return false;
    // Names are copied out first because deleting during a walk by index could shift the entries
    // still to be visited.
    std::vector<std::string> names;
    CollectNames(storage, prefix, names);
    // FileDelete stands left of && below, so one failure doesn't keep the remaining files from
    // being deleted.
    bool all = true;
    for (const std::string& name : names)
        all = storage->FileDelete(name.c_str()) && all;
    return all;
}
} // namespace SteamCloudIO
