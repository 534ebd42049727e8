/*
 * Stands in for asset loading by returning failure values: an invalid handle from a load, false
 * from an atlas query. No state is kept, so a font registered here leaves nothing for a later
 * unregister to undo.
 */
#include "renderlib/null/nullrenderassets.h"

#include "systemlib/absentservice.h"

// The log lines name the script method that reaches each operation.

ResourceHandle NullRenderAssets::LoadAsset(RenderAssetKind kind, const std::string&, float)
{
    // There is no default case: a kind not listed would reach the return below without a log line.
    switch (kind)
    {
    case RenderAssetKind::Font:
        LogAbsentService("LoadPrefabs", "font manager");
        break;
    case RenderAssetKind::Atlas:
        LogAbsentService("LoadPrefabs", "atlas manager");
        break;
    // Both kinds are reported under the one animation manager.
    case RenderAssetKind::Animation:
    case RenderAssetKind::AtlasBuild:
        LogAbsentService("LoadPrefabs", "animation manager");
        break;
    case RenderAssetKind::Texture:
    case RenderAssetKind::Effect:
        break;
    }
    // Logged or quiet, each load ends here, so a caller must be ready for the invalid handle.
    return INVALID_RESOURCE_HANDLE;
}

void NullRenderAssets::RegisterFont(const char*, const HashedString&)
{
    LogAbsentService("LoadFont", "font manager");
}

void NullRenderAssets::UnregisterFont(const HashedString&)
{
    LogAbsentService("UnloadFont", "font manager");
}

void NullRenderAssets::SetErosionTexture(const char*)
{
    LogAbsentService("SetErosionTexture", "animation manager");
}

void NullRenderAssets::SetFilmScratchTexture(const char*)
{
    LogAbsentService("SetFilmScratchTexture", "animation manager");
}

void NullRenderAssets::SetRenderPassDefaultEffect(int32_t, const HashedString&)
{
    LogAbsentService("SetRenderPassDefaultEffect", "renderer");
}

bool NullRenderAssets::AtlasContains(const char*, const char*)
{
    LogAbsentService("AtlasContains", "atlas manager");
    // The answer is the same for any pair of names, so a region always reads as missing.
    return false;
}

void NullRenderAssets::DumpTextureList(const std::string&)
{
    // No file is written at the path.
    LogAbsentService("PrintTextureInfo", "texture manager");
}
