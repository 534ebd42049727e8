/*
 * Runs the ground of the game world: it stores the tiles, answers queries about them and turns the
 * finished grid into collision walls, meshes and scenery. The expected order is to attach the
 * component, size the grid, fill in tiles, layers and interiors, then finalise. Finalising links
 * the managers found in the world and builds what is derived from the tiles; revealing and drawing
 * wait for it. Queries outside the grid go to the interior manager, which is null until then. The
 * visited bit of a tile and the visited count have to change together.
 */
#include "game/world/mapcomponent.h"

#include "game/components/componentcontext.h"
#include "game/components/physics/physicsworld.h"
#include "game/components/render/waveregion.h"
#include "game/world/flooding.h"
#include "game/world/groundcreep.h"
#include "game/world/interiormanager.h"
#include "game/world/maplayermanager.h"
#include "game/world/minimapcomponent.h"
#include "game/world/roadmanager.h"
#include "renderlib/null/nullterraindevice.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/terrain/interiorrenderer.h"
#include "renderlib/terrain/maprenderer.h"
#include "renderlib/terrain/waterfallrenderer.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"
#include "systemlib/hashedstring.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

#include <algorithm>
#include <cmath>

namespace
{
// The one-float ground constant (29.0) and the ground colours' automatic slots.
constexpr uint32_t kGroundConstant = 0x6EE44CC0u;
// First of three consecutive slots, one for each ground colour: DoRender pushes 11, 12, 13 and
// pops 13, 12, 11.
constexpr uint32_t kGroundColourSlot = 11;
constexpr uint32_t kPlayerTag = 0x383225A1u;

// Printed in the log when Finalize does not find exactly one road manager.
const char* const kOneRoadManager = "cmps != NULL && cmps->size() == 1";
constexpr uint32_t kBlendOff = 0;
constexpr uint32_t kBlendPremultiplied = 3;
constexpr uint32_t kCullNone = 2;
} // namespace

// ---- MapComponentBase ------------------------------------------------------

MapComponentBase::MapComponentBase() = default;

MapComponentBase::~MapComponentBase()
{
    // The cells' buffers go back through the device that made them. This body runs before the
    // members are destroyed, so the device still exists here; it is null on a map that was never
    // attached.
    if (mDevice)
        underground::ReleaseCells(*mDevice, mUndergroundCells);
}

bool MapComponentBase::IsAllowedSize(int64_t w, int64_t h)
{
    // The signs are tested before the casts, as a negative side would turn into a huge unsigned
    // number. Zero is allowed. Two sides of 4096 give exactly kMaxTiles.
    return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * uint64_t(h) <= kMaxTiles;
}

bool MapComponentBase::SetSize(int64_t w, int64_t h)
{
    // Refusing comes before any change, so a bad size leaves the old grid, pick depth and bounds
    // as they were.
    if (!IsAllowedSize(w, h))
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Map: refused size %lld x %lld (each side 0..%u)", static_cast<long long>(w),
                   static_cast<long long>(h), kMaxSide);
        return false;
    }
    // Half the grid's diagonal, counted in tiles rather than world units: a 300 x 400 grid gives
    // sides of 150 and 200 and a depth of 250.
    const double hw = double(w) / 2.0, hh = double(h) / 2.0;
    mPickDepth = static_cast<float>(std::sqrt(hw * hw + hh * hh));
    // The old grid is destroyed here, so a pointer taken from GetTileGrid earlier ends with it.
    mTileGrid = std::make_unique<TileGrid>();
    mTileGrid->Resize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    mTileGrid->mTileSize = kTileSize;
    // Min above max: the map stays out of screen picks.
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Half the side in world units is w * 4 / 2, hence the factor 2: a width of 100 tiles gives
    // min.x = 200 and max.x = -200.
    mBounds.min = Vector3(2.0f * fw, 0.0f, 2.0f * fh);
    mBounds.max = Vector3(-2.0f * fw, 0.0f, -2.0f * fh);
    return true;
}

uint8_t MapComponentBase::GetTile(int32_t x, int32_t y) const
{
    if (mTileGrid && mTileGrid->Contains(x, y))
        return mTileGrid->At(uint32_t(x), uint32_t(y))->mType;
    // Coordinates off the grid may belong to an interior. Before Finalize links the manager they
    // read as kNone.
    return mInteriorManager ? mInteriorManager->GetTile(x, y) : Tile::kNone;
}

void MapComponentBase::SetTile(int32_t x, int32_t y, uint8_t type)
{
    // Writes off the grid are dropped, and interiors are not written at all. Walls, meshes and the
    // walkable count keep their old state until RebuildLayer or Finalize is called.
    if (mTileGrid && mTileGrid->Contains(x, y))
        mTileGrid->At(uint32_t(x), uint32_t(y))->mType = type;
}

