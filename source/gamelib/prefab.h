#pragma once

// Prefabs: named bundles of assets the scripts declare, loaded and unloaded
// as a whole with a load count, together with the prefabs they depend on.
// The registry belongs to the game object, so prefabs outlive resets.

#include "systemlib/hashedstring.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <string>
#include <vector>

class cGame;

enum PrefabAssetType : uint32_t
{
    PREFAB_ASSET_NONE = 0,
    PREFAB_ASSET_ANIM = 1,
    PREFAB_ASSET_ATLAS_BUILD = 2,
    PREFAB_ASSET_SOUND = 3,
    PREFAB_ASSET_SOUNDPACKAGE = 4,
    PREFAB_ASSET_IMAGE = 5,
    PREFAB_ASSET_SPLATS = 6,
    PREFAB_ASSET_FILE = 7,
    PREFAB_ASSET_SHADER = 8,
    PREFAB_ASSET_FONT = 9,
    PREFAB_ASSET_PKGREF = 10,
    PREFAB_ASSET_ATLAS = 11,
};

// The type of a name ("ANIM", "atlas_build"... without regard to case), or
// PREFAB_ASSET_NONE for a name outside the table.
PrefabAssetType GetPrefabAssetType(const char* name);
const char* GetPrefabAssetTypeName(PrefabAssetType type);

struct PrefabAsset
{
    PrefabAssetType mType = PREFAB_ASSET_NONE;
    std::string mFile;
    float mParam = 0.0f; // only ATLAS_BUILD uses it
    ResourceHandle mHandle = INVALID_RESOURCE_HANDLE;
};

class Prefab
{
public:
    Prefab(cGame* owner, const std::string& name);
    // Drops one outstanding load (unloading on the last), then frees the lists.
    ~Prefab();
    Prefab(const Prefab&) = delete;
    Prefab& operator=(const Prefab&) = delete;

    // Appends an asset row; a type name outside the table adds nothing.
    void AddAsset(const char* typeName, const char* file, float param);
    void AddDependency(const std::string& name) { mDependencies.push_back(name); }

    // Counts one load; the first loads the assets (ATLAS_BUILD rows last) and
    // then the dependencies. True when this was the first outstanding load.
    bool Load();
    // Drops one load; the last one, or force while any load is outstanding,
    // unloads the assets and the dependencies. True when the count reached 0.
    bool Unload(bool force);
    // Loads (true) or unloads (false) one asset row on its manager.
    void LoadAsset(PrefabAsset& asset, bool load);

    const std::string& GetName() const { return mName; }
    const HashedString& GetNameHash() const { return mNameHash; }
    uint32_t GetLoadCount() const { return mLoadCount; }
    const std::vector<PrefabAsset>& GetAssets() const { return mAssets; }
    const std::vector<std::string>& GetDependencies() const { return mDependencies; }

private:
    void UnloadAll();

    std::string mName;
    HashedString mNameHash;
    std::vector<PrefabAsset> mAssets;
    uint32_t mLoadCount = 0;
    cGame* mOwner;
    std::vector<std::string> mDependencies;
};
