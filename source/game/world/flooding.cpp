#include "game/world/flooding.h"

#include "game/components/componentcontext.h"
#include "game/world/mapcomponent.h"
#include "game/world/maplayermanager.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/terrain/maprenderer.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"
#include "systemlib/hashedstring.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr uint32_t kPlayerTag = 0x383225A1u;
// GetTileData's "inRadius": fewer cells than this from the player's cell.
constexpr int64_t kInRadiusCells = 80;
} // namespace

::ComponentID FloodingEntity::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("floodingentity");
    return id;
}

::ComponentID FloodingBlockerEntity::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("floodingblockerentity");
    return id;
}

::ComponentID Flooding::ComponentID()
{
    static const ::ComponentID id = MakeComponentID("flooding");
    return id;
}

Flooding::Flooding() : mNode(*this) {}

Flooding::~Flooding()
{
    if (mLayerManager)
        for (ResourceHandle handle : mRenderLayers)
            mLayerManager->ReleaseRenderLayer(handle);
}

EntityManager* Flooding::Entities() const
{
    SimHost* sim = GetComponentHost(*this);
    return sim ? sim->GetEntityManager() : nullptr;
}

MapComponent* Flooding::FindMap() const
{
    EntityManager* entities = Entities();
    if (!entities)
        return nullptr;
    // The taken-in list first: asked every update, it allocates nothing.
    if (const std::vector<Component*>* maps = entities->GetComponents<MapComponent>(); maps && !maps->empty())
        return static_cast<MapComponent*>(maps->front());
    const std::vector<MapComponent*> fresh = entities->GetComponentsWithNew<MapComponent>();
    return fresh.empty() ? nullptr : fresh.front();
}

Vector3 Flooding::PlayerPosition() const
{
    EntityManager* entities = Entities();
    const Entity* player = entities ? entities->FindFirstEntityWithTag(HashedString::FromHash(kPlayerTag)) : nullptr;
    if (!player || !player->GetTransform())
        return Vector3(0.0f, 0.0f, 0.0f);
    const Matrix4 m = player->GetTransform()->GetWorldMatrix();
    return Vector3(m[3], m[7], m[11]);
}

void Flooding::OnInitialized()
{
    Initialise();
}

bool Flooding::Initialise()
{
    if (mInitialised)
        return true;
    MapComponent* map = FindMap();
    const TileGrid* grid = map ? map->GetTileGrid() : nullptr;
    if (!grid)
        return false;
    if (!mRenderer)
        if (GameRenderer* renderer = GetComponentRenderer(*this))
            mRenderer = std::make_unique<MapRenderer>(*renderer, kEffect, kEffect);
    if (EntityManager* entities = Entities())
    {
        const std::vector<MapLayerManager*> managers = entities->GetComponentsWithNew<MapLayerManager>();
        mLayerManager = managers.empty() ? nullptr : managers.front();
    }
    if (mRenderer)
        mRenderer->SetLayerSource(mLayerManager);
    if (!mField.Init(grid->Width(), grid->Height()))
        return false;
    mInitialised = true;
    if (mLayerManager && !mRenderLayers.empty())
        if (MapLayerRenderData* layer = mLayerManager->GetLayer(mRenderLayers.front()))
            layer->SetVisitedAsOwn(true);
    if (!mPending.empty())
    {
        const std::string pending = std::move(mPending);
        mPending.clear();
        SetFromString(pending);
    }
    if (!mLoaded)
        mField.FillTideMode(*grid);
    return true;
}

bool Flooding::CellAt(const Vector3& point, int32_t& x, int32_t& y) const
{
    return mInitialised && mField.CellOfPoint(point, x, y) && mField.Cells().Contains(x, y);
}

bool Flooding::IsPositionFlooded(const Vector3& point) const
{
    int32_t x, y;
    return CellAt(point, x, y) && FloodField::Depth(*mField.Cells().At(uint32_t(x), uint32_t(y))) > 0;
}

void Flooding::SetIsPositionFlooded(const Vector3& point, bool flooded)
{
    int32_t x, y;
    if (!CellAt(point, x, y))
        return;
    Tile& cell = *mField.Cells().At(uint32_t(x), uint32_t(y));
    cell.mType = flooded ? FloodField::kWet : FloodField::kDry;
    FloodField::SetDepth(cell, 0);
    mField.MarkDirty(x, y);
}

void Flooding::SetPositionPuddleSource(const Vector3& point)
{
    int32_t x, y;
    if (!CellAt(point, x, y))
        return;
    Tile& cell = *mField.Cells().At(uint32_t(x), uint32_t(y));
    if (cell.mType != FloodField::kBlocked)
        cell = Tile(FloodField::kSource, 0);
}