bool MapComponentBase::GetTileXYAtPoint(const Vector3& point, int32_t& i, int32_t& j) const
{
    // The outputs are set before any test, so a failing call leaves 0, 0 rather than unset
    // numbers.
    i = j = 0;
    if (!mTileGrid || !std::isfinite(point.x) || !std::isfinite(point.z))
        return false;
    // Success does not mean that the tile is on the grid: callers test Contains themselves before
    // they index.
    mTileGrid->PointToTile(point, i, j);
    return true;
}

uint8_t MapComponentBase::GetTileAtPoint(const Vector3& point) const
{
    int32_t i, j;
    if (!GetTileXYAtPoint(point, i, j))
        return Tile::kNone;
    // No null test is needed: GetTileXYAtPoint succeeds only when there is a grid.
    if (mTileGrid->Contains(i, j))
        return mTileGrid->At(uint32_t(i), uint32_t(j))->mType;
    // The interior manager gets the world point itself, not the tile computed from the outdoor
    // grid.
    return mInteriorManager ? mInteriorManager->GetTileAtPoint(point) : Tile::kNone;
}

bool MapComponentBase::GetTileCenterPoint(const Vector3& point, float& x, float& z) const
{
    int32_t i, j;
    if (!GetTileXYAtPoint(point, i, j))
        return false;
    // Off the grid the answer is the interior manager's. When there is no manager, x and z stay
    // untouched and the result is false.
    if (!mTileGrid->Contains(i, j))
        return mInteriorManager && mInteriorManager->TileToPoint(i, j, x, z);
    const Vector3 centre = mTileGrid->TileToPoint(i, j);
    x = centre.x;
    z = centre.z;
    return true;
}

bool MapComponentBase::FindClosestTile(int32_t x, int32_t y, uint8_t type, int32_t maxRadius, int32_t& outX,
                                       int32_t& outY) const
{
    if (!mTileGrid)
        return false;
    // A search that starts off the grid is handed over whole, with the caller's radius unclamped.
    if (!mTileGrid->Contains(x, y))
        return mInteriorManager && mInteriorManager->FindClosestTile(x, y, type, maxRadius, outX, outY);
    // No ring past the grid's larger side can hold a tile of it.
    const int32_t bound = static_cast<int32_t>(std::max(mTileGrid->Width(), mTileGrid->Height()));
    // On a 300 x 200 grid a radius of 1000 becomes 300, and a negative one becomes 0.
    return mTileGrid->FindClosestTile(x, y, type, std::clamp(maxRadius, 0, bound), outX, outY);
}

void MapComponentBase::Fill(uint8_t type)
{
    if (!mTileGrid)
        return;
    // One factor is widened first so that the product is computed in 64 bits. Only types are
    // overwritten; the visited bits in mData survive a fill.
    const uint64_t n = uint64_t(mTileGrid->Width()) * mTileGrid->Height();
    for (uint64_t k = 0; k < n; ++k)
        mTileGrid->Data()[k].mType = type;
}

void MapComponentBase::Replace(uint8_t from, uint8_t to)
{
    if (!mTileGrid)
        return;
    const uint64_t n = uint64_t(mTileGrid->Width()) * mTileGrid->Height();
    for (uint64_t k = 0; k < n; ++k)
        if (mTileGrid->Data()[k].mType == from)
            mTileGrid->Data()[k].mType = to;
}

void MapComponentBase::VisitTile(int32_t x, int32_t y)
{
    if (!mTileGrid || !mTileGrid->Contains(x, y))
        return;
    // The count answers how many tiles are visited, however they came to be.
    Tile* tile = mTileGrid->At(uint32_t(x), uint32_t(y));
    // Adds 1 only if the bit is still clear. It has to come before the next line, which sets the
    // bit and would make this add 0.
    mVisitedCount += (tile->mData & Tile::kVisited) == 0;
    tile->mData |= Tile::kVisited;
}

void MapComponentBase::ResetVisited()
{
    if (!mTileGrid)
        return;
    const uint64_t n = uint64_t(mTileGrid->Width()) * mTileGrid->Height();
    // Clears the visited bit alone and keeps the other bits of mData.
    for (uint64_t k = 0; k < n; ++k)
        mTileGrid->Data()[k].mData &= uint8_t(~Tile::kVisited);
    mVisitedCount = 0;
}

bool MapComponentBase::TileVisited(int32_t x, int32_t y) const
{
    return mTileGrid && mTileGrid->Contains(x, y) && (mTileGrid->At(uint32_t(x), uint32_t(y))->mData & Tile::kVisited);
}

void MapComponentBase::AddInterior(ResourceHandle handle)
{
    if (handle != INVALID_RESOURCE_HANDLE)
        mInteriors.push_back(handle);
}

void MapComponentBase::SetInterior(ResourceHandle handle)
{
    // A handle that was not added through AddInterior is ignored without a log, and the current
    // interior stays. The invalid handle is accepted on purpose: it means outdoors, where DoRender
    // draws the ground and Update reveals tiles again.
    if (handle == INVALID_RESOURCE_HANDLE ||
        std::find(mInteriors.begin(), mInteriors.end(), handle) != mInteriors.end())
        mCurrentInterior = handle;
}

