#include "systemlib/atomicfile.h"

#include "systemlib/userfolders.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::atomic<int> gLetThrough{0};
std::atomic<int> gToFail{0};
std::atomic<size_t> gBytesBeforeFailure{0};

// How many bytes this write may put down before the injected failure; SIZE_MAX
// when no failure is due.
size_t TakeInjectedLimit()
{
    if (gToFail.load() <= 0)
        return SIZE_MAX;
    if (gLetThrough.fetch_sub(1) > 0)
        return SIZE_MAX;
    gLetThrough.store(0);
    if (gToFail.fetch_sub(1) <= 0)
        return SIZE_MAX;
    return gBytesBeforeFailure.load();
}

bool WriteAll(int fd, const char* bytes, size_t size, size_t limit)
{
    size_t done = 0;
    while (done < size)
    {
        size_t chunk = size - done;
        if (done + chunk > limit)
        {
            if (done >= limit)
            {
                errno = ENOSPC;
                return false;
            }
            chunk = limit - done;
        }
        ssize_t wrote = write(fd, bytes + done, chunk);
        if (wrote < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

constexpr const char kTempInfix[] = ".tmp.";
constexpr size_t kTempInfixLength = sizeof(kTempInfix) - 1;
constexpr size_t kTempRandomLength = 6; // mkostemp's "XXXXXX"

// Makes and locks a new temporary for the target. A cleaner may have taken the
// file away between its making and the lock (it saw an unlocked temporary);
// then it has no links left and a fresh one is made.
int CreateLockedTemporary(const std::string& pattern, std::string& temp)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        temp = pattern;
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat info;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0)
            return fd;
        close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Removes one temporary when no writer holds it. The lock is taken on the file
// the name led to, and the name is removed only while it still leads there: a
// writer may have renamed its finished temporary over its target meanwhile.
bool RemoveIfStale(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        removed = unlink(path.c_str()) == 0;
    close(fd);
    return removed;
}

void SyncFolder(const std::string& folder)
{
    // Makes the rename itself durable; a failure here loses nothing already written.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        close(fd);
    }
}
} // namespace

bool WriteFileAtomically(const char* path, const void* data, size_t size, uint32_t permissions)
{
    if (!path || !*path || (size > 0 && !data))
        return false;
    const std::string target = ExpandPath(path);
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty())
        return false;
    // Keeps the temporary name within the file-name limit for long save names.
    if (base.size() > 200)
        base.resize(200);
    const std::string pattern = folder + "/" + kAtomicTempPrefix + base + kTempInfix + "XXXXXX";

    std::string temp;
    const int fd = CreateLockedTemporary(pattern, temp);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, static_cast<mode_t>(permissions)) == 0;
    ok = ok && WriteAll(fd, static_cast<const char*>(data), size, TakeInjectedLimit());
    ok = ok && fsync(fd) == 0;
    // Renamed while still locked, so a cleaner never takes a finished temporary
    // for one a killed writer left.
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
    {
        const int error = errno;
        unlink(temp.c_str());
        close(fd);
        errno = error;
        return false;
    }
    close(fd);
    SyncFolder(folder);
    return true;
}

bool IsAtomicTempName(const char* fileName)
{
    const size_t length = fileName ? strlen(fileName) : 0;
    const size_t suffix = kTempInfixLength + kTempRandomLength;
    // The prefix, at least one character of the target's name, the suffix.
    if (length < 1 + 1 + suffix || strncmp(fileName, kAtomicTempPrefix, 1) != 0)
        return false;
    const char* tail = fileName + length - suffix;
    if (strncmp(tail, kTempInfix, kTempInfixLength) != 0)
        return false;
    for (const char* c = tail + kTempInfixLength; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

size_t RemoveStaleAtomicTemporaries(const std::string& folder, bool recursive)
{
    size_t removed = 0;
    std::vector<std::string> pending{ExpandPath(folder)};
    while (!pending.empty())
    {
        std::string current = std::move(pending.back());
        pending.pop_back();
        while (current.size() > 1 && current.back() == '/')
            current.pop_back();
        DIR* dir = opendir(current.c_str());
        if (!dir)
            continue;
        while (dirent* entry = readdir(dir))
        {
            const char* name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
                continue;
            const std::string path = current + "/" + name;
            struct stat info;
            if (lstat(path.c_str(), &info) != 0)
                continue;
            if (S_ISDIR(info.st_mode))
            {
                if (recursive)
                    pending.push_back(path);
            }
            else if (S_ISREG(info.st_mode) && IsAtomicTempName(name) && RemoveIfStale(path))
                ++removed;
        }
        closedir(dir);
    }
    return removed;
}

void InjectWriteFailuresForTesting(int writesToLetThrough, int writesToFail, size_t bytesBeforeFailure)
{
    gBytesBeforeFailure.store(bytesBeforeFailure);
    gLetThrough.store(writesToLetThrough);
    gToFail.store(writesToFail);
}