void Flooding::SetIsPositionBlocked(const Vector3& point, bool blocked, bool apply)
{
    int32_t x, y;
    if (!CellAt(point, x, y))
        return;
    Tile& cell = *mField.Cells().At(uint32_t(x), uint32_t(y));
    if (blocked)
    {
        if (apply)
            cell.mType = FloodField::kBlocked;
    }
    else if (cell.mType == FloodField::kBlocked)
    {
        cell.mType = FloodField::kDry;
        FloodField::SetDist(cell, FloodField::kFarDistance);
    }
    mField.MarkDirty(x, y);
}

bool Flooding::GetTileCenterPoint(const Vector3& point, Vector3& out) const
{
    int32_t x, y;
    if (!CellAt(point, x, y))
        return false;
    out = mField.Cells().TileToPoint(x, y);
    return true;
}

std::string Flooding::GetAsString() const
{
    return mInitialised ? mField.GetAsString() : std::string();
}

void Flooding::SetFromString(const std::string& text)
{
    if (!mInitialised)
    {
        mPending = text;
        return;
    }
    if (!mField.SetFromString(text))
        return;
    UpdateRenderLayer();
    mLoaded = true;
}

void Flooding::LogTileData(double x, double z)
{
    if (!mInitialised || !std::isfinite(x) || !std::isfinite(z) || std::fabs(x) > 1e9 || std::fabs(z) > 1e9)
        return;
    int32_t cx, cy;
    const Vector3 point(static_cast<float>(std::trunc(x)), 0.0f, static_cast<float>(std::trunc(z)));
    if (!CellAt(point, cx, cy))
        return;
    int32_t px = 0, py = 0;
    const bool player = mField.CellOfPoint(PlayerPosition(), px, py);
    const bool inRadius =
        player && std::llabs(int64_t(cx) - px) < kInRadiusCells && std::llabs(int64_t(cy) - py) < kInRadiusCells;
    MapComponent* map = FindMap();
    const int32_t type = map && map->GetTileGrid() ? FloodField::MapTypeOfCell(*map->GetTileGrid(), cx, cy) : -1;
    const Tile& cell = *mField.Cells().At(uint32_t(cx), uint32_t(cy));
    LogMessage(LOG_INFO, LOG_GENERAL, "%d,%d inRadius: %d TILE TYPE: %d  mFloodType: %d  mDist: %d  mDepth: %d ", cx,
               cy, inRadius ? 1 : 0, type, cell.mType, FloodField::Dist(cell), FloodField::Depth(cell));
}

void Flooding::Update(float dt)
{
    if (!Initialise())
    {
        if (!mLoggedNoMap)
            LogMessage(LOG_ERROR, LOG_GAME, "Flooding: no Map with a grid in the world: flooding does not step");
        mLoggedNoMap = true;
        return;
    }
    MapComponent* map = FindMap();
    if (!map || !map->GetTileGrid() || !mField.HasCells())
        return;
    PROFILE_SCOPE("Flooding");
    mUpdateTimer += dt;
    mField.Update(*map->GetTileGrid(), MapComponent::FlooringTypes(), PlayerPosition());
    UpdateRenderLayer();
}

void Flooding::UpdateRenderLayer()
{
    MapLayerRenderData* layer =
        mLayerManager && !mRenderLayers.empty() ? mLayerManager->GetLayer(mRenderLayers.front()) : nullptr;
    if (!layer)
        return;
    const TileGrid& cells = mField.Cells();
    mField.TakeNearDirtyBlocks(PlayerPosition(),
                               [&](int32_t x, int32_t y) { layer->RebuildCell(x, y, cells, nullptr); });
}

void Flooding::Node::GetBounds(AABB& out, const Matrix4&, const Matrix4&) const
{
    out.min = Vector3(-10000.0f, -10000.0f, -10000.0f);
    out.max = Vector3(10000.0f, 10000.0f, 10000.0f);
}

void Flooding::DoRender(GameRenderer* renderer, const Matrix4& world, const RenderView& view)
{
    if (!renderer || !mRenderer || renderer->GetRenderPass() != RENDER_PASS_NORMAL)
        return;
    renderer->SetBlendMode(3);
    const Matrix4 pvw = view.mProjectionView * world;
    renderer->PushShaderConstantMatrix(StringHash("matrixpvw"), pvw);
    mRenderer->DrawMap(world, view, mRenderLayers, INVALID_RESOURCE_HANDLE, true, MapRenderer::MODE_EVERYTHING);
    renderer->PopShaderConstantByName(StringHash("matrixpvw"));
}
