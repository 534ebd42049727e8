/*
 * Opens regular files and maps them read-only; the size from opening is passed on to mapping and
 * unmapping, and a mapping outlives the closing of its descriptor.
 */
#include "systemlib/mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenFileForReading(const std::string& path, uint64_t& size)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(info.st_size);
    return fd;
}

void CloseFileDescriptor(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

const uint8_t* MapFileForReading(int descriptor, uint64_t size)
{
    // mmap rejects a zero length, so an empty file also yields null, which UnmapFile accepts.
    if (descriptor < 0 || size == 0)
        return nullptr;
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    return map == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(map);
}

void UnmapFile(const uint8_t* data, uint64_t size)
{
    if (data)
        munmap(const_cast<uint8_t*>(data), size);
}
