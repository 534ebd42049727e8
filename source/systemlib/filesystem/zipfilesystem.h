#pragma once

#include "systemlib/filesystem/filesystem.h"
#include "systemlib/filesystem/zipentryreader.h"
#include "systemlib/filesystem/ziphash.h"

#include <cstdint>
#include <string>
#include <vector>

struct zip;
class ZipEntryReader;

// A zip package as a mounted file system: whole-file reads and sequential
// stream reads of its entries, found by their exact, case-sensitive stored
// names (the first of a duplicated name). Refuses every kind of writing.
// libzip reads the directory; entry data comes straight from the mapped
// package. Every read is checked against the directory (size, end of the
// deflate data, CRC-32): a damaged entry is refused and logged, never served.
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
    // missing entry and status 7 for an implausible size or a damaged entry
    // (logged), both false so the next file system is asked.
    bool ReadWholeFile(FileHandle& handle) override;
    bool Write(FileHandle& handle) override { return false; }
    // Never reached by the file layer; stops the program.
    bool WriteWholeFile(FileHandle& handle) override;
    // False for a missing entry, and (logged, errno EIO) for an implausible
    // size or a local header that does not lead to the data.
    bool OpenRead(FileHandle& handle) override;
    bool OpenWrite(FileHandle& handle) override { return false; }
    // Reads on from where the entry stands, never past its size; the position
    // only reports progress. False (logged) once the entry proves damaged.
    bool ReadChunk(FileHandle& handle) override;
    // Moves nothing; whether an entry is open.
    bool Seek(FileHandle& handle) override;
    void Close(FileHandle& handle) override;
    // Never asked of a package; stops the program.
    int32_t Tell(FileHandle& handle) override;
    // One line, CR bytes dropped, LF kept. A damaged entry ends the line and
    // sets status 7.
    char* ReadLine(FileHandle& handle, char* buffer, uint32_t size) override;
    void FullPath(std::string& out, FileHandle& handle) override { out.clear(); }

    // The entry's index for exactly that name, or -1.
    int32_t FindEntry(const char* name) const;
    // The same for the handle's path, by the hash the handle already holds.
    int32_t FindEntry(const FileHandle& handle) const;
    // Test seam: whether the entry's data is taken straight from the mapped
    // package rather than through libzip.
    bool ReadsDirectly(const char* name) const;

    struct Stream;

private:
    void Release();
    // Whether the directory's sizes for the entry can be true in this package.
    bool IsPlausible(const ZipEntryInfo& entry) const;
    // Starts the reader on the entry: from the mapped package when it can,
    // through libzip otherwise. `inflater` serves deflated direct entries.
    bool Begin(ZipEntryReader& reader, int32_t index, z_stream* inflater);
    void LogImplausible(const FileHandle& handle, const ZipEntryInfo& entry) const;
    void LogUnreadable(const FileHandle& handle, const char* why) const;
    // A stream record from the kept ones, or a new one.
    Stream* TakeStream();
    // Ends the stream's entry and keeps the record for the next open.
    void ReturnStream(Stream* stream);

    zip* mArchive = nullptr;
    ZipHash mIndex;
    std::vector<ZipEntryInfo> mEntries;
    const uint8_t* mMap = nullptr; // the whole package, read-only; null when it could not be mapped
    uint64_t mPackageSize = 0;
    std::string mPackagePath;
    std::vector<Stream*> mFreeStreams;
};