bool MapComponentBase::RoomTexture(ResourceHandle handle, const char* name, bool walls)
{
    // The list is checked before the manager, so an unknown handle is reported as such even on a
    // map that is not finalised.
    if (handle == INVALID_RESOURCE_HANDLE ||
        std::find(mInteriors.begin(), mInteriors.end(), handle) == mInteriors.end())
    {
        LogMessage(LOG_ERROR, LOG_GAME,
                   "Map: (h != INVALID_RESOURCE_HANDLE) && (find(mInteriors.begin(), mInteriors.end(), h) != "
                   "mInteriors.end())");
        return false;
    }
    if (!name)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Map: szTexFilename");
        return false;
    }
    // The manager is linked by Finalize, so a listed interior still gets a null room before that
    // and is refused below. IsValid is asked before the resource is fetched.
    InteriorRenderData* room =
        mInteriorManager && mInteriorManager->IsValid(handle) ? mInteriorManager->GetResource(handle) : nullptr;
    if (!room)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Map: no interior %u to texture (is the map finalised?)", handle);
        return false;
    }
    return walls ? room->SetWallsTexture(name) : room->SetFloorTexture(name);
}

bool MapComponentBase::SetInteriorWallsTexture(ResourceHandle handle, const char* name)
{
    return RoomTexture(handle, name, true);
}

bool MapComponentBase::SetInteriorFloorTexture(ResourceHandle handle, const char* name)
{
    return RoomTexture(handle, name, false);
}

void MapComponentBase::SetOverlayTexture(const char* name)
{
    // The renderer is made in OnAddedToEntity. A texture named before that is not remembered,
    // unlike the add and multiply colours, which are stored and applied later.
    if (mGroundRenderer)
        mGroundRenderer->SetOverlayTexture(name);
}

void MapComponentBase::SetOverlayLerp(float lerp)
{
    if (mGroundRenderer)
        mGroundRenderer->SetOverlayLerp(lerp);
}

void MapComponentBase::RebuildLayer(uint8_t type, int32_t x, int32_t y)
{
    // An empty grid has to be refused: the clamps below would get an upper bound of -1 under a
    // lower bound of 0, which std::clamp does not allow.
    if (!mTileGrid || !mLayerManager || mTileGrid->Width() == 0 || mTileGrid->Height() == 0)
        return;
    const int32_t w = static_cast<int32_t>(mTileGrid->Width()), h = static_cast<int32_t>(mTileGrid->Height());
    std::vector<uint8_t> types{type};
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
        {
            // The centre's type comes from the argument and not from the grid, so a caller can
            // also name the type that stood there before the change.
            if (dx == 0 && dy == 0)
                continue;
            // 64-bit sums: a script may pass any 32-bit coordinate.
            const int32_t nx = static_cast<int32_t>(std::clamp<int64_t>(int64_t(x) + dx, 0, w - 1));
            // At the border the clamp repeats edge tiles: with y = 0 and dy = -1 the row read is
            // 0, not -1.
            const int32_t ny = static_cast<int32_t>(std::clamp<int64_t>(int64_t(y) + dy, 0, h - 1));
            types.push_back(mTileGrid->At(uint32_t(nx), uint32_t(ny))->mType);
        }
    // std::unique drops only adjacent duplicates, so the sort must come first. Without this a
    // layer could be rebuilt up to nine times, once for the argument and once for each of the
    // eight neighbours.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    // The inner loop does not stop at the first match, since several listed layers may share a
    // tile type. Handles without a layer are skipped.
    for (uint8_t t : types)
        for (ResourceHandle handle : mRenderLayers)
            if (MapLayerRenderData* layer = mLayerManager->GetLayer(handle); layer && layer->GetTileType() == t)
                layer->RebuildAround(x, y, *mTileGrid, &mLayerOrder);
}

// ---- MapComponent ----------------------------------------------------------

::ComponentID MapComponent::ComponentID()
{
    static const ::ComponentID id = HashedString::FromHash(0xFDF0D3A1u);
    return id;
}

MapComponent* MapComponent::FirstOf(const EntityManager& entities)
{
    if (const std::vector<Component*>* maps = entities.GetComponents<MapComponent>(); maps && !maps->empty())
        return static_cast<MapComponent*>(maps->front());
    const std::vector<MapComponent*> fresh = entities.GetComponentsWithNew<MapComponent>();
    return fresh.empty() ? nullptr : fresh.front();
}

std::bitset<512>& MapComponent::FlooringTypes()
{
    static std::bitset<512> types;
    return types;
}

MapComponent::MapComponent() : mNode(*this)
{
    // The array has no initialiser of its own; this makes the ground colours opaque white until
    // SetGroundColour replaces them.
    for (auto& colour : mGroundColours)
        std::fill(colour, colour + 4, 1.0f);
    // The set is shared, so constructing a Map empties it for all of them. Flooring types have to
    // be entered after the map is made.
    FlooringTypes().reset();
}

