/*
 * Keeps the interior rooms and answers tile queries for the current and dormant interiors. Rooms
 * need a device, so Attach or OnAddedToEntity must come before CreateInterior. Each interior has a
 * centre, a grid and an offset: point queries measure from the centre, while map tile queries
 * subtract the offset, which is computed from the linked map grid. SetCenter and SetMap keep the
 * two in step. A grid is filled when its centre is set, so the interior tile type must be chosen
 * before that.
 */
#include "game/world/interiormanager.h"

#include "game/components/componentcontext.h"
#include "renderlib/null/nullterraindevice.h"
#include "renderlib/passes/gamerenderer.h"
#include "systemlib/logger.h"

#include <cmath>

namespace
{
// The tile of a 21 x 21 grid about its own centre, truncated towards zero;
// false outside the grid (or for a point that is not a number).
bool LocalTile(float dx, float dz, int32_t& i, int32_t& j)
{
    // The side is 84, so fx is (dx + 44) / 4: dx 0 gives tile 11, dx 39 gives 20.75 and tile 20,
    // and dx 40 gives 21, which is outside.
    constexpr float kSide = InteriorManager::kGridTiles * InteriorManager::kTileSize;
    const float fx = (dx + InteriorManager::kTileSize * 0.5f + kSide * 0.5f) / InteriorManager::kTileSize;
    const float fz = (dz + InteriorManager::kTileSize * 0.5f + kSide * 0.5f) / InteriorManager::kTileSize;
    // The lower bound is -1 because truncation takes -0.75 (dx -47) to tile 0. The negated tests
    // also turn NaN away before the casts, where it would be undefined.
    if (!(fx > -1.0f && fx < float(InteriorManager::kGridTiles)) ||
        !(fz > -1.0f && fz < float(InteriorManager::kGridTiles)))
        return false;
    i = static_cast<int32_t>(fx);
    j = static_cast<int32_t>(fz);
    return true;
}

// Map tile (x, y) less an offset, in the grid's range.
bool Local(int32_t x, int32_t y, const int32_t offset[2], const TileGrid* grid, int32_t& lx, int32_t& ly)
{
    if (!grid)
        return false;
    // 64 bits, so that subtracting a far negative offset cannot overflow. With an offset of 100,
    // map tile 120 is local 20, the last one inside, and 121 is refused.
    const int64_t dx = int64_t(x) - offset[0], dy = int64_t(y) - offset[1];
    if (dx < 0 || dy < 0 || dx >= grid->Width() || dy >= grid->Height())
        return false;
    lx = static_cast<int32_t>(dx);
    ly = static_cast<int32_t>(dy);
    return true;
}
} // namespace

InteriorManager::InteriorManager() = default;

InteriorManager::~InteriorManager()
{
    // Needs the device, which still exists: mOwnedDevice is destroyed only after this body. A
    // device passed to Attach from outside must therefore outlive the manager.
    ReleaseRoomMeshes();
    // Rooms still held go here rather than being reported as orphans.
    for (ResourceHandle h = 0; h < mResources.size(); ++h)
    {
        // The base class destructor runs later, when mOwnedDevice is already gone, so the rooms
        // are deleted here and their records emptied.
        ResourceRecord& rec = mResources[h];
        if (rec.mResource)
        {
            delete rec.mResource;
            rec.mResource = nullptr;
            rec.mRefCount = 0;
        }
    }
}

::ComponentID InteriorManager::ComponentID()
{
    // A fixed id, not the hash of the name.
    return HashedString::FromHash(0x11C33E21u);
}

void InteriorManager::OnAddedToEntity()
{
    // Without a renderer a null device stands in, so rooms can still be created by handle.
    GameRenderer* renderer = GetComponentRenderer(*this);
    if (renderer)
        mOwnedDevice = std::make_unique<RendererTerrainDevice>(*renderer);
    else
        mOwnedDevice = std::make_unique<NullTerrainDevice>();
    Attach(mOwnedDevice.get());
}

