#include "systemlib/fileresourcemanager.h"

#include <utility>

FileResource::FileResource(std::vector<char> data) : mData(std::move(data))
{
    mData.push_back('\0');
}

FileResource* FileResourceManager::Create(const char* name)
{
    std::vector<char> data;
    if (!mReader || !mReader(name, data))
        return nullptr;
    // The size is reported in 32 bits; a larger file cannot be described.
    if (data.size() >= 0xFFFFFFFFu)
        return nullptr;
    return new FileResource(std::move(data));
}