namespace
{
// Whether the world still holds the component: the world's teardown
// destroys components type by type, so a manager may be gone before the map.
template <class T>
bool StillInWorld(SimHost* sim, T* component)
{
    EntityManager* entities = sim && component ? sim->GetEntityManager() : nullptr;
    if (!entities)
        return false;
    // The pointer is only compared, not followed, so this works for a component that has already
    // been destroyed.
    const std::vector<T*> all = entities->GetComponentsWithNew<T>();
    return std::find(all.begin(), all.end(), component) != all.end();
}
} // namespace

MapComponent::~MapComponent()
{
    // Both links are checked before use, and a link that is gone is set to null so that its
    // release step is skipped.
    if (!StillInWorld(mServices.sim, mLayerManager))
        mLayerManager = nullptr;
    if (!StillInWorld(mServices.sim, mInteriorManager))
        mInteriorManager = nullptr;
    if (mLayerManager)
    {
        // Ground and underground layers live in separate lists but go back to the same manager.
        for (ResourceHandle handle : mRenderLayers)
            mLayerManager->ReleaseRenderLayer(handle);
        for (ResourceHandle handle : mUndergroundLayers)
            mLayerManager->ReleaseRenderLayer(handle);
    }
    if (mInteriorManager)
    {
        for (ResourceHandle handle : mInteriors)
            mInteriorManager->ReleaseInterior(handle);
        // Finalize gave the manager a plain pointer to this map's grid. The grid is destroyed with
        // the base part right after this body, so the pointer has to be taken back first.
        mInteriorManager->SetMap(nullptr);
    }
}

void MapComponent::OnAddedToEntity()
{
    Entity* entity = GetEntity();
    // Without a transform nothing below happens: there is no scene node, no device and no service,
    // and HasTransform tells the caller.
    mHasTransform = entity && entity->GetTransform();
    if (!mHasTransform)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Map: mTransform");
        return;
    }
    // The services, found here only.
    mServices.sim = GetComponentHost(*this);
    mServices.renderer = GetComponentRenderer(*this);
    mServices.physics = GetComponentPhysicsWorld(*this);
    if (SceneGraphNode* parent = GetComponentWorldGraphNode(*this))
        parent->AddChild(&mNode, false);
    // Without a renderer a null device takes its place, so Finalize can still run the underground
    // step. An existing device is kept if the component is attached again.
    if (!mDevice)
    {
        if (mServices.renderer)
            mDevice = std::make_unique<RendererTerrainDevice>(*mServices.renderer);
        else
            mDevice = std::make_unique<NullTerrainDevice>();
    }
    if (GameRenderer* renderer = mServices.renderer)
    {
        if (!mGroundRenderer)
            mGroundRenderer =
                std::make_unique<MapRenderer>(*renderer, "shaders/ground.vsh", "shaders/ground_overlay.vsh");
        if (!mLightRenderer)
            mLightRenderer =
                std::make_unique<MapRenderer>(*renderer, "shaders/ground_lights.vsh", "shaders/ground_lights.vsh");
        if (!mInteriorRenderer)
            mInteriorRenderer = std::make_unique<InteriorRenderer>(*renderer, "shaders/interior_walls.vsh");
        if (!mWaterfallRenderer)
            mWaterfallRenderer = std::make_unique<WaterfallRenderer>(*renderer, "shaders/waterfall.vsh");
        // Colours set before the renderers existed were only stored, so they are handed over now.
        ApplyColours();
    }
    // The world must not fall asleep when the player walks far from its origin.
    entity->SetCanSleep(false);
}

void MapComponent::OnPrefabConstructionComplete()
{
    mNode.SetLocalTransform(Matrix4::sIdentity);
}

void MapComponent::Node::GetBounds(AABB& out, const Matrix4&, const Matrix4&) const
{
    // Wide enough for the largest grid: 4096 tiles of 4 units, centred on the origin, reach 8192
    // units each way, inside the 10000 used here.
    out.min = Vector3(-10000.0f, -10000.0f, -10000.0f);
    out.max = Vector3(10000.0f, 10000.0f, 10000.0f);
}

bool MapComponent::SetNavSize(int64_t w, int64_t h)
{
    if (!IsAllowedSize(w, h))
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Map: refused navigation size %lld x %lld (each side 0..%u)",
                   static_cast<long long>(w), static_cast<long long>(h), kMaxSide);
        return false;
    }
    // The new grid replaces the old one whole, including its island data, which has to be filled
    // in again.
    mNavGrid = std::make_unique<TileGrid>();
    mNavGrid->Resize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    mNavGrid->mTileSize = kTileSize;
    // A new grid earns a new warning if its size does not match either.
    mNavMismatchLogged = false;
    return true;
}

