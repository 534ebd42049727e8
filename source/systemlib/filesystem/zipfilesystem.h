#pragma once

#include "libzip/ziphash.h"
#include "systemlib/filesystem/filesystem.h"

#include <cstdint>
#include <string>

struct zip;

// A zip package as a mounted file system: whole-file reads and sequential
// stream reads of its entries, found by their exact, case-sensitive stored
// names (the first of a duplicated name). Refuses every kind of writing.
class ZipFileSystem : public FileSystem
{
public:
    ZipFileSystem() = default;
    ~ZipFileSystem() override;

    // "NAME=package.zip": names the file system and opens the package; false
    // without the "=" or when the package cannot be opened.
    bool Mount(const std::string& mountString) override;
    // Logs one line and answers false: packages do not report disk paths.
    bool Exists(FileHandle& handle) override;
    // Status 3 and true with the entry's bytes plus a NUL; status 6 for a
    // missing entry and status 7 for a short read or an implausible size,
    // both false so the next file system is asked.
    bool ReadWholeFile(FileHandle& handle) override;
    bool Write(FileHandle& handle) override { return false; }
    // Never reached by the file layer; stops the program.
    bool WriteWholeFile(FileHandle& handle) override;
    bool OpenRead(FileHandle& handle) override;
    bool OpenWrite(FileHandle& handle) override { return false; }
    // Reads on from where the entry stands; the position only reports progress.
    bool ReadChunk(FileHandle& handle) override;
    // Moves nothing; whether an entry is open.
    bool Seek(FileHandle& handle) override;
    void Close(FileHandle& handle) override;
    // Never asked of a package; stops the program.
    int32_t Tell(FileHandle& handle) override;
    // One line, CR bytes dropped, LF kept.
    char* ReadLine(FileHandle& handle, char* buffer, uint32_t size) override;
    void FullPath(std::string& out, FileHandle& handle) override { out.clear(); }

    // The entry's index for exactly that name, or -1.
    int32_t FindEntry(const char* name) const;

private:
    zip* mArchive = nullptr;
    ZipHash mIndex;
    uint64_t mArchiveSize = 0;
};
