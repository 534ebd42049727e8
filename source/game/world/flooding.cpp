/*
 * Lays a flood field over the Map's tile grid and lets callers read and change it by world
 * position. Setup needs a Map with a grid: OnInitialized tries it, and Update tries again until it
 * succeeds. Saved text that arrives earlier waits in mPending. From then on Update steps the field
 * and passes changed cells to the first render layer. Before setup, and outside the grid, position
 * queries answer false and setters do nothing.
 */
#include "game/world/flooding.h"

#include "game/world/mapcomponent.h"
#include "systemlib/logger.h"
#include "systemlib/profiler.h"

#include <cmath>
#include <cstdlib>

namespace
{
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

void Flooding::OnInitialized()
{
    Initialise();
}

bool Flooding::Initialise()
{
    if (mInitialised)
        return true;
    MapComponent* map = FirstMap();
    const TileGrid* grid = map ? map->GetTileGrid() : nullptr;
    if (!grid)
        return false;
    LinkLayerManager();
    if (!mField.Init(grid->Width(), grid->Height()))
        return false;
    // Must be set before the pending text is restored, or SetFromString would only store it as
    // pending again.
    mInitialised = true;
    if (MapLayerRenderData* layer = FirstLayer())
        layer->SetVisitedAsOwn(true);
    if (!mPending.empty())
    {
        const std::string pending = std::move(mPending);
        mPending.clear();
        SetFromString(pending);
    }
    // Text that the field refuses leaves mLoaded false, so the tide fill is then used after all.
    if (!mLoaded)
        mField.FillTideMode(*grid);
    return true;
}

bool Flooding::CellAt(const Vector3& point, int32_t& x, int32_t& y) const
{
    // Contains guards the unsigned casts in the callers: a cell of -1 would turn into 4294967295.
    return mInitialised && mField.CellOfPoint(point, x, y) && mField.Cells().Contains(x, y);
}

bool Flooding::IsPositionFlooded(const Vector3& point) const
{
    int32_t x, y;
    // The depth decides, not the type: a cell that is wet at depth 0 does not count.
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
    // Replaces the whole cell, type and data, but leaves a blocked one blocked.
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
        // The apply flag matters only for blocking; without it the cell keeps its type and is just
        // marked dirty.
        if (apply)
            cell.mType = FloodField::kBlocked;
    }
    else if (cell.mType == FloodField::kBlocked)
    {
        cell.mType = FloodField::kDry;
        // Only a blocked cell gets here, so unblocking never dries a wet one. The distance is
        // reset so that none from before remains.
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
        // A later text replaces an earlier one that is still waiting.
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
    // NaN would pass both size tests, so finiteness is checked as well.
    if (!mInitialised || !std::isfinite(x) || !std::isfinite(z) || std::fabs(x) > 1e9 || std::fabs(z) > 1e9)
        return;
    int32_t cx, cy;
    // Truncation goes towards zero: -3.7 becomes -3, not -4.
    const Vector3 point(static_cast<float>(std::trunc(x)), 0.0f, static_cast<float>(std::trunc(z)));
    if (!CellAt(point, cx, cy))
        return;
    int32_t px = 0, py = 0;
    const bool player = mField.CellOfPoint(PlayerPosition(), px, py);
    // Each axis is tested on its own, so the area is a square: 79 cells away is inside, 80 is not.
    // The 64-bit difference cannot overflow.
    const bool inRadius =
        player && std::llabs(int64_t(cx) - px) < kInRadiusCells && std::llabs(int64_t(cy) - py) < kInRadiusCells;
    MapComponent* map = FirstMap();
    const int32_t type = map && map->GetTileGrid() ? FloodField::MapTypeOfCell(*map->GetTileGrid(), cx, cy) : -1;
    const Tile& cell = *mField.Cells().At(uint32_t(cx), uint32_t(cy));
    LogMessage(LOG_INFO, LOG_GENERAL, "%d,%d inRadius: %d TILE TYPE: %d  mFloodType: %d  mDist: %d  mDepth: %d ", cx,
               cy, inRadius ? 1 : 0, type, cell.mType, FloodField::Dist(cell), FloodField::Depth(cell));
}

void Flooding::Update(float dt)
{
    if (!Initialise())
    {
        // Setup is retried on each update, but the error is logged once.
        if (!mLoggedNoMap)
            LogMessage(LOG_ERROR, LOG_GAME, "Flooding: no Map with a grid in the world: flooding does not step");
        mLoggedNoMap = true;
        return;
    }
    // Looked up again because the Map found at setup may no longer be there.
    MapComponent* map = FirstMap();
    if (!map || !map->GetTileGrid() || !mField.HasCells())
        return;
    PROFILE_SCOPE("Flooding");
    mUpdateTimer += dt;
    // The player is looked for once: the search runs through the entities.
    const Vector3 player = PlayerPosition();
    mField.Update(*map->GetTileGrid(), MapComponent::FlooringTypes(), player);
    UpdateRenderLayer(player);
}

void Flooding::UpdateRenderLayer()
{
    UpdateRenderLayer(PlayerPosition());
}

void Flooding::UpdateRenderLayer(const Vector3& player)
{
    MapLayerRenderData* layer = FirstLayer();
    // Leaves before any dirty block is taken, so the changes stay marked in the field while there
    // is no layer.
    if (!layer)
        return;
    const TileGrid& cells = mField.Cells();
    mField.TakeNearDirtyBlocks(player, [&](int32_t x, int32_t y) { layer->RebuildCell(x, y, cells, nullptr); });
}