const TileGrid* MapComponent::GetMatchingNavGrid() const
{
    if (!mNavGrid || !mTileGrid)
        return nullptr;
    // Both grids are indexed with the same tile coordinates, so different sizes would read the
    // wrong cell. The sizes are compared at each call, which lets the two grids be sized in either
    // order.
    if (mNavGrid->Width() == mTileGrid->Width() && mNavGrid->Height() == mTileGrid->Height())
        return mNavGrid.get();
    if (!mNavMismatchLogged)
    {
        mNavMismatchLogged = true;
        LogMessage(LOG_ERROR, LOG_GAME, "Map: the navigation grid (%u x %u) is not the tile grid's size (%u x %u)",
                   mNavGrid->Width(), mNavGrid->Height(), mTileGrid->Width(), mTileGrid->Height());
    }
    return nullptr;
}

bool MapComponent::GetIslandAtPoint(const Vector3& point, uint32_t& island) const
{
    const TileGrid* nav = GetMatchingNavGrid();
    int32_t i, j;
    if (!nav || !GetTileXYAtPoint(point, i, j))
        return false;
    // Off the outdoor grid the cell comes from the interior manager, and the null cell without one
    // makes the call fail with island unchanged.
    const Tile* cell = nav->Contains(i, j) ? nav->At(uint32_t(i), uint32_t(j))
                       : mInteriorManager  ? mInteriorManager->GetNavAtPoint(point)
                                           : nullptr;
    if (!cell)
        return false;
    // The island number is the low seven bits, 0 to 127; the top bit is masked off. A cell value
    // of 133 gives island 5.
    island = cell->mData & 127u;
    return true;
}

void MapComponent::SetAddColour(PackedColour colour)
{
    mAddColour = colour;
    ApplyColours();
}

void MapComponent::SetMultColour(PackedColour colour)
{
    mMultColour = colour;
    ApplyColours();
}

void MapComponent::ApplyColours()
{
    // Each target may be missing, so each is tested. The renderers appear at attachment and the
    // road manager at Finalize, and both places call this again so that late targets get the
    // current colours.
    if (mGroundRenderer)
    {
        mGroundRenderer->SetAddColour(mAddColour);
        mGroundRenderer->SetMultiplyColour(mMultColour);
    }
    if (mInteriorRenderer)
    {
        mInteriorRenderer->SetAddColour(mAddColour);
        mInteriorRenderer->SetMultiplyColour(mMultColour);
    }
    if (mWaterfallRenderer)
    {
        mWaterfallRenderer->SetAddColour(mAddColour);
        mWaterfallRenderer->SetMultiplyColour(mMultColour);
    }
    if (mRoadManager)
    {
        mRoadManager->SetAddColour(mAddColour);
        mRoadManager->SetMultColour(mMultColour);
    }
}

void MapComponent::SetGroundColour(int index, const float rgba[4])
{
    // An index outside 0 to 2 is ignored. The source has to hold four floats.
    if (index >= 0 && index < 3)
        std::copy(rgba, rgba + 4, mGroundColours[index]);
}

bool MapComponent::GetWaterfallPosition(uint32_t i, Vector3& out) const
{
    if (i >= mWaterfalls.size())
        return false;
    out = Vector3(mWaterfalls[i]->x, mWaterfalls[i]->y, mWaterfalls[i]->z);
    return true;
}

void MapComponent::BuildWalls(int32_t mode)
{
    if (!mServices.physics)
        return;
    // Modes 1 and 3 have their own wall types; every other mode gets the default ones. Mode 2
    // builds no main walls, so its choice here goes unused. Mode 4 builds the default walls and
    // then adds type 64 as one-way edges in a group of its own.
    const TileTypePredicate walls = mode == 1 ? &IsWaterWall : mode == 3 ? &IsAltWall : &IsDefaultWall;
    if (mode != 2)
        mServices.physics->SetWallTileCollision(*mTileGrid, walls, PhysicsWorld::kWallGroup, mWallDistance, mWallFlag,
                                                mOneWayEdges);
    if (mode == 4)
        mServices.physics->SetSecondaryTileCollision(*mTileGrid, &IsOneWayEdge, kOneWayGroup, mWallDistance, true);
}

