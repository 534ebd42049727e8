#pragma once

// Every texture of a zip package at once, each registered with the
// renderer's texture manager under its entry name. A bank is all or
// nothing: an entry that is not a usable texture fails the whole package.

#include "systemlib/resourcemanager.h"

#include <vector>

class Renderer;

struct TextureBankEntry
{
    std::vector<ResourceHandle> mTextures;
};

class TextureBank : public ResourceManager<TextureBankEntry>
{
public:
    explicit TextureBank(Renderer& renderer) : mRenderer(renderer) {}
    ~TextureBank() override;

    // Loads the package's entries into the bank; false at the first entry
    // that cannot be read or is not a texture, or for a package with none.
    static bool LoadPackage(TextureBankEntry& bank, Renderer& renderer, const char* path);

protected:
    TextureBankEntry* Create(const char* path) override;
    void Release(ResourceHandle handle) override;

private:
    void UnloadTextures(TextureBankEntry& bank);

    Renderer& mRenderer;
};