void InteriorManager::Attach(TerrainDevice* device)
{
    // The meshes must go back to the device that made them, so this comes before the pointer
    // changes. Rooms already made are left as they are.
    ReleaseRoomMeshes();
    mDevice = device;
    BuildRoomMeshes();
}

void InteriorManager::BuildRoomMeshes()
{
    if (mDevice)
        mMeshes.Build(*mDevice);
}

void InteriorManager::ReleaseRoomMeshes()
{
    if (mDevice)
        mMeshes.Release(*mDevice);
}

bool InteriorManager::SetCurrentCenterPos2d(float x, float z)
{
    return SetCenter(x, z, mCurrentCenter, mCurrentGrid, mCurrentOffset, "current");
}

bool InteriorManager::SetDormantCenterPos2d(float x, float z)
{
    return SetCenter(x, z, mDormantCenter, mDormantGrid, mDormantOffset, "dormant");
}

bool InteriorManager::SetCenter(float x, float z, Vector3& center, std::unique_ptr<TileGrid>& grid, int32_t offset[2],
                                const char* what)
{
    // Checked before anything changes, so a refusal keeps centre, grid and offset. The limit of
    // 2.0e9 lies below the 32-bit maximum of 2147483647, which keeps the casts below in range.
    if (!std::isfinite(x) || !std::isfinite(z) || std::fabs(x) > kMaxCenter || std::fabs(z) > kMaxCenter)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "InteriorManager: the %s centre (%g, %g) is out of range; it is not moved",
                   what, x, z);
        return false;
    }
    center = Vector3(x, 0.0f, z);
    auto next = std::make_unique<TileGrid>();
    // The origin loses its fraction, towards zero (-3.7 becomes -3), while the centre keeps it.
    next->mOriginX = static_cast<int32_t>(x);
    next->mOriginZ = static_cast<int32_t>(z);
    next->mTileSize = kTileSize;
    next->Resize(kGridTiles, kGridTiles);
    for (uint32_t i = 0; i < kGridTiles * kGridTiles; ++i)
        next->At(i)->mType = mInteriorTileType;
    // Frees the old grid, so a pointer obtained earlier from GetCurrentGrid or GetDormantGrid no
    // longer holds.
    grid = std::move(next);
    // A moved room keeps its offset in step, so tile and point answers agree.
    if (mMapGrid)
        ComputeOffset(center, offset);
    return true;
}

// Requires a linked map; both callers check. The offset is the map tile under the grid's low
// corner: a centre of (1000, 200) is looked up at (958, 158).
void InteriorManager::ComputeOffset(const Vector3& center, int32_t offset[2]) const
{
    mMapGrid->PointToTile(Vector3(center.x - kHalfSide, 0.0f, center.z - kHalfSide), offset[0], offset[1]);
}

void InteriorManager::SetMap(const TileGrid* mapGrid)
{
    // Not owned: the map's grid must stay alive until it is unlinked with null. Unlinking keeps
    // the last offsets, so GetTile still answers with them while TileToPoint refuses.
    mMapGrid = mapGrid;
    if (!mMapGrid)
        return;
    ComputeOffset(mCurrentCenter, mCurrentOffset);
    ComputeOffset(mDormantCenter, mDormantOffset);
}

ResourceHandle InteriorManager::CreateInterior(float sizeX, float sizeY, float sizeZ, const char* wallsTexture,
                                               const char* floorTexture)
{
    const Vector3 size(sizeX, sizeY, sizeZ);
    if (!InteriorRenderData::IsValidSize(size))
    {
        LogMessage(LOG_ERROR, LOG_GAME, "InteriorManager: a room of size (%g, %g, %g) is refused", sizeX, sizeY, sizeZ);
        return INVALID_RESOURCE_HANDLE;
    }
    if (!mDevice)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "InteriorManager: not attached; no room is made");
        return INVALID_RESOURCE_HANDLE;
    }
    // The manager owns the room from here on; the caller holds one reference through the handle.
    return Add(new InteriorRenderData(*mDevice, size, wallsTexture, floorTexture));
}