bool MapComponent::Finalize(bool clamp, int32_t mode)
{
    // BuildWalls and the steps after it use the grid without a test, so this check has to stay
    // ahead of them.
    if (!mTileGrid)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Map: Finalize refused: the map has no size");
        return false;
    }
    EntityManager* entities = mServices.sim ? mServices.sim->GetEntityManager() : nullptr;
    const std::vector<RoadManagerComponent*> roads =
        entities ? entities->GetComponentsWithNew<RoadManagerComponent>() : std::vector<RoadManagerComponent*>();
    // Passing this test also proves that entities is not null, since the list would be empty
    // otherwise. The lookups below rely on that.
    if (roads.size() != 1)
    {
        // Refused whole, before anything is linked: a later Finalize may work.
        LogMessage(LOG_ERROR, LOG_GAME, "Map: Finalize refused: %s", kOneRoadManager);
        return false;
    }
    // Only a warning: the map is finalised anyway, and island queries fail until the sizes agree.
    // A map with no navigation grid at all does not warn.
    if (GetNavGrid() && !GetMatchingNavGrid())
        LogMessage(LOG_WARNING, LOG_GAME, "Map: finalising without a navigation grid");

    // 1-2: the layer and interior managers, and the layer order.
    const std::vector<MapLayerManager*> layerManagers = entities->GetComponentsWithNew<MapLayerManager>();
    mLayerManager = layerManagers.empty() ? nullptr : layerManagers.front();
    const std::vector<InteriorManager*> interiorManagers = entities->GetComponentsWithNew<InteriorManager>();
    mInteriorManager = interiorManagers.empty() ? nullptr : interiorManagers.front();
    if (mInteriorManager)
        mInteriorManager->SetMap(mTileGrid.get());
    if (mInteriorRenderer)
        mInteriorRenderer->SetInteriorSource(mInteriorManager);
    for (MapRenderer* renderer : {mGroundRenderer.get(), mLightRenderer.get()})
        if (renderer)
            renderer->SetLayerSource(mLayerManager);
    if (mWaterfallRenderer)
        mWaterfallRenderer->SetLayerSource(mLayerManager);
    // Maps a tile type to the place of its layer, counted from 1, with 0 for a type that has no
    // layer. Listed layers of types 5 and 9 give order[5] = 1 and order[9] = 2. A handle without a
    // layer uses up no number, and of two layers with one type the later place stays. BuildLayers
    // below reads this table, so it is filled first.
    mLayerOrder.fill(0);
    uint32_t entries = 0;
    if (mLayerManager)
        for (ResourceHandle handle : mRenderLayers)
            if (const MapLayerRenderData* layer = mLayerManager->GetLayer(handle))
                mLayerOrder[layer->GetTileType()] = ++entries;

    // 3: the entity's own regions and the world's road manager.
    Entity* entity = GetEntity();
    mWave = entity ? entity->GetComponent<WaveComponent>() : nullptr;
    mCloud = entity ? entity->GetComponent<CloudComponent>() : nullptr;
    mCreep = entity ? entity->GetComponent<GroundCreep>() : nullptr;
    mFlooding = entity ? entity->GetComponent<Flooding>() : nullptr;
    mRoadManager = roads.front();
    // The road manager has just been linked and has not seen the colours set so far.
    ApplyColours();

    const uint64_t n = uint64_t(mTileGrid->Width()) * mTileGrid->Height();
    // The clamp that follows turns types 124 to 255 into kImpassable and leaves 123 alone. It
    // comes before the walls, counts and meshes so that they are all made from the same final
    // types.
    Tile* tiles = mTileGrid->Data();
    // 4: clamp.
    if (clamp)
        for (uint64_t k = 0; k < n; ++k)
            if (tiles[k].mType >= 124)
                tiles[k].mType = Tile::kImpassable;
    // 5: walls.
    BuildWalls(mode);
    // 6: counts, made anew: a second finalise must not count the tiles twice.
    mWalkableCount = 0;
    mVisitedCount = 0;
    for (uint64_t k = 0; k < n; ++k)
    {
        // Each comparison adds 0 or 1. Walkable here means any type other than mImpassableType, so
        // that type has to be set before Finalize to be counted properly.
        mWalkableCount += tiles[k].mType != mImpassableType;
        mVisitedCount += (tiles[k].mData & Tile::kVisited) != 0;
    }
    // 7: the cliffs under the world's edge; a second finalise builds them anew.
    if (mDevice)
    {
        // Released even when no layer manager is found, so cells from an earlier finalise do not
        // outlive it.
        underground::ReleaseCells(*mDevice, mUndergroundCells);
        if (mLayerManager)
        {
            underground::BuildCells(*mTileGrid, mImpassableType, mUndergroundLayers, *mLayerManager, *mDevice,
                                    mUndergroundCells);
            // Mode 3 treats type 50 as a wall as well, so a second pass builds cliffs for it with
            // the same layers and the same cell list.
            if (mode == 3)
                underground::BuildCells(*mTileGrid, 50, mUndergroundLayers, *mLayerManager, *mDevice,
                                        mUndergroundCells);
        }
    }
    // 8: the ground layers' meshes.
    if (mLayerManager)
        mLayerManager->BuildLayers(*mTileGrid, mRenderLayers, &mLayerOrder);
    // 9-10: waves, clouds and waterfalls.
    const float w = static_cast<float>(mTileGrid->Width()) * kTileSize;
    // The regions are given world units: 100 tiles make 400.
    const float h = static_cast<float>(mTileGrid->Height()) * kTileSize;
    if (mWave)
        mWave->Init(w, h);
    // The list holds plain pointers to records owned by the layers' cells, so it is gathered after
    // BuildLayers has made those cells.
    mWaterfalls.clear();
    // Waterfalls are collected only for an entity with a cloud component; without one the list
    // stays empty and GetNumWaterfalls returns 0.
    if (mCloud)
    {
        mCloud->Init(w, h);
        if (mLayerManager)
        {
            mLayerManager->LoadWaterfalls();
            for (ResourceHandle handle : mRenderLayers)
                if (const MapLayerRenderData* layer = mLayerManager->GetLayer(handle);
                    layer && IsWaterTileType(layer->GetTileType()))
                    for (const auto& [key, cell] : layer->GetCells())
                        for (const WaterfallRecord& record : cell.mWaterfalls)
                            mWaterfalls.push_back(&record);
        }
    }
    // Set last, since Update and both draw functions take it as the sign that links and meshes are
    // in place.
    mFinalised = true;
    return true;
}

