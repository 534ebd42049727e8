/*
 * Keeps each cloud file as one file in a local folder, under an encoded name. Reads, writes and
 * deletes reach the disk through PathOf, while the count, names and quota come from a listing
 * cached in mEntries. mLock guards that listing; a write or delete marks it stale, and the next
 * call that needs it rebuilds it. To walk the files, ask for the count first, which forces a fresh
 * listing, then for each index.
 */
#include "systemlib/steam/localremotestorage.h"

#include "systemlib/atomicfile.h"
#include "systemlib/folders.h"
#include "systemlib/logger.h"
#include "systemlib/userfolders.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace
{
// A leading dot is refused, so "." and ".." never appear and no cloud file is hidden from the
// listing: "../a" becomes "%2E.%2Fa".
bool KeptAsIs(unsigned char c, bool first)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           (c == '.' && !first);
}

// Lower case is refused because EncodeName writes only upper case digits.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The size of a regular file, -1 when it is missing, not a file or too large.
int64_t RegularFileSize(const std::string& path)
{
    // The INT32_MAX limit lets callers narrow the size to int32_t without loss.
    PathInfo info;
    if (!GetPathInfo(path, info) || !info.mIsFile || info.mSize > INT32_MAX)
        return -1;
    return static_cast<int64_t>(info.mSize);
}

LocalRemoteStorage* gInstalled = nullptr;
} // namespace

LocalRemoteStorage::LocalRemoteStorage(std::string folder, uint64_t totalBytes)
    : mFolder(ExpandPath(folder)), mTotalBytes(totalBytes)
{
    // PathOf appends the name directly, so the slash must be there; an empty folder stays empty
    // rather than turning into the root.
    if (!mFolder.empty() && mFolder.back() != '/')
        mFolder += '/';
    // Temporaries of writes killed before their rename would take disk space
    // the quota never counts.
    if (const size_t removed = RemoveStaleAtomicTemporaries(mFolder, false))
        LogMessage(LOG_INFO, LOG_GENERAL, "Removed %zu unfinished cloud files", removed);
}

std::string LocalRemoteStorage::GetDefaultFolder()
{
    return GetUserDataPath() + "cloud/";
}

