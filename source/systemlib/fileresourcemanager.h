#pragma once

#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <vector>

// A whole file held in memory, followed by one zero byte so text parsers can
// read it in place.
class FileResource
{
public:
    explicit FileResource(std::vector<char> data);
    const char* GetData() const { return mData.data(); }
    // The file's size, without the added zero byte.
    uint32_t GetSize() const { return static_cast<uint32_t>(mData.size() - 1); }

private:
    std::vector<char> mData;
};

// The game's store of whole files (prefab assets of type "FILE", mask atlases,
// mesh files), shared by name and counted like every resource.
class FileResourceManager : public ResourceManager<FileResource>
{
public:
    // Reads a file whole into data; false when it is missing or unreadable.
    using FileReader = bool (*)(const char* path, std::vector<char>& data);

    // The reader is the file layer's whole-file read; without one every load fails.
    explicit FileResourceManager(FileReader reader) : mReader(reader) {}

protected:
    FileResource* Create(const char* name) override;

private:
    FileReader mReader;
};

// The name the map code uses for the same manager.
using RawFileManager = FileResourceManager;
