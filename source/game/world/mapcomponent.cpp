#include "game/world/mapcomponent.h"

#include "game/components/componentcontext.h"
#include "game/components/physics/physicsworld.h"
#include "game/components/render/waveregion.h"
#include "game/world/maplayermanager.h"
#include "game/world/minimapcomponent.h"
#include "game/world/roadmanager.h"
#include "renderlib/passes/gamerenderer.h"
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
constexpr uint32_t kGroundColourSlot = 11;
constexpr uint32_t kPlayerTag = 0x383225A1u;

const char* const kOneRoadManager = "cmps != NULL && cmps->size() == 1";
} // namespace

// ---- MapComponentBase ------------------------------------------------------

bool MapComponentBase::IsAllowedSize(int64_t w, int64_t h)
{
    return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * uint64_t(h) <= kMaxTiles;
}

bool MapComponentBase::SetSize(int64_t w, int64_t h)
{
    if (!IsAllowedSize(w, h))
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Map: refused size %lld x %lld (each side 0..%u)", static_cast<long long>(w),
                   static_cast<long long>(h), kMaxSide);
        return false;
    }
    const double hw = double(w) / 2.0, hh = double(h) / 2.0;
    mPickDepth = static_cast<float>(std::sqrt(hw * hw + hh * hh));
    mTileGrid = std::make_unique<TileGrid>();
    mTileGrid->Resize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    mTileGrid->mTileSize = kTileSize;
    // Min above max: the map stays out of screen picks.
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    mBounds.min = Vector3(2.0f * fw, 0.0f, 2.0f * fh);
    mBounds.max = Vector3(-2.0f * fw, 0.0f, -2.0f * fh);
    return true;
}

uint8_t MapComponentBase::GetTile(int32_t x, int32_t y) const
{
    if (mTileGrid && mTileGrid->Contains(x, y))
        return mTileGrid->At(uint32_t(x), uint32_t(y))->mType;
    return Tile::kNone;
}

void MapComponentBase::SetTile(int32_t x, int32_t y, uint8_t type)
{
    if (mTileGrid && mTileGrid->Contains(x, y))
        mTileGrid->At(uint32_t(x), uint32_t(y))->mType = type;
}

bool MapComponentBase::GetTileXYAtPoint(const Vector3& point, int32_t& i, int32_t& j) const
{
    i = j = 0;
    if (!mTileGrid || !std::isfinite(point.x) || !std::isfinite(point.z))
        return false;
    mTileGrid->PointToTile(point, i, j);
    return true;
}

uint8_t MapComponentBase::GetTileAtPoint(const Vector3& point) const
{
    int32_t i, j;
    return GetTileXYAtPoint(point, i, j) ? GetTile(i, j) : Tile::kNone;
}

bool MapComponentBase::GetTileCenterPoint(const Vector3& point, float& x, float& z) const
{
    int32_t i, j;
    if (!GetTileXYAtPoint(point, i, j) || !mTileGrid->Contains(i, j))
        return false;
    const Vector3 centre = mTileGrid->TileToPoint(i, j);
    x = centre.x;
    z = centre.z;
    return true;
}

bool MapComponentBase::FindClosestTile(int32_t x, int32_t y, uint8_t type, int32_t maxRadius, int32_t& outX,
                                       int32_t& outY) const
{
    if (!mTileGrid || !mTileGrid->Contains(x, y))
        return false;
    // No ring past the grid's larger side can hold a tile of it.
    const int32_t bound = static_cast<int32_t>(std::max(mTileGrid->Width(), mTileGrid->Height()));
    return mTileGrid->FindClosestTile(x, y, type, std::clamp(maxRadius, 0, bound), outX, outY);
}

void MapComponentBase::Fill(uint8_t type)
{
    if (!mTileGrid)
        return;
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
    if (mTileGrid && mTileGrid->Contains(x, y))
        mTileGrid->At(uint32_t(x), uint32_t(y))->mData |= Tile::kVisited;
}

void MapComponentBase::ResetVisited()
{
    if (!mTileGrid)
        return;
    const uint64_t n = uint64_t(mTileGrid->Width()) * mTileGrid->Height();
    for (uint64_t k = 0; k < n; ++k)
        mTileGrid->Data()[k].mData &= uint8_t(~Tile::kVisited);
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
    if (handle == INVALID_RESOURCE_HANDLE ||
        std::find(mInteriors.begin(), mInteriors.end(), handle) != mInteriors.end())
        mCurrentInterior = handle;
}