void MapComponent::RevealArea(int32_t i, int32_t j, int32_t r)
{
    if (!mTileGrid)
        return;
    // Takes 64-bit coordinates so that a centre plus an offset cannot overflow. It counts a tile
    // only when its bit was clear, so overlapping reveals do not count it twice.
    auto visit = [this](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= mTileGrid->Width() || y >= mTileGrid->Height())
            return;
        Tile* tile = mTileGrid->At(uint32_t(x), uint32_t(y));
        if (!(tile->mData & Tile::kVisited))
        {
            tile->mData |= Tile::kVisited;
            ++mVisitedCount;
        }
    };
    // Radii of 1, 0 and below all mark the centre tile alone. A radius of 2 marks the 13 tiles
    // whose squared distance is at most 4.
    if (r < 2)
    {
        visit(i, j);
        return;
    }
    // No wider than the grid: a huge radius visits every tile once.
    const int64_t bound = int64_t(std::max(mTileGrid->Width(), mTileGrid->Height()));
    const int64_t rr = std::min<int64_t>(r, bound);
    // Uses the full radius, not the bounded one. On a 100 x 100 grid the far corner seen from (0,
    // 0) has a squared distance of 19602; the bounded 100 squared is 10000 and would miss it,
    // while a radius of 1000 still covers it.
    const int64_t r2 = int64_t(r) * r;
    for (int64_t dy = -rr; dy <= rr; ++dy)
    {
        const int64_t y = int64_t(j) + dy;
        if (y < 0 || y >= mTileGrid->Height())
            continue;
        for (int64_t dx = -rr; dx <= rr; ++dx)
            if (dx * dx + dy * dy <= r2)
                visit(int64_t(i) + dx, y);
    }
}

float MapComponent::GetRevealMultiplier() const
{
    EntityManager* entities = mServices.sim ? mServices.sim->GetEntityManager() : nullptr;
    const MiniMapComponent* minimap = entities ? entities->GetSingleComponent<MiniMapComponent>() : nullptr;
    if (!minimap)
        return 1.0f;
    // A script may give any number: not a number reads as 1, and past twice
    // the largest grid every tile is reached anyway.
    const float r = minimap->GetRevealRadiusMultiplierValue();
    // std::clamp would pass a NaN through, and Update converts the result to an integer, which is
    // undefined for NaN. The upper limit of 8192 keeps that conversion in range.
    return std::isnan(r) ? 1.0f : std::clamp(r, 0.0f, float(2 * kMaxSide));
}

void MapComponent::Update(float dt)
{
    if (mWaterfallRenderer)
        mWaterfallRenderer->Update(dt);
    // Nothing is revealed while an interior is current. The waterfalls above are advanced
    // regardless.
    if (!mFinalised || !mServices.sim || mCurrentInterior != INVALID_RESOURCE_HANDLE)
        return;
    EntityManager* entities = mServices.sim->GetEntityManager();
    const Entity* player = entities ? entities->FindFirstEntityWithTag(HashedString::FromHash(kPlayerTag)) : nullptr;
    if (!player || !player->GetTransform())
        return;
    const Matrix4 world = player->GetTransform()->GetWorldMatrix();
    int32_t i, j;
    // Elements 3, 7 and 11 of the world matrix are the player's position.
    if (!GetTileXYAtPoint(Vector3(world[3], world[7], world[11]), i, j))
        return;
    // The multiplier itself serves as the radius in tiles, rounded down: 3.7 reveals with radius
    // 3, and the default of 1 marks just the tile under the player.
    RevealArea(i, j, static_cast<int32_t>(std::floor(GetRevealMultiplier())));
}

bool MapComponent::IsPathCreepAtTile(int32_t x, int32_t y) const
{
    // Found on the entity at each call rather than through Finalize's link,
    // so a search on a map not yet finalised still sees the creep, and a
    // removed creep component leaves nothing dangling.
    const Entity* entity = GetEntity();
    const GroundCreep* creep = entity ? entity->GetComponent<GroundCreep>() : nullptr;
    return creep && mTileGrid && creep->IsCreepAt(mTileGrid->TileToPoint(x, y));
}

