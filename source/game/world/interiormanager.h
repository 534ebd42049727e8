#pragma once

// The world's interior rooms. A room is drawn in place of the ground while
// the Map's current interior is set; its record (size, walls and floor
// textures) lives here by handle, beside the three unit-box meshes every room
// shares. Two 21 x 21 tile grids, the current and the dormant interior, stand
// far from the world map in tile space, so tile, closest-tile and navigation
// queries the Map cannot answer from its own grid are answered here. One per
// world, on the world entity. Main thread only.

#include "maplib/tilegrid.h"
#include "renderlib/terrain/interiorrenderdata.h"
#include "renderlib/terrain/terraindevice.h"
#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <memory>

class InteriorManager : public Component, public ResourceManager<InteriorRenderData>, public InteriorSource
{
public:
    static constexpr uint32_t kGridTiles = 21;
    static constexpr float kTileSize = 4.0f;
    // Half the interior's side in world units: the offsets are taken at the
    // centre less this on both axes.
    static constexpr float kHalfSide = 42.0f;
    // Centres beyond this on either axis would leave the 32-bit tile range.
    static constexpr float kMaxCenter = 2.0e9f;

    InteriorManager();
    // Releases the room meshes, then every room still held.
    ~InteriorManager() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "InteriorManager"; }
    const char* GetTypeName() const override { return "Interior"; }
    // Takes the game's renderer and builds the room meshes.
    void OnAddedToEntity() override;
    // The device directly (tests, or a world without a simulation); not
    // owned. Builds the room meshes with it.
    void Attach(TerrainDevice* device);

    void SetInteriorTile(uint8_t type) { mInteriorTileType = type; }
    // A new grid about (x, z), filled with the interior tile type; a centre
    // that is not finite or lies beyond the tile range is refused, logged,
    // and the old grid kept. With a map linked the grid's offset follows.
    bool SetCurrentCenterPos2d(float x, float z);
    bool SetDormantCenterPos2d(float x, float z);

    // A room with one reference. Sizes that are not finite and above zero
    // are refused, as is any room before the manager is attached (logged,
    // INVALID_RESOURCE_HANDLE).
    ResourceHandle CreateInterior(float sizeX, float sizeY, float sizeZ, const char* wallsTexture,
                                  const char* floorTexture);
    // One reference less; the last destroys only the room's record. A handle
    // of nothing is logged and ignored.
    void ReleaseInterior(ResourceHandle handle);

    // Links the world map's tile grid (null unlinks) and computes both
    // offsets: the map tile under each centre less (42, 0, 42).
    void SetMap(const TileGrid* mapGrid);

    // Queries in map tile coordinates: the current interior first, then the dormant one.
    uint8_t GetTile(int32_t x, int32_t y) const;
    // Interior tiles are not changed through the Map.
    void SetTile(int32_t, int32_t, uint8_t) {}
    uint8_t GetTileAtPoint(const Vector3& point) const;
    // The default navigation cell for a point in either interior, else null.
    const Tile* GetNavAtPoint(const Vector3& point) const;
    // The world centre of map tile (x, y) when it lies in an interior.
    bool TileToPoint(int32_t x, int32_t y, float& outX, float& outZ) const;
    bool FindClosestTile(int32_t x, int32_t y, uint8_t type, int32_t maxRadius, int32_t& outX, int32_t& outY) const;

    // InteriorSource.
    const InteriorRenderData* GetInterior(ResourceHandle handle) const override
    {
        return IsValid(handle) ? GetResource(handle) : nullptr;
    }
    Vector3 GetCurrentCenter() const override { return mCurrentCenter; }
    ResourceHandle GetBackWallsVB() const override { return mMeshes.mBackWalls; }
    ResourceHandle GetSideWallsVB() const override { return mMeshes.mSideWalls; }
    ResourceHandle GetFloorVB() const override { return mMeshes.mFloor; }

    Vector3 GetDormantCenter() const { return mDormantCenter; }
    const TileGrid* GetCurrentGrid() const { return mCurrentGrid.get(); }
    const TileGrid* GetDormantGrid() const { return mDormantGrid.get(); }
    void GetCurrentOffset(int32_t& x, int32_t& y) const { x = mCurrentOffset[0], y = mCurrentOffset[1]; }
    void GetDormantOffset(int32_t& x, int32_t& y) const { x = mDormantOffset[0], y = mDormantOffset[1]; }
    const Tile& GetDefaultNavCell() const { return mDefaultNav; }

private:
    bool SetCenter(float x, float z, Vector3& center, std::unique_ptr<TileGrid>& grid, int32_t offset[2],
                   const char* what);
    void ComputeOffset(const Vector3& center, int32_t offset[2]) const;
    // The tile of the grid about the centre under a point, or false.
    bool PointInGrid(const Vector3& point, const Vector3& center, const TileGrid* grid, int32_t& i, int32_t& j) const;
    void BuildRoomMeshes();
    void ReleaseRoomMeshes();

    TerrainDevice* mDevice = nullptr;
    std::unique_ptr<TerrainDevice> mOwnedDevice;
    Vector3 mCurrentCenter{0.0f, 0.0f, 0.0f};
    Vector3 mDormantCenter{0.0f, 0.0f, 0.0f};
    InteriorRoomMeshes mMeshes;
    std::unique_ptr<TileGrid> mDormantGrid;
    std::unique_ptr<TileGrid> mCurrentGrid;
    Tile mDefaultNav{Tile::kNone, 126 | 128};
    uint8_t mInteriorTileType = Tile::kNone;
    int32_t mCurrentOffset[2] = {0, 0};
    int32_t mDormantOffset[2] = {0, 0};
    const TileGrid* mMapGrid = nullptr;
};
