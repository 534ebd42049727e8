#include "systemlib/atomicfile.h"

#include "systemlib/userfolders.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    std::string temp = folder + "/" + kAtomicTempPrefix + base + ".tmp.XXXXXX";

    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, static_cast<mode_t>(permissions)) == 0;
    ok = ok && WriteAll(fd, static_cast<const char*>(data), size, TakeInjectedLimit());
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
    {
        unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

void InjectWriteFailuresForTesting(int writesToLetThrough, int writesToFail, size_t bytesBeforeFailure)
{
    gBytesBeforeFailure.store(bytesBeforeFailure);
    gLetThrough.store(writesToLetThrough);
    gToFail.store(writesToFail);
}