void MapComponent::DoRender(GameRenderer* renderer, const Matrix4& world, const RenderView& view)
{
    PROFILE_SCOPE("MapComponent::DoRender");
    // All early returns, here and in the interior branch, come before the first constant is
    // pushed, so the pushes and pops stay balanced.
    if (!renderer || !mFinalised || !mGroundRenderer)
        return;
    const uint32_t pass = renderer->GetRenderPass();
    if (pass != RENDER_PASS_Z_PREPASS && pass != RENDER_PASS_NORMAL)
        return;
    // Cliffs and falls are seen from either side, whatever culling the
    // passes before left set.
    renderer->SetCullMode(kCullNone);
    if (mCurrentInterior != INVALID_RESOURCE_HANDLE)
    {
        // The room is opaque, whatever blending the node before it left.
        renderer->SetBlendMode(kBlendOff);
        if (mInteriorRenderer)
            mInteriorRenderer->Render(view, mCurrentInterior);
        return;
    }
    // The world matrix is applied first, then the view's combined projection and view.
    const Matrix4 pvw = view.mProjectionView * world;
    renderer->PushShaderConstantMatrix(StringHash("matrixpvw"), pvw);
    const float ground = MapRenderer::kUndergroundNoiseScale;
    renderer->PushShaderConstantByName(kGroundConstant, 1, &ground);
    renderer->SetBlendMode(kBlendOff);
    for (uint32_t k = 0; k < 3; ++k)
        renderer->PushShaderConstant(kGroundColourSlot + k, 4, mGroundColours[k]);

    // Land fill, then what lies under and beyond the world's edge.
    MapRenderer& map = *mGroundRenderer;
    map.Begin();
    map.DrawMap(world, view, mRenderLayers, INVALID_RESOURCE_HANDLE, true, MapRenderer::MODE_LAND_FILL);
    map.End();
    renderer->SetBlendMode(kBlendPremultiplied);
    // Clouds, waves and waterfalls are drawn only when this call returns true. A built cloud
    // region takes precedence over the waves, so at most one of the two is drawn.
    if (map.RenderUnderground(world, view, mUndergroundLayers, mUndergroundCells, INVALID_RESOURCE_HANDLE, false))
    {
        if (mCloud && mCloud->IsBuilt())
            mCloud->DoRender(*renderer);
        else if (mWave && mWave->IsBuilt())
            mWave->DoRender(*renderer);
        if (mWaterfallRenderer)
            mWaterfallRenderer->Render(view, mRenderLayers);
    }

    // Land edges with the roads over them; then water fill and its edges.
    renderer->SetBlendMode(kBlendPremultiplied);
    map.Begin();
    map.DrawMap(world, view, mRenderLayers, INVALID_RESOURCE_HANDLE, true, MapRenderer::MODE_LAND_EDGES);
    if (mRoadManager)
        mRoadManager->GetSceneNode()->Render(renderer, world, view);
    // The entity's creep and flooding as they are now, so one added after
    // Finalize is drawn too.
    if (GroundCreep* creep = GetEntity() ? GetEntity()->GetComponent<GroundCreep>() : nullptr)
        creep->GetSceneNode()->Render(renderer, world, view);
    if (Flooding* flooding = GetEntity() ? GetEntity()->GetComponent<Flooding>() : nullptr)
        flooding->GetSceneNode()->Render(renderer, world, view);
    map.End();
    // Water fill is drawn with blending off, and blending is turned back on for the edges that go
    // over it.
    renderer->SetBlendMode(kBlendOff);
    map.DrawMap(world, view, mRenderLayers, INVALID_RESOURCE_HANDLE, true, MapRenderer::MODE_WATER_FILL);
    renderer->SetBlendMode(kBlendPremultiplied);
    map.DrawMap(world, view, mRenderLayers, INVALID_RESOURCE_HANDLE, true, MapRenderer::MODE_WATER_EDGES);

    // Unwinds in the reverse of the push order: k = 0 pops slot 13, k = 2 pops slot 11. The two
    // named constants follow, also last in, first out.
    for (uint32_t k = 0; k < 3; ++k)
        renderer->PopShaderConstant(kGroundColourSlot + 2 - k);
    renderer->PopShaderConstantByName(kGroundConstant);
    renderer->PopShaderConstantByName(StringHash("matrixpvw"));
}

void MapComponent::RenderToLightBuffer(GameRenderer& renderer, const Matrix4& world, const RenderView& view)
{
    // The light renderer exists only if a game renderer was found at attachment.
    if (!mFinalised || !mLightRenderer)
        return;
    const float ground = MapRenderer::kUndergroundNoiseScale;
    renderer.PushShaderConstantByName(kGroundConstant, 1, &ground);
    // One call draws land and water together, where DoRender splits them into separate modes.
    mLightRenderer->DrawMap(world, view, mRenderLayers, INVALID_RESOURCE_HANDLE, true, MapRenderer::MODE_EVERYTHING);
    renderer.PopShaderConstantByName(kGroundConstant);
}
