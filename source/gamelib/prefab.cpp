#include "gamelib/prefab.h"

#include "gamelib/game.h"
#include "renderlib/renderassets.h"
#include "renderlib/renderservices.h"
#include "renderlib/texturebank.h"
#include "soundlib/soundpackagemanager.h"
#include "systemlib/fileresourcemanager.h"
#include "systemlib/logger.h"
#include "systemlib/textutil.h"

namespace
{
const char* const kTypeNames[] = {"",       "ANIM", "ATLAS_BUILD", "SOUND", "SOUNDPACKAGE", "IMAGE",
                                  "SPLATS", "FILE", "SHADER",      "FONT",  "PKGREF",       "ATLAS"};
constexpr uint32_t kTypeCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);

RenderAssetKind RenderKindOf(PrefabAssetType type)
{
    switch (type)
    {
    case PREFAB_ASSET_FONT:
        return RenderAssetKind::Font;
    case PREFAB_ASSET_ATLAS:
        return RenderAssetKind::Atlas;
    case PREFAB_ASSET_IMAGE:
        return RenderAssetKind::Texture;
    case PREFAB_ASSET_SHADER:
        return RenderAssetKind::Effect;
    case PREFAB_ASSET_ATLAS_BUILD:
        return RenderAssetKind::AtlasBuild;
    default:
        return RenderAssetKind::Animation;
    }
}
} // namespace

PrefabAssetType GetPrefabAssetType(const char* name)
{
    if (!name)
        return PREFAB_ASSET_NONE;
    for (uint32_t i = 1; i < kTypeCount; ++i)
        if (CompareNoCase(name, kTypeNames[i]) == 0)
            return static_cast<PrefabAssetType>(i);
    return PREFAB_ASSET_NONE;
}

const char* GetPrefabAssetTypeName(PrefabAssetType type)
{
    return type < kTypeCount ? kTypeNames[type] : "";
}

Prefab::Prefab(cGame* owner, const std::string& name) : mName(name), mNameHash(name), mOwner(owner) {}

Prefab::~Prefab()
{
    if (mLoadCount > 0 && --mLoadCount == 0)
        UnloadAll();
}

void Prefab::AddAsset(const char* typeName, const char* file, float param)
{
    const PrefabAssetType type = GetPrefabAssetType(typeName);
    if (type == PREFAB_ASSET_NONE)
        return;
    PrefabAsset asset;
    asset.mType = type;
    asset.mFile = file ? file : "";
    asset.mParam = param;
    mAssets.push_back(asset);
}

bool Prefab::Load()
{
    if (mLoadCount++ > 0)
        return false;
    for (PrefabAsset& asset : mAssets)
        if (asset.mType != PREFAB_ASSET_ATLAS_BUILD)
            LoadAsset(asset, true);
    // Builds made from atlases need the atlases loaded first.
    for (PrefabAsset& asset : mAssets)
        if (asset.mType == PREFAB_ASSET_ATLAS_BUILD)
            LoadAsset(asset, true);
    for (const std::string& dependency : mDependencies)
        mOwner->PreloadPrefab(HashedString(dependency));
    return true;
}

bool Prefab::Unload(bool force)
{
    // Only the drop of the last outstanding load releases anything: a prefab
    // whose loads are all gone holds no handles, so an unload with force
    // cannot hand the same handles (or its dependencies' loads) back twice.
    // Force drops every outstanding load at once.
    if (mLoadCount == 0)
        return false;
    mLoadCount = force ? 0 : mLoadCount - 1;
    if (mLoadCount > 0)
        return false;
    UnloadAll();
    return true;
}

void Prefab::UnloadAll()
{
    for (PrefabAsset& asset : mAssets)
        LoadAsset(asset, false);
    for (const std::string& dependency : mDependencies)
        mOwner->UnloadPrefab(HashedString(dependency));
}

void Prefab::LoadAsset(PrefabAsset& asset, bool load)
{
    switch (asset.mType)
    {
    case PREFAB_ASSET_SOUND:
    case PREFAB_ASSET_PKGREF:
        return;
    case PREFAB_ASSET_FILE:
        if (FileResourceManager* files = mOwner->GetFileResourceManager())
        {
            if (load)
                asset.mHandle = files->Load(asset.mFile.c_str());
            else
                files->Unload(asset.mHandle);
        }
        break;
    case PREFAB_ASSET_SOUNDPACKAGE:
        if (load)
            asset.mHandle = mOwner->GetSoundPackageManager()->Load(asset.mFile.c_str());
        else
            mOwner->GetSoundPackageManager()->Unload(asset.mHandle);
        break;
    case PREFAB_ASSET_FONT:
    case PREFAB_ASSET_ATLAS:
    case PREFAB_ASSET_IMAGE:
    case PREFAB_ASSET_SHADER:
    case PREFAB_ASSET_ANIM:
    case PREFAB_ASSET_ATLAS_BUILD:
    {
        // Textures and effects go to the renderer's own managers, where the
        // components find them by file name; animations to the game's
        // animation manager, through the renderer's assets as well.
        RenderAssets& assets = mOwner->GetServices().render->GetAssets();
        const RenderAssetKind kind = RenderKindOf(asset.mType);
        if (load)
            asset.mHandle = assets.LoadAsset(kind, asset.mFile, asset.mParam);
        else
            assets.UnloadAsset(kind, asset.mHandle);
        break;
    }
    case PREFAB_ASSET_SPLATS:
        // A run without a renderer has no bank and loads none.
        if (TextureBank* splats = mOwner->GetSplatTextureBank())
        {
            if (load)
                asset.mHandle = splats->Load(asset.mFile.c_str());
            else
                splats->Unload(asset.mHandle);
        }
        break;
    default:
        LogMessage(LOG_WARNING, LOG_SIM, "Unknown asset type in prefab %s", mName.c_str());
        return;
    }
    // A released handle is forgotten, so no later unload can release it again.
    if (!load)
        asset.mHandle = INVALID_RESOURCE_HANDLE;
}