void MapComponentBase::RebuildLayer(uint8_t type, int32_t x, int32_t y)
{
    if (!mTileGrid || !mLayerManager || mTileGrid->Width() == 0 || mTileGrid->Height() == 0)
        return;
    const int32_t w = static_cast<int32_t>(mTileGrid->Width()), h = static_cast<int32_t>(mTileGrid->Height());
    std::vector<uint8_t> types{type};
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
        {
            if (dx == 0 && dy == 0)
                continue;
            // 64-bit sums: a script may pass any 32-bit coordinate.
            const int32_t nx = static_cast<int32_t>(std::clamp<int64_t>(int64_t(x) + dx, 0, w - 1));
            const int32_t ny = static_cast<int32_t>(std::clamp<int64_t>(int64_t(y) + dy, 0, h - 1));
            types.push_back(mTileGrid->At(uint32_t(nx), uint32_t(ny))->mType);
        }
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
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

std::bitset<512>& MapComponent::FlooringTypes()
{
    static std::bitset<512> types;
    return types;
}

MapComponent::MapComponent() : mNode(*this)
{
    for (auto& colour : mGroundColours)
        std::fill(colour, colour + 4, 1.0f);
    FlooringTypes().reset();
}

MapComponent::~MapComponent()
{
    if (mLayerManager)
        for (ResourceHandle handle : mRenderLayers)
            mLayerManager->ReleaseRenderLayer(handle);
}

void MapComponent::OnAddedToEntity()
{
    Entity* entity = GetEntity();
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
    // The world must not fall asleep when the player walks far from its origin.
    entity->SetCanSleep(false);
}

void MapComponent::OnPrefabConstructionComplete()
{
    mNode.SetLocalTransform(Matrix4::sIdentity);
}

void MapComponent::Node::GetBounds(AABB& out, const Matrix4&, const Matrix4&) const
{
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
    mNavGrid = std::make_unique<TileGrid>();
    mNavGrid->Resize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    mNavGrid->mTileSize = kTileSize;
    mNavMismatchLogged = false;
    return true;
}

const TileGrid* MapComponent::GetMatchingNavGrid() const
{
    if (!mNavGrid || !mTileGrid)
        return nullptr;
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
    if (!nav || !GetTileXYAtPoint(point, i, j) || !nav->Contains(i, j))
        return false;
    island = nav->At(uint32_t(i), uint32_t(j))->mData & 127u;
    return true;
}

void MapComponent::SetAddColour(PackedColour colour)
{
    mAddColour = colour;
    if (mRoadManager)
        mRoadManager->SetAddColour(colour);
}

void MapComponent::SetMultColour(PackedColour colour)
{
    mMultColour = colour;
    if (mRoadManager)
        mRoadManager->SetMultColour(colour);
}

void MapComponent::SetGroundColour(int index, const float rgba[4])
{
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
    const TileTypePredicate walls = mode == 1 ? &IsWaterWall : mode == 3 ? &IsAltWall : &IsDefaultWall;
    if (mode != 2)
        mServices.physics->SetWallTileCollision(*mTileGrid, walls, PhysicsWorld::kWallGroup, mWallDistance, mWallFlag,
                                                mOneWayEdges);
    if (mode == 4)
        mServices.physics->SetSecondaryTileCollision(*mTileGrid, &IsOneWayEdge, kOneWayGroup, mWallDistance, true);
}

bool MapComponent::Finalize(bool clamp, int32_t mode)
{
    if (!mTileGrid)
    {
        LogMessage(LOG_ERROR, LOG_GAME, "Map: Finalize refused: the map has no size");
        return false;
    }
    EntityManager* entities = mServices.sim ? mServices.sim->GetEntityManager() : nullptr;
    const std::vector<RoadManagerComponent*> roads =
        entities ? entities->GetComponentsWithNew<RoadManagerComponent>() : std::vector<RoadManagerComponent*>();
    if (roads.size() != 1)
    {
        // Refused whole, before anything is linked: a later Finalize may work.
        LogMessage(LOG_ERROR, LOG_GAME, "Map: Finalize refused: %s", kOneRoadManager);
        return false;
    }
    if (GetNavGrid() && !GetMatchingNavGrid())
        LogMessage(LOG_WARNING, LOG_GAME, "Map: finalising without a navigation grid");

    // 1-2: the layer manager and the layer order.
    const std::vector<MapLayerManager*> layerManagers = entities->GetComponentsWithNew<MapLayerManager>();
    mLayerManager = layerManagers.empty() ? nullptr : layerManagers.front();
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
    mRoadManager = roads.front();
    mRoadManager->SetAddColour(mAddColour);
    mRoadManager->SetMultColour(mMultColour);

    const uint64_t n = uint64_t(mTileGrid->Width()) * mTileGrid->Height();
    Tile* tiles = mTileGrid->Data();
    // 4: clamp.
    if (clamp)
        for (uint64_t k = 0; k < n; ++k)
            if (tiles[k].mType >= 124)
                tiles[k].mType = Tile::kImpassable;
    // 5: walls.
    BuildWalls(mode);
    // 6: counts, added to.
    for (uint64_t k = 0; k < n; ++k)
    {
        mWalkableCount += tiles[k].mType != mImpassableType;
        mVisitedCount += (tiles[k].mData & Tile::kVisited) != 0;
    }
    // 8: the ground layers' meshes.
    if (mLayerManager)
        mLayerManager->BuildLayers(*mTileGrid, mRenderLayers, &mLayerOrder);
    // 9-10: waves, clouds and waterfalls.
    const float w = static_cast<float>(mTileGrid->Width()) * kTileSize;
    const float h = static_cast<float>(mTileGrid->Height()) * kTileSize;
    if (mWave)
        mWave->Init(w, h);
    mWaterfalls.clear();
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
    mFinalised = true;
    return true;
}

void MapComponent::RevealArea(int32_t i, int32_t j, int32_t r)
{
    if (!mTileGrid)
        return;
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
    if (r < 2)
    {
        visit(i, j);
        return;
    }
    // No wider than the grid: a huge radius visits every tile once.
    const int64_t bound = int64_t(std::max(mTileGrid->Width(), mTileGrid->Height()));
    const int64_t rr = std::min<int64_t>(r, bound);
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
    return std::isnan(r) ? 1.0f : std::clamp(r, 0.0f, float(2 * kMaxSide));
}

void MapComponent::Update(float)
{
    if (!mFinalised || !mServices.sim || mCurrentInterior != INVALID_RESOURCE_HANDLE)
        return;
    EntityManager* entities = mServices.sim->GetEntityManager();
    const Entity* player = entities ? entities->FindFirstEntityWithTag(HashedString::FromHash(kPlayerTag)) : nullptr;
    if (!player || !player->GetTransform())
        return;
    const Matrix4 world = player->GetTransform()->GetWorldMatrix();
    int32_t i, j;
    if (!GetTileXYAtPoint(Vector3(world[3], world[7], world[11]), i, j))
        return;
    RevealArea(i, j, static_cast<int32_t>(std::floor(GetRevealMultiplier())));
}

void MapComponent::DoRender(GameRenderer* renderer, const Matrix4& world, const RenderView& view)
{
    PROFILE_SCOPE("MapComponent::DoRender");
    if (!renderer || !mFinalised || renderer->GetRenderPass() == RENDER_PASS_BLOOM)
        return;
    const Matrix4 pvw = view.mProjectionView * world;
    renderer->PushShaderConstantMatrix(StringHash("matrixpvw"), pvw);
    const float ground = 29.0f;
    renderer->PushShaderConstantByName(kGroundConstant, 1, &ground);
    renderer->SetBlendMode(0);
    for (uint32_t k = 0; k < 3; ++k)
        renderer->PushShaderConstant(kGroundColourSlot + k, 4, mGroundColours[k]);

    renderer->SetBlendMode(3);
    if (mCloud && mCloud->IsBuilt())
        mCloud->DoRender(*renderer);
    else if (mWave && mWave->IsBuilt())
        mWave->DoRender(*renderer);

    renderer->SetBlendMode(3);
    if (mRoadManager)
        mRoadManager->GetSceneNode()->Render(renderer, world, view);

    for (uint32_t k = 0; k < 3; ++k)
        renderer->PopShaderConstant(kGroundColourSlot + 2 - k);
    renderer->PopShaderConstantByName(kGroundConstant);
    renderer->PopShaderConstantByName(StringHash("matrixpvw"));
}

void MapComponent::RenderToLightBuffer(GameRenderer* renderer, const Matrix4&, const RenderView&)
{
    if (!renderer || !mFinalised)
        return;
    const float ground = 29.0f;
    renderer->PushShaderConstantByName(kGroundConstant, 1, &ground);
    renderer->PopShaderConstantByName(kGroundConstant);
}
