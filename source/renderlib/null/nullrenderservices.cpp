/*
 * Answers the font, effect, atlas, texture and canopy calls of a run that has no renderer with a
 * log line apiece. Arguments are ignored and nothing is remembered between calls, so no order is
 * needed. The script and manager names are the same ones that NullRenderAssets and
 * NullCanopyOverlay log, so a name changed here must be changed there too if the log is to stay
 * uniform.
 */
#include "renderlib/null/nullrenderservices.h"

#include "systemlib/absentservice.h"

// The log lines name the script method that reaches each operation.

void NullRenderServices::RegisterFont(const char*, const HashedString&)
{
    // Scripts know this operation as LoadFont, so that name is logged in place of the method's
    // own.
    LogAbsentService("LoadFont", "font manager");
}

void NullRenderServices::UnregisterFont(const HashedString&)
{
    // Logged even when no register call came before, as no aliases are recorded.
    LogAbsentService("UnloadFont", "font manager");
}

void NullRenderServices::SetErosionTexture(const char*)
{
    LogAbsentService("SetErosionTexture", "animation manager");
}

void NullRenderServices::SetFilmScratchTexture(const char*)
{
    LogAbsentService("SetFilmScratchTexture", "animation manager");
}

void NullRenderServices::SetRenderPassDefaultEffect(int32_t, const HashedString&)
{
    LogAbsentService("SetRenderPassDefaultEffect", "renderer");
}

bool NullRenderServices::AtlasContains(const char*, const char*)
{
    LogAbsentService("AtlasContains", "atlas manager");
    // Reports the region as missing whatever the names are, which steers a caller away from using
    // it.
    return false;
}

void NullRenderServices::DumpTextureList(const std::string&)
{
    // The path is ignored, so no list is written.
    LogAbsentService("PrintTextureInfo", "texture manager");
}

void NullRenderServices::UpdateCanopy(float)
{
    // This is the one canopy call here whose logged name is not the method's.
    LogAbsentService("UpdateCanopyRenderer", "canopy renderer");
}

void NullRenderServices::SetCanopyRotSpeed(float)
{
    LogAbsentService("SetCanopyRotSpeed", "canopy renderer");
}

void NullRenderServices::SetCanopyTransSpeed(float)
{
    LogAbsentService("SetCanopyTransSpeed", "canopy renderer");
}

void NullRenderServices::SetCanopyMaxRotation(float)
{
    LogAbsentService("SetCanopyMaxRotation", "canopy renderer");
}

void NullRenderServices::SetCanopyMaxTranslation(float)
{
    LogAbsentService("SetCanopyMaxTranslation", "canopy renderer");
}

void NullRenderServices::SetCanopyScale(float)
{
    LogAbsentService("SetCanopyScale", "canopy renderer");
}

void NullRenderServices::SetCanopyStrength(float)
{
    LogAbsentService("SetCanopyStrength", "canopy renderer");
}

void NullRenderServices::SetCanopyEnabled(bool)
{
    LogAbsentService("SetCanopyEnabled", "canopy renderer");
}

void NullRenderServices::SetCanopyTexture(const char*)
{
    LogAbsentService("SetCanopyTexture", "canopy renderer");
}

void NullRenderServices::SetCanopyTileGridRadius(int32_t)
{
    LogAbsentService("SetCanopyTileGridRadius", "canopy renderer");
}

void NullRenderServices::SetCanopyTileDistance(float)
{
    LogAbsentService("SetCanopyTileDistance", "canopy renderer");
}

void NullRenderServices::SetCanopyCullTileDistance(float)
{
    LogAbsentService("SetCanopyCullTileDistance", "canopy renderer");
}

void NullRenderServices::SetCanopyTileTypes(uint32_t, const uint8_t*)
{
    // The array is never read, so its length need not agree with the count.
    LogAbsentService("SetCanopyTileTypes", "canopy renderer");
}
