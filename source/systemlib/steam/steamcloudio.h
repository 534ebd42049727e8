#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Free functions over the platform's remote storage, fetched anew at every
// call; without a running platform every call answers as listed below.
namespace SteamCloudIO
{
// Total and available bytes; false without the platform.
bool GetQuota(uint64_t& totalBytes, uint64_t& availableBytes);
// 0 without the platform.
int32_t GetFileCount();
bool IsEnabledForAccount();
bool IsEnabledForApp();
bool FileExists(const char* name);
// Reads the whole file into a new block (released with delete[] by the
// caller). False for a missing or empty file (no block), and for a short read,
// whose size and block are still handed out.
bool ReadFile(const char* name, uint32_t& size, uint8_t*& block);
bool DeleteFile(const char* name);
// False (with the line "File [%s] failed to save to SteamRemoteStorage") when
// the file could not be stored.
bool WriteFile(const char* name, const void* data, uint32_t size);
// Appends the names that begin with the prefix, in the store's order.
bool ListFiles(const char* prefix, std::vector<std::string>& out);
// Deletes every file whose name begins with the prefix; true when every delete
// succeeded (also when none matched).
bool DeleteFiles(const char* prefix);
} // namespace SteamCloudIO
