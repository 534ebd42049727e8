#pragma once

#include "systemlib/filesystem/filesystem.h"

#include <cstdint>
#include <string>
#include <vector>

// A folder of the disk as a mounted file system: the data folder ("DEV", root
// empty, so paths are relative to the working folder) and folder packages
// ("DEV=" + folder). Lookups are exact-case: a name whose letter case differs
// from the file on the disk is absent. Paths may use "\\", which is read as "/".
class LocalFileSystem : public FileSystem
{
public:
    LocalFileSystem() = default;
    ~LocalFileSystem() override = default;

    // "NAME" mounts the working folder; "NAME=folder" mounts that folder and
    // fails when it is not an existing folder.
    bool Mount(const std::string& mountString) override;
    bool Exists(FileHandle& handle) override;
    bool ReadWholeFile(FileHandle& handle) override;
    bool Write(FileHandle& handle) override;
    bool WriteWholeFile(FileHandle& handle) override;
    bool OpenRead(FileHandle& handle) override;
    bool OpenWrite(FileHandle& handle) override;
    bool ReadChunk(FileHandle& handle) override;
    bool Seek(FileHandle& handle) override;
    void Close(FileHandle& handle) override;
    int32_t Tell(FileHandle& handle) override;
    char* ReadLine(FileHandle& handle, char* buffer, uint32_t size) override;
    // Root + the handle's path.
    void FullPath(std::string& out, FileHandle& handle) override;

    // Empty, or the mount folder followed by "/".
    const std::string& GetRoot() const { return mRoot; }

private:
    std::string DiskPath(const FileHandle& handle) const;
    std::string mRoot;
};
