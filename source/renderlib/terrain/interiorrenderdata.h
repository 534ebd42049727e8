#pragma once

// One interior room: the size of its box and the textures of its walls and
// floor, looked up among the loaded textures. A texture that is not loaded
// is logged and left invalid, and that surface is not drawn. The manager
// holding the rooms answers the renderer through InteriorSource.

#include "mathlib/vector.h"
#include "systemlib/resourcemanager.h"

class TerrainDevice;

class InteriorRenderData
{
public:
    // The size must be finite and above zero on every axis (the manager
    // refuses others).
    InteriorRenderData(TerrainDevice& device, const Vector3& size, const char* wallsTexture, const char* floorTexture);

    bool SetWallsTexture(const char* name);
    bool SetFloorTexture(const char* name);

    const Vector3& GetSize() const { return mSize; }
    ResourceHandle GetWallsTexture() const { return mWallsTexture; }
    ResourceHandle GetFloorTexture() const { return mFloorTexture; }
    // How often the textures repeat across each surface.
    float GetBackWallRepeat() const { return mSize.x / mSize.y; }
    float GetSideWallRepeat() const { return mSize.z / mSize.y; }
    float GetFloorRepeat() const { return mSize.x / mSize.z; }

    static bool IsValidSize(const Vector3& size);

private:
    TerrainDevice& mDevice;
    Vector3 mSize;
    ResourceHandle mWallsTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mFloorTexture = INVALID_RESOURCE_HANDLE;
};

// The unit box's faces every room is drawn with (20-byte vertices): a back
// wall, two side walls and a floor, each a quad of two triangles.
struct InteriorRoomMeshes
{
    ResourceHandle mBackWalls = INVALID_RESOURCE_HANDLE;
    ResourceHandle mSideWalls = INVALID_RESOURCE_HANDLE;
    ResourceHandle mFloor = INVALID_RESOURCE_HANDLE;

    // Makes the three buffers; a buffer that cannot be made is logged and left absent.
    void Build(TerrainDevice& device);
    void Release(TerrainDevice& device);
};

// What the interior renderer reads of the world's interiors.
class InteriorSource
{
public:
    virtual ~InteriorSource() = default;
    // The room of a live handle, or null.
    virtual const InteriorRenderData* GetInterior(ResourceHandle handle) const = 0;
    // Where the current room stands.
    virtual Vector3 GetCurrentCenter() const = 0;
    // The shared unit-box meshes; INVALID_RESOURCE_HANDLE when absent.
    virtual ResourceHandle GetBackWallsVB() const = 0;
    virtual ResourceHandle GetSideWallsVB() const = 0;
    virtual ResourceHandle GetFloorVB() const = 0;
};