void InteriorManager::ReleaseInterior(ResourceHandle handle)
{
    if (!IsValid(handle))
    {
        LogMessage(LOG_WARNING, LOG_GAME, "InteriorManager: no room %u to release", handle);
        return;
    }
    // Only the room goes: the meshes are every room's and go with the manager.
    Unload(handle);
}

// Where the two interiors overlap, the current one wins. kNone is also the default interior tile
// type, so that answer does not prove the tile lies outside.
uint8_t InteriorManager::GetTile(int32_t x, int32_t y) const
{
    int32_t lx, ly;
    if (Local(x, y, mCurrentOffset, mCurrentGrid.get(), lx, ly))
        return mCurrentGrid->At(uint32_t(lx), uint32_t(ly))->mType;
    if (Local(x, y, mDormantOffset, mDormantGrid.get(), lx, ly))
        return mDormantGrid->At(uint32_t(lx), uint32_t(ly))->mType;
    return Tile::kNone;
}

// Height is ignored, and no linked map is needed, since only the centre counts. A grid not yet
// created contains no point.
bool InteriorManager::PointInGrid(const Vector3& point, const Vector3& center, const TileGrid* grid, int32_t& i,
                                  int32_t& j) const
{
    return grid && LocalTile(point.x - center.x, point.z - center.z, i, j);
}

uint8_t InteriorManager::GetTileAtPoint(const Vector3& point) const
{
    int32_t i, j;
    if (PointInGrid(point, mCurrentCenter, mCurrentGrid.get(), i, j))
        return mCurrentGrid->At(uint32_t(i), uint32_t(j))->mType;
    if (PointInGrid(point, mDormantCenter, mDormantGrid.get(), i, j))
        return mDormantGrid->At(uint32_t(i), uint32_t(j))->mType;
    return Tile::kNone;
}

// Both interiors share one cell, so the pointer tells nothing about which tile was hit. It stays
// valid for the manager's lifetime.
const Tile* InteriorManager::GetNavAtPoint(const Vector3& point) const
{
    int32_t i, j;
    if (PointInGrid(point, mCurrentCenter, mCurrentGrid.get(), i, j) ||
        PointInGrid(point, mDormantCenter, mDormantGrid.get(), i, j))
        return &mDefaultNav;
    return nullptr;
}

bool InteriorManager::TileToPoint(int32_t x, int32_t y, float& outX, float& outZ) const
{
    int32_t lx, ly;
    if (!mMapGrid || (!Local(x, y, mCurrentOffset, mCurrentGrid.get(), lx, ly) &&
                      !Local(x, y, mDormantOffset, mDormantGrid.get(), lx, ly)))
        return false;
    // The local tile served only as a test; the map grid places (x, y) itself, so the result
    // follows the map's own tile layout. On failure the outputs are not written.
    const Vector3 p = mMapGrid->TileToPoint(x, y);
    outX = p.x;
    outZ = p.z;
    return true;
}

bool InteriorManager::FindClosestTile(int32_t x, int32_t y, uint8_t type, int32_t maxRadius, int32_t& outX,
                                      int32_t& outY) const
{
    // Pairs each grid with its offset, current interior first, as in the other queries.
    const struct
    {
        const TileGrid* mGrid;
        const int32_t* mOffset;
    } interiors[] = {{mCurrentGrid.get(), mCurrentOffset}, {mDormantGrid.get(), mDormantOffset}};
    for (const auto& in : interiors)
    {
        int32_t lx, ly;
        if (!Local(x, y, in.mOffset, in.mGrid, lx, ly))
            continue;
        int32_t fx = 0, fy = 0;
        // The search stays in the interior that holds the start tile; finding nothing there ends
        // it without trying the other.
        if (!in.mGrid->FindClosestTile(lx, ly, type, maxRadius, fx, fy))
            return false;
        // Back to map tiles: with offset (500, 300), a start of (505, 310) is local (5, 10), and a
        // find at local (7, 10) is returned as (507, 310).
        outX = fx + in.mOffset[0];
        outY = fy + in.mOffset[1];
        return true;
    }
    return false;
}
