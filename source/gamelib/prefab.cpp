#include "gamelib/prefab.h"

#include "animlib/animmanager.h"
#include "gamelib/game.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/renderservices.h"
#include "renderlib/text/atlas.h"
#include "renderlib/text/bitmapfont.h"
#include "soundlib/soundpackagemanager.h"
#include "systemlib/absentservice.h"
#include "systemlib/fileresourcemanager.h"
#include "systemlib/logger.h"
#include "systemlib/textutil.h"

namespace
{
const char* const kTypeNames[] = {"",       "ANIM", "ATLAS_BUILD", "SOUND", "SOUNDPACKAGE", "IMAGE",
                                  "SPLATS", "FILE", "SHADER",      "FONT",  "PKGREF",       "ATLAS"};
constexpr uint32_t kTypeCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);

template <typename T>
void LoadOnManager(ResourceManager<T>& manager, PrefabAsset& asset, bool load)
{
    if (load)
        asset.mHandle = manager.Load(asset.mFile);
    else
        manager.Unload(asset.mHandle);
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
        if (GameRenderer* renderer = mOwner->GetServices().render->GetGameRenderer())
        {
            if (asset.mType == PREFAB_ASSET_FONT)
                LoadOnManager(*renderer->GetFontManager(), asset, load);
            else
                LoadOnManager(*renderer->GetAtlasManager(), asset, load);
        }
        else if (load)
            LogAbsentService("LoadPrefabs", asset.mType == PREFAB_ASSET_FONT ? "font manager" : "atlas manager");
        break;
    case PREFAB_ASSET_IMAGE:
    case PREFAB_ASSET_SHADER:
        // Textures and effects go to the renderer's own managers, where the
        // components find them by file name.
        if (GameRenderer* renderer = mOwner->GetServices().render->GetGameRenderer())
        {
            if (asset.mType == PREFAB_ASSET_IMAGE)
                LoadOnManager(*renderer->GetTextureManager(), asset, load);
            else
                LoadOnManager(*renderer->GetEffectManager(), asset, load);
        }
        break;
    case PREFAB_ASSET_ANIM:
    case PREFAB_ASSET_ATLAS_BUILD:
        if (AnimManager* anims = mOwner->GetAnimManager())
        {
            if (asset.mType == PREFAB_ASSET_ANIM)
                LoadOnManager(*anims, asset, load);
            else if (load)
                // The parameter is the width of the build's symbols.
                asset.mHandle = anims->CreateBuildFromAtlas(asset.mFile.c_str(), asset.mParam);
            else
                anims->Unload(asset.mHandle);
        }
        else if (load)
            LogAbsentService("LoadPrefabs", "animation manager");
        break;
    case PREFAB_ASSET_SPLATS:
        // No splat texture bank takes these yet.
        if (load)
            LogMessage(LOG_INFO, LOG_SIM, "Prefab %s: no %s manager yet, '%s' skipped", mName.c_str(),
                       GetPrefabAssetTypeName(asset.mType), asset.mFile.c_str());
        break;
    default:
        LogMessage(LOG_WARNING, LOG_SIM, "Unknown asset type in prefab %s", mName.c_str());
        return;
    }
    // A released handle is forgotten, so no later unload can release it again.
    if (!load)
        asset.mHandle = INVALID_RESOURCE_HANDLE;
}