std::string LocalRemoteStorage::EncodeName(const std::string& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i)
    {
        // Unsigned, so that bytes above 127 give valid indexes into kHex: 0xC3 becomes "%C3".
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (KeptAsIs(c, i == 0))
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Decodes, then encodes the result again to compare: "%41" gives "A", but "A" encodes to itself,
// so that file name is refused.
bool LocalRemoteStorage::DecodeName(const std::string& fileName, std::string& name)
{
    name.clear();
    for (size_t i = 0; i < fileName.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(fileName[i]);
        // Both digits must lie inside the name; a cut-off "%2" falls through to the refusal below,
        // as '%' is not kept as is.
        if (c == '%' && i + 2 < fileName.size() && HexValue(fileName[i + 1]) >= 0 && HexValue(fileName[i + 2]) >= 0)
        {
            name += static_cast<char>(HexValue(fileName[i + 1]) * 16 + HexValue(fileName[i + 2]));
            i += 2;
        }
        else if (KeptAsIs(c, i == 0))
            name += static_cast<char>(c);
        else
            return false;
    }
    // Only the one spelling EncodeName gives counts, so no two files share a name.
    return !name.empty() && EncodeName(name) == fileName;
}

std::string LocalRemoteStorage::PathOf(const char* name) const
{
    return mFolder + EncodeName(name);
}

bool LocalRemoteStorage::FileWrite(const char* name, const void* data, int32_t size)
{
    if (!name || !*name || size < 0 || (size > 0 && !data))
        return false;
    uint64_t total = 0, available = 0;
    GetQuota(&total, &available);
    const int64_t old = RegularFileSize(PathOf(name));
    // The replaced file's bytes count as free: with 10 bytes available and an old file of 30, a
    // write of up to 40 passes.
    if (static_cast<uint64_t>(size) > available + static_cast<uint64_t>(old > 0 ? old : 0))
        return false;
    Invalidate();
    return CreateFolders(mFolder) && WriteFileAtomically(PathOf(name).c_str(), data, static_cast<size_t>(size));
}

int32_t LocalRemoteStorage::FileRead(const char* name, void* buffer, int32_t size)
{
    if (!name || !*name || !buffer || size <= 0)
        return 0;
    FILE* file = fopen(PathOf(name).c_str(), "rb");
    if (!file)
        return 0;
    const size_t got = fread(buffer, 1, static_cast<size_t>(size), file);
    fclose(file);
    // At most size bytes were read, so the count fits; 0 stands for a missing file as well as an
    // empty one.
    return static_cast<int32_t>(got);
}

bool LocalRemoteStorage::FileDelete(const char* name)
{
    if (!name || !*name || RegularFileSize(PathOf(name)) < 0)
        return false;
    Invalidate();
    return RemoveFile(PathOf(name).c_str()) == 0;
}

bool LocalRemoteStorage::FileExists(const char* name)
{
    return name && *name && RegularFileSize(PathOf(name)) >= 0;
}

int32_t LocalRemoteStorage::GetFileSize(const char* name)
{
    // A missing file and an empty one both give 0; FileExists tells them apart.
    const int64_t size = name && *name ? RegularFileSize(PathOf(name)) : -1;
    return size < 0 ? 0 : static_cast<int32_t>(size);
}

// The reference points at the shared listing, so callers hold mLock for as long as they use it.
const std::vector<LocalRemoteStorage::Entry>& LocalRemoteStorage::Entries()
{
    if (mEntriesValid)
        return mEntries;
    mEntries.clear();
    // The listing leaves out hidden names, the temporaries of unfinished
    // writes; links count when they lead to a file.
    std::vector<std::string> folders, files;
    ListFolderEntries(mFolder, folders, files);
    for (const std::string& file : files)
    {
        std::string name;
        // Files whose names EncodeName could not have written are skipped and do not count towards
        // the quota.
        if (!DecodeName(file.c_str(), name))
            continue;
        const int64_t size = RegularFileSize(mFolder + file);
        if (size >= 0)
            mEntries.push_back({std::move(name), static_cast<int32_t>(size)});
    }
    // Sorting makes an index independent of the order in which the folder was listed.
    std::sort(mEntries.begin(), mEntries.end(), [](const Entry& a, const Entry& b) { return a.mName < b.mName; });
    mEntriesValid = true;
    return mEntries;
}

void LocalRemoteStorage::Invalidate()
{
    ScopedMutex lock(mLock);
    mEntriesValid = false;
}

int32_t LocalRemoteStorage::GetFileCount()
{
    ScopedMutex lock(mLock);
    // A count starts a listing: look at the folder afresh.
    mEntriesValid = false;
    return static_cast<int32_t>(Entries().size());
}

// Indexes refer to the current listing; a write or delete between two calls causes a new one, in
// which an index may mean another file.
const char* LocalRemoteStorage::GetFileNameAndSize(int32_t index, int32_t* size)
{
    // A copy per thread: another thread's listing may replace the entries.
    thread_local std::string name;
    ScopedMutex lock(mLock);
    const std::vector<Entry>& entries = Entries();
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
    {
        if (size)
            *size = 0;
        return "";
    }
    if (size)
        *size = entries[static_cast<size_t>(index)].mSize;
    name = entries[static_cast<size_t>(index)].mName;
    return name.c_str();
}

bool LocalRemoteStorage::GetQuota(uint64_t* totalBytes, uint64_t* availableBytes)
{
    ScopedMutex lock(mLock);
    uint64_t used = 0;
    for (const Entry& entry : Entries())
        used += static_cast<uint64_t>(entry.mSize);
    if (totalBytes)
        *totalBytes = mTotalBytes;
    // Files may already exceed the quota; the test keeps the unsigned subtraction from wrapping
    // round.
    if (availableBytes)
        *availableBytes = used >= mTotalBytes ? 0 : mTotalBytes - used;
    return true;
}

void InitializeLocalCloudStorage()
{
    // A second call keeps the storage already installed.
    if (gInstalled)
        return;
    gInstalled = new LocalRemoteStorage(LocalRemoteStorage::GetDefaultFolder());
    SetSteamRemoteStorage(gInstalled);
}

void ShutdownLocalCloudStorage()
{
    // Unregistered before the delete, so SteamRemoteStorage cannot hand out a deleted object;
    // callers still holding the pointer must be done with it.
    SetSteamRemoteStorage(nullptr);
    delete gInstalled;
    gInstalled = nullptr;
}
