#pragma once

// Atlases: one texture with named rectangular regions, described by an XML
// file beside the texture:
//   <Atlas><Texture filename="icons.tex"/>
//     <Elements><Element name="heart" u1="0" v1="0.5" u2="0.5" v2="1"/>...</Elements></Atlas>
// The texture's name is relative to the atlas file's folder; only the first
// Texture and Elements count. The atlas manager loads atlases by file name
// and counts references (prefabs load them); image nodes, widgets, the
// minimap and atlas-made animation builds find regions by name through it.
// Main thread only.

#include "systemlib/hashedstring.h"
#include "systemlib/resourcemanager.h"

#include <string>
#include <vector>

class TextureManager;

struct AtlasUVs
{
    float u1 = 0.0f, v1 = 0.0f, u2 = 0.0f, v2 = 0.0f;
};

struct AtlasRegion
{
    HashedString mName;
    AtlasUVs mUVParams;
};

class Atlas
{
public:
    explicit Atlas(std::string name) : mName(std::move(name)) {}
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // Reads the XML text (zero-terminated, parsed in place): takes one
    // reference on its texture (or on the loaded "images/global.tex" when
    // that is missing; none when neither is) and the regions, sorted by name
    // hash. False for malformed XML or an Element without all five
    // attributes (logged), which takes no texture. A text without an Atlas
    // element is an empty atlas.
    bool Load(char* xml, TextureManager& textures);
    // Reads the XML text alone: the texture's file name as written (empty
    // when none) and the regions, sorted by name hash. False (logged) for
    // malformed XML or an Element without all five attributes.
    static bool Parse(char* xml, std::string& textureFile, std::vector<AtlasRegion>& regions);
    // Releases the texture reference.
    void Unload(TextureManager& textures);

    // The region whose name hash equals the name's, or null.
    const AtlasRegion* FindRegion(const HashedString& name) const;

    const std::string& GetName() const { return mName; }
    // INVALID_RESOURCE_HANDLE for an atlas without texture, which still
    // serves its regions.
    ResourceHandle GetTextureHandle() const { return mTextureHandle; }
    const std::vector<AtlasRegion>& GetRegions() const { return mRegions; }

private:
    std::string mName;
    ResourceHandle mTextureHandle = INVALID_RESOURCE_HANDLE;
    std::vector<AtlasRegion> mRegions;
};

class AtlasManager : public ResourceManager<Atlas>
{
public:
    explicit AtlasManager(TextureManager& textures) : mTextures(textures) {}
    // Atlases still held give their textures back before the orphan report.
    ~AtlasManager() override;

    // Whether the loaded atlas of that name has the region; a lookup only
    // (no reference, no load). An atlas that is not loaded answers false
    // with a warning.
    bool Contains(const char* atlasName, const char* regionName) const;

    // The atlas of a live handle, or null.
    const Atlas* GetAtlas(ResourceHandle handle) const { return IsValid(handle) ? GetResource(handle) : nullptr; }
    // The handle of a loaded atlas by name hash, without a reference.
    ResourceHandle FindAtlas(const HashedString& name) const { return FindByHash(name.GetHash()); }
    TextureManager& GetTextureManager() const { return mTextures; }

protected:
    Atlas* Create(const char* name) override;
    void Release(ResourceHandle handle) override;

private:
    TextureManager& mTextures;
};
