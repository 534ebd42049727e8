/*
 * Holds one room's size and texture handles, and builds the unit-box meshes that rooms share. The
 * setters turn a name into a handle at once, and a failed lookup stores an invalid one. Build
 * makes back wall, side walls and floor as separate buffers, so each can be drawn with its own
 * texture and repeat. Release must get the device that built them.
 */
#include "renderlib/terrain/interiorrenderdata.h"

#include "renderlib/terrain/terraindevice.h"
#include "systemlib/logger.h"

#include <cmath>
#include <vector>

namespace
{
struct RoomVertex
{
    float x, y, z, u, v;
};
static_assert(sizeof(RoomVertex) == 20, "the rooms' vertex description");

// Corners a, b, c, d of a face; triangles (a, b, d) and (a, d, c).
void AddFace(std::vector<RoomVertex>& out, const float a[3], const float b[3], const float c[3], const float d[3])
{
    // U falls from 1 at a and c to 0 at b and d, and V rises from 0 at a and b to 1 at c and d.
    // Both triangles wind the same way, so the corner order decides which side is the front.
    const RoomVertex va{a[0], a[1], a[2], 1, 0}, vb{b[0], b[1], b[2], 0, 0};
    const RoomVertex vc{c[0], c[1], c[2], 1, 1}, vd{d[0], d[1], d[2], 0, 1};
    for (const RoomVertex& v : {va, vb, vd, va, vd, vc})
        out.push_back(v);
}

} // namespace

InteriorRenderData::InteriorRenderData(TerrainDevice& device, const Vector3& size, const char* wallsTexture,
                                       const char* floorTexture)
    : mDevice(device), mSize(size)
{
    SetWallsTexture(wallsTexture);
    SetFloorTexture(floorTexture);
}

bool InteriorRenderData::IsValidSize(const Vector3& size)
{
    // The repeats divide by these sizes, so zero cannot be let in. A room of 8, 4, 6 repeats its
    // back wall 8 / 4 = 2 times and its side walls 6 / 4 = 1.5 times.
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
    // The result overwrites the old handle even when invalid, so a wrong name takes the walls out
    // of drawing instead of keeping the earlier texture.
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

void InteriorRoomMeshes::Build(TerrainDevice& device)
{
    // Half a unit each way gives a box of side 1 about the origin, so a scale by the room's size
    // gives edges of that size. No ceiling and no wall at z = -h are built.
    const float h = 0.5f;
    std::vector<RoomVertex> back, sides, floor;
    {
        const float a[3] = {h, -h, h}, b[3] = {-h, -h, h}, c[3] = {h, h, h}, d[3] = {-h, h, h};
        AddFace(back, a, b, c, d);
    }
    {
        const float a[3] = {-h, -h, h}, b[3] = {-h, -h, -h}, c[3] = {-h, h, h}, d[3] = {-h, h, -h};
        AddFace(sides, a, b, c, d);
        const float e[3] = {h, -h, -h}, f[3] = {h, -h, h}, g[3] = {h, h, -h}, k[3] = {h, h, h};
        AddFace(sides, e, f, g, k);
    }
    {
        const float a[3] = {h, -h, -h}, b[3] = {-h, -h, -h}, c[3] = {h, -h, h}, d[3] = {-h, -h, h};
        AddFace(floor, a, b, c, d);
    }
    const struct
    {
        std::vector<RoomVertex>* mVertices;
        ResourceHandle* mHandle;
        const char* mFailure;
    } meshes[] = {
        {&back, &mBackWalls, "mBackWallsVBHandle != INVALID_RESOURCE_HANDLE"},
        {&sides, &mSideWalls, "mSideWallsVBHandle != INVALID_RESOURCE_HANDLE"},
        {&floor, &mFloor, "mFloorVBHandle != INVALID_RESOURCE_HANDLE"},
    };
    // Handles are stored over whatever was there, so meshes built earlier must be released first.
    // One failed buffer does not stop the others.
    for (const auto& m : meshes)
    {
        *m.mHandle = device.CreateVertexBuffer(static_cast<uint32_t>(m.mVertices->size()), sizeof(RoomVertex),
                                               m.mVertices->data());
        if (*m.mHandle == INVALID_RESOURCE_HANDLE)
            LogMessage(LOG_ERROR, LOG_RENDER, "Assert failure '%s': a room mesh could not be made", m.mFailure);
    }
}

void InteriorRoomMeshes::Release(TerrainDevice& device)
{
    for (ResourceHandle* handle : {&mBackWalls, &mSideWalls, &mFloor})
    {
        if (*handle != INVALID_RESOURCE_HANDLE)
            device.ReleaseVertexBuffer(*handle);
        *handle = INVALID_RESOURCE_HANDLE;
    }
}
