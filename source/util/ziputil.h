#pragma once

// Zip archives held in memory (animation and font packages, textures, workshop
// downloads) read through minizip, and the writer of new archives.

#include "systemlib/filesystem/zipentrysize.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

// What the memory open function receives in place of a file name.
struct MemoryBlock
{
    const void* mBuffer = nullptr;
    uint64_t mSize = 0;
};

// Installs the functions that read an archive from a MemoryBlock: the open
// accepts only reading; reads copy what is left; writes write nothing; seeks
// outside the block answer -2 and stay put, unknown origins -1.
void fill_memory_filefunc(zlib_filefunc64_def* functions);

// Opens the zip archive held in buffer (not copied; it must outlive the
// archive). Null when the block is not a zip archive. Close with unzClose.
unzFile unzOpenMemory(const void* buffer, size_t size);

// Reads the entry with exactly that name (case-sensitive) whole into data.
// False when it is missing, unreadable, implausibly large (see
// IsPlausibleZipEntrySize), comes up short or fails its CRC-32 (logged).
bool ReadZipFile(unzFile archive, const char* name, std::vector<uint8_t>& data);

// Writes a new zip archive (an existing file is replaced). "APP:" paths work.
class ZipWriter
{
public:
    explicit ZipWriter(const std::string& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Whether the archive was created.
    bool IsOpen() const { return mZip != nullptr; }
    // Finishes the archive (no comment); nothing when not open.
    void Close();
    // Adds the file's bytes as one entry, deflated when compress is set, else
    // stored. A file that cannot be opened or read adds nothing.
    void AddFile(const std::string& diskPath, const std::string& name, bool text, bool compress);
    // Adds one entry from memory; 0 (ZIP_OK) on success, else minizip's error.
    int AddBuffer(const void* bytes, const std::string& name, size_t size, bool compress);

private:
    zipFile mZip = nullptr;
};
