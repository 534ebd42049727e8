/*
 * Runs the world's minimap: it owns the renderer, a list of referenced map layers and the interior
 * room plan, and answers the renderer's questions about the world. OnAddedToEntity caches the host
 * and game renderer, then OnInitialized makes the MiniMapRenderer if there is a Map. View calls
 * before that only log a warning. The first Render builds the textures and later ones draw.
 * Scripts fill the plan with rooms, then connections, then have it positioned; CollectIcons and
 * CollectPlan copy icons and plan into plain records for drawing.
 */
#include "game/world/minimapcomponent.h"

#include "game/components/componentcontext.h"
#include "game/world/interiormanager.h"
#include "game/world/mapcomponent.h"
#include "game/world/maplayermanager.h"
#include "game/world/roadmanager.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/terrain/minimaprenderer.h"
#include "simlib/camera.h"
#include "simlib/entity.h"
#include "simlib/entitymanager.h"
#include "simlib/simhost.h"
#include "systemlib/logger.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace
{
const HashedString& PlayerTag()
{
    // Built on first use and then shared, so the lookups for the player do not hash the string
    // again.
    static const HashedString tag("player");
    return tag;
}

Vector3 WorldPosition(const Entity& entity)
{
    const Matrix4 world = entity.GetWorldMatrix();
    // Elements 3, 7 and 11 hold the translation, the last column of each row.
    return Vector3(world.m[3], world.m[7], world.m[11]);
}

// A size or scale a script gave: a number that is not finite reads as the fallback.
float Finite(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

::ComponentID MiniMapEntity::ComponentID()
{
    return MakeComponentID("MiniMapEntity");
}

::ComponentID MiniMapComponent::ComponentID()
{
    return MakeComponentID("MiniMap");
}

MiniMapComponent::MiniMapComponent() = default;

MiniMapComponent::~MiniMapComponent()
{
    // The layer manager may already be gone when the world is torn down in
    // one sweep; then it has released every layer itself.
    EntityManager* entities = GetEntityManager();
    if (MapLayerManager* layers = entities ? entities->GetSingleComponent<MapLayerManager>() : nullptr)
        for (ResourceHandle handle : mRenderLayers)
            layers->ReleaseRenderLayer(handle);
    // The renderer was built with a reference to this component, so it goes before the rooms it
    // can ask for.
    mRenderer.reset();
    DestroyInteriorMapRooms();
}

// Has to run before OnInitialized, which relies on both cached pointers. Either may be null, and
// the methods using them check for that.
void MiniMapComponent::OnAddedToEntity()
{
    mHost = GetComponentHost(*this);
    mGameRenderer = GetComponentRenderer(*this);
    if (EventDispatcher* events = GetComponentDisplayEvents(*this))
        events->AddListener(this, DISPLAY_EVENT_RESIZE);
}

EntityManager* MiniMapComponent::GetEntityManager() const
{
    return mHost ? mHost->GetEntityManager() : nullptr;
}

MapLayerManager* MiniMapComponent::GetLayerManager() const
{
    // The world's layer manager, most often on the minimap's own entity,
    // where it is found before the entity manager has taken it in.
    if (MapLayerManager* own = GetEntity() ? GetEntity()->GetComponent<MapLayerManager>() : nullptr)
        return own;
    EntityManager* entities = GetEntityManager();
    return entities ? entities->GetSingleComponent<MapLayerManager>() : nullptr;
}

// Gives null until OnInitialized has seen a Map. After that the list is read afresh at each call,
// so a Map removed later also gives null and no pointer to it is kept.
MapComponent* MiniMapComponent::GetMap() const
{
    if (!mHasMap)
        return nullptr;
    EntityManager* entities = GetEntityManager();
    const std::vector<Component*>* maps = entities ? entities->GetComponents<MapComponent>() : nullptr;
    return maps && !maps->empty() ? static_cast<MapComponent*>(maps->front()) : nullptr;
}

void MiniMapComponent::OnInitialized()
{
    EntityManager* entities = GetEntityManager();
    const std::vector<Component*>* maps = entities ? entities->GetComponents<MapComponent>() : nullptr;
    // Must be set before the GetMap call below, which returns null while it is false.
    mHasMap = maps && !maps->empty();
    MapComponent* map = GetMap();
    if (!map)
    {
        LogMessage(LOG_WARNING, LOG_GAME, "MiniMap: the world has no Map; the minimap stays empty");
        return;
    }
    if (!mGameRenderer)
    {
        LogMessage(LOG_WARNING, LOG_GAME, "MiniMap: no renderer; the minimap stays empty");
        return;
    }
    mRenderer = std::make_unique<MiniMapRenderer>(*mGameRenderer, *this);
    // Atlases and the effect given before this point were only stored; the new renderer receives
    // them now.
    for (const HashedString& atlas : mPendingAtlases)
        mRenderer->AddAtlas(atlas);
    mRenderer->SetEffect(mEffect);
    MapLayerManager* layers = GetLayerManager();
    // Needs the layers already listed by AddRenderLayer; without a layer manager or a grid they
    // are left unbuilt here.
    if (layers && map->GetTileGrid())
        layers->BuildLayers(*map->GetTileGrid(), mRenderLayers, &map->GetLayerOrder());
    // Queued as a render command holding the bare renderer pointer, so the work is not done during
    // this call.
    mGameRenderer->GetRenderBuffer().AddCommand(new GenerateMap(mRenderer.get()));
}

bool MiniMapComponent::OnEvent(const GameEvent& event)
{
    if (event.GetType() != DISPLAY_EVENT_RESIZE)
        return false;
    // Before the first build the build itself takes the new size.
    if (mRenderer && !mNeedsBuild)
        mRenderer->RebuildMergedTexture();
    return false;
}

void MiniMapComponent::Render(GameRenderer*, const Matrix4&, const RenderView&)
{
    if (!mRenderer)
        return;
    // The first call with a renderer spends itself on building the textures and draws nothing;
    // drawing starts with the next call.
    if (mNeedsBuild)
    {
        mRenderer->BuildTextures();
        mNeedsBuild = 0;
        return;
    }
    mRenderer->DoRender();
}

// Reading the flag also resets it, so one caller should own it: two RebuildLayer calls before a
// read give a single true, and a second reader would get false.
bool MiniMapComponent::CheckAndClearDirty()
{
    const bool dirty = mDirty != 0;
    mDirty = 0;
    return dirty;
}

void MiniMapComponent::AddAtlas(const char* name)
{
    LogMessage(LOG_ERROR, LOG_GENERAL, "MiniMapComponent::AddAtlas(%s)", name);
    if (mRenderer)
        mRenderer->AddAtlas(HashedString(name));
    else
        mPendingAtlases.push_back(HashedString(name));
}

// Turns the name into an effect handle, which OnInitialized passes to the renderer, so the effect
// has to be set before then. Without a game renderer or effect manager the handle is the invalid
// one.
void MiniMapComponent::SetEffects(const char* name)
{
    EffectManager* effects = mGameRenderer ? mGameRenderer->GetEffectManager() : nullptr;
    mEffect = effects ? effects->FindByHash(StringHash(name)) : INVALID_RESOURCE_HANDLE;
}

void MiniMapComponent::AddRenderLayer(ResourceHandle handle)
{
    // The minimap holds its own reference on each listed layer, so its
    // release at the end never takes away one that the Map or the script holds.
    MapLayerManager* layers = GetLayerManager();
    // The reference is taken before the handle is listed, so each entry in the list stands for one
    // reference that the destructor gives back. Listing the same layer twice takes two.
    if (!layers || !layers->AddRef(handle))
    {
        LogMessage(LOG_WARNING, LOG_GAME, "MiniMap: AddRenderLayer(%u) names no layer; it is not listed", handle);
        return;
    }
    mRenderLayers.push_back(handle);
}

// Rebuilds each listed layer of the given tile type from the whole grid; the coordinates are
// unnamed because they are not used. Handles whose layer no longer exists are skipped. The dirty
// flag is set even if no layer matched.
void MiniMapComponent::RebuildLayer(uint8_t type, int32_t, int32_t)
{
    MapLayerManager* layers = GetLayerManager();
    MapComponent* map = GetMap();
    if (layers && map && map->GetTileGrid())
        for (ResourceHandle handle : mRenderLayers)
            if (MapLayerRenderData* layer = layers->GetLayer(handle))
                if (layer->GetTileType() == type)
                    layer->Build(*map->GetTileGrid(), &map->GetLayerOrder());
    mDirty = 1;
}

// All calls share one flag, so only the first early call is named in the log and the later ones
// stay silent.
void MiniMapComponent::LogNoRenderer(const char* call) const
{
    if (!mLoggedNoRenderer)
        LogMessage(LOG_WARNING, LOG_GAME, "MiniMap:%s before the minimap was initialised does nothing", call);
    mLoggedNoRenderer = true;
}

bool MiniMapComponent::IsVisible() const
{
    return mRenderer && mRenderer->IsVisible();
}

void MiniMapComponent::ToggleVisibility()
{
    if (!mRenderer)
        return LogNoRenderer("ToggleVisibility");
    mRenderer->ToggleVisibility();
}

void MiniMapComponent::ShowArea(const Vector3& position, float radius)
{
    if (!mRenderer)
        return LogNoRenderer("ShowArea");
    mRenderer->ShowArea(position, radius);
}

ResourceHandle MiniMapComponent::GetTextureHandle() const
{
    if (!mRenderer)
    {
        LogNoRenderer("GetTextureHandle");
        return INVALID_RESOURCE_HANDLE;
    }
    return mRenderer->GetTextureHandle();
}

int32_t MiniMapComponent::GetZoom() const
{
    if (!mRenderer)
    {
        LogNoRenderer("GetZoom");
        // The zoom a minimap starts with.
        return 3;
    }
    return mRenderer->GetZoom();
}

void MiniMapComponent::Zoom(int32_t step)
{
    if (!mRenderer)
        return LogNoRenderer("Zoom");
    mRenderer->Zoom(step);
}

void MiniMapComponent::Offset(float dx, float dy)
{
    if (!mRenderer)
        return LogNoRenderer("Offset");
    mRenderer->Offset(dx, dy);
}

void MiniMapComponent::ResetOffset()
{
    if (!mRenderer)
        return LogNoRenderer("ResetOffset");
    mRenderer->ResetOffset();
}

void MiniMapComponent::Focus(float x, float z, int32_t step)
{
    if (!mRenderer)
        return LogNoRenderer("Focus");
    mRenderer->Focus(x, z, step);
}

void MiniMapComponent::EnableFogOfWar(bool on)
{
    if (!mRenderer)
        return LogNoRenderer("EnableFogOfWar");
    mRenderer->EnableFogOfWar(on);
}

void MiniMapComponent::ClearRevealedAreas(bool on)
{
    if (!mRenderer)
        return LogNoRenderer("ClearRevealedAreas");
    mRenderer->SetClearRevealed(on);
}

// Compares hashes of the id, not the text, so two ids with the same hash count as the same room.
// Gives null for an unknown id.
InteriorMiniMapRoom* MiniMapComponent::FindRoom(const char* id) const
{
    const uint32_t hash = StringHash(id);
    for (const auto& room : mRooms)
        if (room->GetId().first == hash)
            return room.get();
    return nullptr;
}

void MiniMapComponent::AddInteriorMapRoom(const char* id, const char* texture, float width, float height,
                                          float frameScaleX, float frameScaleY, bool seen, bool playerRoom,
                                          uint32_t column, uint32_t row)
{
    // The first room with an id wins; adding it again changes nothing, not even the player room.
    if (FindRoom(id))
        return;
    const HashedString name(id);
    const float s = mInteriorRoomScale;
    // Width and height are stored multiplied by the room scale, the frame scales are not: width 15
    // at scale 2 is kept as 30. A width that is not finite becomes 0, a frame scale 1.
    mRooms.push_back(std::make_unique<InteriorMiniMapRoom>(
        std::make_pair(name.GetHash(), 0u), std::make_pair(HashedString(texture), HashedString()),
        Finite(width, 0.0f) * s, Finite(height, 0.0f) * s, Finite(frameScaleX, 1.0f), Finite(frameScaleY, 1.0f),
        seen ? 1 : 0, column, row));
    // The bare pointer stays good when the vector grows, since growth moves the unique_ptrs and
    // not the rooms. A later player room replaces an earlier one.
    if (playerRoom)
        mPlayerRoom = mRooms.back().get();
}

void MiniMapComponent::ConnectInteriorsEastToWest(const char* a, const char* b, bool blocked, bool hidden,
                                                  bool alwaysShown)
{
    // An unknown id reaches the call as null. Only a connection that was really made is kept in
    // the list, and CollectPlan reads its passages from there.
    if (auto c = InteriorMiniMapRoom::ConnectEastWest(FindRoom(a), FindRoom(b), blocked, hidden, alwaysShown))
        mConnections.push_back(std::move(c));
}

void MiniMapComponent::ConnectInteriorsNorthToSouth(const char* a, const char* b, bool blocked, bool hidden,
                                                    bool alwaysShown)
{
    if (auto c = InteriorMiniMapRoom::ConnectNorthSouth(FindRoom(a), FindRoom(b), blocked, hidden, alwaysShown))
        mConnections.push_back(std::move(c));
}

// Lays out the plan breadth first from the player room: each room taken from the queue is set
// beside a neighbour that already has a place, then its unplaced neighbours are queued. Rooms the
// links do not reach fall back to their column and row, if they have both. Rooms with neither way
// stay unplaced.
void MiniMapComponent::PositionPrefabMapSymbols()
{
    if (!mPlayerRoom)
    {
        LogMessage(LOG_WARNING, LOG_GAME, "MiniMap:PositionPrefabMapSymbols with no player room does nothing");
        return;
    }
    // Clears the outcome of an earlier layout; otherwise old positions would count as placed
    // neighbours and the search would not spread through them.
    for (const auto& room : mRooms)
        room->MarkForPlacement();
    // Each room is queued only while it waits for placement, at most once
    // per link of a room placed before it: cycles end.
    std::deque<InteriorMiniMapRoom*> queue{mPlayerRoom};
    while (!queue.empty())
    {
        InteriorMiniMapRoom* r = queue.front();
        queue.pop_front();
        InteriorMiniMapRoom* n[4];
        for (uint32_t slot = 0; slot < 4; ++slot)
        {
            const auto& link = r->GetLink(slot);
            // A link names both its rooms. In slots 0 and 2 the neighbour is its room A, in slots
            // 1 and 3 its room B, so this picks the other end and not the room itself.
            n[slot] = !link ? nullptr : (slot == 0 || slot == 2) ? link->mMiniMapRoomA : link->mMiniMapRoomB;
        }
        float x = 0.0f, y = 0.0f;
        // The first placed neighbour in slot order decides. Positions are centres, so the distance
        // is half of both sizes plus the gap: beside a room 20 wide at x 0, a room 10 wide gets x
        // = 15 + kRoomGap. Slots 0 and 1 move along x, slots 2 and 3 along y.
        if (n[0] && !n[0]->NeedsPlacement())
            x = n[0]->GetX() + (n[0]->GetWidth() + r->GetWidth()) / 2 + kRoomGap, y = n[0]->GetY();
        else if (n[1] && !n[1]->NeedsPlacement())
            x = n[1]->GetX() - (n[1]->GetWidth() + r->GetWidth()) / 2 - kRoomGap, y = n[1]->GetY();
        else if (n[2] && !n[2]->NeedsPlacement())
            x = n[2]->GetX(), y = n[2]->GetY() - (n[2]->GetHeight() + r->GetHeight()) / 2 - kRoomGap;
        else if (n[3] && !n[3]->NeedsPlacement())
            x = n[3]->GetX(), y = n[3]->GetY() + (n[3]->GetHeight() + r->GetHeight()) / 2 + kRoomGap;
        r->Place(x, y);
        // A room with two placed neighbours may be in the queue twice; it is then placed a second
        // time by the same slot order.
        for (InteriorMiniMapRoom* next : n)
            if (next && next->NeedsPlacement())
                queue.push_back(next);
    }
    const float s = mInteriorRoomScale;
    // Rows run towards negative x in steps of the player room's height, columns towards positive y
    // in steps of its width. With scale 1 and a room of 15 by 10, column 2 and row 1 give x = -(10
    // + kRoomGap) and y = 2 * (15 + kRoomGap).
    for (const auto& room : mRooms)
        if (room->NeedsPlacement() && room->GetColumn() != kNoPlacement && room->GetRow() != kNoPlacement)
            room->Place(-float(room->GetRow()) * (s * mPlayerRoomHeight + kRoomGap),
                        float(room->GetColumn()) * (s * mPlayerRoomWidth + kRoomGap));
}

// Does nothing, without a log entry, when the room is unknown, the entity is not found or it has
// no MiniMapEntity component.
void MiniMapComponent::AddPrefabMapSymbol(const char* roomId, uint32_t guid)
{
    InteriorMiniMapRoom* room = FindRoom(roomId);
    EntityManager* entities = GetEntityManager();
    Entity* entity = room && entities ? entities->GetEntityByGUID(guid) : nullptr;
    if (!entity || !entity->GetComponent<MiniMapEntity>())
        return;
    Vector3 centre(0.0f, 0.0f, 0.0f);
    // Entities of the player room are measured from the current interior's centre, those of other
    // rooms from the dormant one. The choice is made now, so the player room has to be known
    // before its symbols are added. Without an InteriorManager the world origin serves as centre.
    if (InteriorManager* interiors = entities->GetSingleComponent<InteriorManager>())
        centre = room == mPlayerRoom ? interiors->GetCurrentCenter() : interiors->GetDormantCenter();
    const Vector3 p = WorldPosition(*entity);
    // The symbol keeps the entity's GUID, not the component: the entity may
    // be removed while the room lives, and each frame finds it again.
    room->AddSymbol({guid, (p.x - centre.x) * mInteriorRoomScale, (p.z - centre.z) * mInteriorRoomScale});
}

void MiniMapComponent::DestroyInteriorMapRooms()
{
    // Connections point at their rooms, so they are dropped first, and the player room is reset
    // because it pointed into the cleared list.
    mConnections.clear();
    mRooms.clear();
    mPlayerRoom = nullptr;
}

void MiniMapComponent::SetPlayerRoomDimensions(float width, float height)
{
    // Only the fallback grid of PositionPrefabMapSymbols uses these sizes, so they have to be set
    // before it runs.
    mPlayerRoomWidth = Finite(width, 15.0f);
    mPlayerRoomHeight = Finite(height, 10.0f);
}

bool MiniMapComponent::HasMap() const
{
    return GetMap() != nullptr;
}

const TileGrid* MiniMapComponent::GetMapTileGrid() const
{
    const MapComponent* map = GetMap();
    return map ? map->GetTileGrid() : nullptr;
}

// Gives false with the outputs untouched when there is no Map.
bool MiniMapComponent::GetMapTileXYAtPoint(const Vector3& point, int32_t& i, int32_t& j) const
{
    const MapComponent* map = GetMap();
    return map && map->GetTileXYAtPoint(point, i, j);
}

bool MiniMapComponent::HasCurrentInterior() const
{
    const MapComponent* map = GetMap();
    return map && map->GetCurrentInterior() != INVALID_RESOURCE_HANDLE;
}

const MapLayerSource* MiniMapComponent::GetLayerSource() const
{
    return GetLayerManager();
}

// Draws nothing when the world has no Map or the Map has no road manager.
void MiniMapComponent::DrawRoads(GameRenderer& renderer, const Matrix4& world, const RenderView& view,
                                 ResourceHandle effect)
{
    const MapComponent* map = GetMap();
    if (RoadManagerComponent* roads = map ? map->GetRoadManager() : nullptr)
        roads->DoRender(&renderer, world, view, effect, true);
}

// Writes the position only when it returns true; the player is searched for again at each call.
bool MiniMapComponent::FindPlayer(Vector3& position) const
{
    EntityManager* entities = GetEntityManager();
    const Entity* player = entities ? entities->FindFirstEntityWithTag(PlayerTag()) : nullptr;
    if (!player)
        return false;
    position = WorldPosition(*player);
    return true;
}

float MiniMapComponent::GetCameraHeading() const
{
    return mHost ? mHost->GetActiveCameraView().mHeading : 0.0f;
}

// Copies the icon's data into a record, so nothing in the output points back at the component. The
// player is recognised by address, and a null `player` matches no entity. The plan position is
// left for CollectIcons to fill in.
void MiniMapComponent::AppendIcon(const Entity& entity, const MiniMapEntity& icon, const Entity* player,
                                  std::vector<MiniMapIcon>& out) const
{
    MiniMapIcon record;
    record.mWorld = WorldPosition(entity);
    record.mOffsetX = icon.GetIconOffsetX();
    record.mOffsetY = icon.GetIconOffsetY();
    record.mIcon = icon.GetIcon();
    record.mPriority = icon.GetPriority();
    record.mEnabled = icon.IsEnabled();
    record.mIsPlayer = &entity == player;
    out.push_back(record);
}

// Replaces the contents of `out`. In the world view it lists each MiniMapEntity that has an
// entity; for the room plan it lists one icon per symbol and adds its place on the plan.
void MiniMapComponent::CollectIcons(bool roomPlan, std::vector<MiniMapIcon>& out)
{
    out.clear();
    EntityManager* entities = GetEntityManager();
    if (!entities)
        return;
    const Entity* player = entities->FindFirstEntityWithTag(PlayerTag());
    if (!roomPlan)
    {
        if (const std::vector<Component*>* all = entities->GetComponents<MiniMapEntity>())
            for (const Component* c : *all)
                if (c->GetEntity())
                    AppendIcon(*c->GetEntity(), *static_cast<const MiniMapEntity*>(c), player, out);
        return;
    }
    // An entity's later symbol gives its place on the plan.
    mPlanPositions.clear();
    // This pass has to finish before icons are made, since a later symbol overwrites an earlier
    // one. An entity with symbols at (1, 2) and then (5, 6) gives two icons, both at (5, 6).
    for (const auto& room : mRooms)
        for (const InteriorMiniMapSymbol& s : room->GetSymbols())
            mPlanPositions[s.mId] = {s.x, s.y};
    for (const auto& room : mRooms)
        for (const InteriorMiniMapSymbol& s : room->GetSymbols())
        {
            const Entity* entity = entities->GetEntityByGUID(s.mId);
            const MiniMapEntity* icon = entity ? entity->GetComponent<MiniMapEntity>() : nullptr;
            // The entity or its icon may have gone since the symbol was added; such a symbol is
            // passed over and stays in the room.
            if (!icon)
                continue;
            AppendIcon(*entity, *icon, player, out);
            const auto& place = mPlanPositions[s.mId];
            // Fills in the record AppendIcon has just added, so nothing may be appended in
            // between.
            out.back().mPlanX = place.first;
            out.back().mPlanY = place.second;
        }
}

// Copies rooms and connections into flat records, replacing what the two lists held, so the
// drawing side needs no pointers into the plan.
void MiniMapComponent::CollectPlan(std::vector<MiniMapPlanRoom>& rooms, std::vector<MiniMapPassage>& passages)
{
    rooms.clear();
    passages.clear();
    for (const auto& r : mRooms)
    {
        MiniMapPlanRoom room;
        room.mX = r->GetX();
        room.mY = r->GetY();
        room.mWidth = r->GetWidth();
        room.mHeight = r->GetHeight();
        room.mFrameScaleX = r->GetFrameScaleX();
        room.mFrameScaleY = r->GetFrameScaleY();
        room.mTexture = r->GetTexture().first;
        room.mSeen = r->IsSeen();
        rooms.push_back(room);
    }
    for (const auto& c : mConnections)
    {
        MiniMapPassage p;
        const InteriorMiniMapRoom* a = c->mMiniMapRoomA;
        const InteriorMiniMapRoom* b = c->mMiniMapRoomB;
        // The comparison with zero is exact, and a missing room at either end gives false. It
        // holds for two linked rooms that both sit on the plan's origin, so their passage has no
        // distance to span.
        p.mBothAtOrigin = a && b && a->GetX() == 0.0f && a->GetY() == 0.0f && b->GetX() == 0.0f && b->GetY() == 0.0f;
        p.mShown = c->IsShown();
        p.mVertical = c->IsVertical();
        p.mMidX = c->GetMidpointX();
        p.mMidY = c->GetMidpointY();
        p.mBlocked = c->mBlocked != 0;
        p.mAlwaysShown = c->mAlwaysShown != 0;
        passages.push_back(p);
    }
}
