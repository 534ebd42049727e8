#include "renderlib/terrain/interiorrenderdata.h"

#include "renderlib/terrain/terraindevice.h"
#include "systemlib/logger.h"

#include <cmath>

InteriorRenderData::InteriorRenderData(TerrainDevice& device, const Vector3& size, const char* wallsTexture,
                                       const char* floorTexture)
    : mDevice(device), mSize(size)
{
    SetWallsTexture(wallsTexture);
    SetFloorTexture(floorTexture);
}

bool InteriorRenderData::IsValidSize(const Vector3& size)
{
    for (float v : {size.x, size.y, size.z})
        if (!std::isfinite(v) || !(v > 0.0f))
            return false;
    return true;
}

bool InteriorRenderData::SetWallsTexture(const char* name)
{
    if (!name)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Assert failure 'szWallsFilename': no walls texture named");
        mWallsTexture = INVALID_RESOURCE_HANDLE;
        return false;
    }
    mWallsTexture = mDevice.FindTexture(name);
    if (mWallsTexture == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "ERROR: Walls Texture %s not found", name);
        LogMessage(LOG_ERROR, LOG_RENDER, "Assert failure 'mWallsTextureHandle != INVALID_RESOURCE_HANDLE'");
        return false;
    }
    return true;
}

bool InteriorRenderData::SetFloorTexture(const char* name)
{
    if (!name)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Assert failure 'szFloorFilename': no floor texture named");
        mFloorTexture = INVALID_RESOURCE_HANDLE;
        return false;
    }
    mFloorTexture = mDevice.FindTexture(name);
    if (mFloorTexture == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "ERROR: Floor Texture %s not found", name);
        LogMessage(LOG_ERROR, LOG_RENDER, "Assert failure 'mFloorTextureHandle != INVALID_RESOURCE_HANDLE'");
        return false;
    }
    return true;
}
