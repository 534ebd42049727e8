#pragma once

// The minimap: one per world, on the entity that carries the Map. It owns the
// minimap's renderer, lists the ground layers it draws and the icon atlases,
// holds the reveal radius multiplier the Map reads, and lays out the plan of
// the interior rooms with their passages and symbols. MiniMapEntity marks an
// entity that shows an icon. Main thread only; Render runs in the frame's
// render phase.

#include "game/world/interiorminimaproom.h"
#include "renderlib/terrain/minimapsource.h"
#include "simlib/component.h"
#include "systemlib/eventdispatcher.h"
#include "systemlib/hashedstring.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class EntityManager;
class GameRenderer;
class MapComponent;
class MapLayerManager;
class MiniMapRenderer;
class SimHost;

class MiniMapEntity : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "MiniMapEntity"; }

    void SetIcon(const HashedString& icon) { mIcon = icon; }
    const HashedString& GetIcon() const { return mIcon; }
    void SetIconOffset(float x, float y)
    {
        mIconOffset[0] = x;
        mIconOffset[1] = y;
    }
    float GetIconOffsetX() const { return mIconOffset[0]; }
    float GetIconOffsetY() const { return mIconOffset[1]; }
    void SetPriority(int32_t priority) { mPriority = priority; }
    int32_t GetPriority() const { return mPriority; }
    void SetEnabled(bool enabled) { mEnabled = enabled ? 1 : 0; }
    bool IsEnabled() const { return mEnabled != 0; }

private:
    int32_t mPriority = 0;
    HashedString mIcon;
    uint8_t mEnabled = 1;
    float mIconOffset[2] = {0.0f, 0.0f};
};

class MiniMapComponent : public Component, public MiniMapSource, public EventListener
{
public:
    static constexpr float kRoomGap = 18.0f;
    static constexpr uint32_t kNoPlacement = InteriorMiniMapRoom::kNoPlacement;

    MiniMapComponent();
    // Releases its layer references, the renderer and the rooms.
    ~MiniMapComponent() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "MiniMap"; }
    void OnAddedToEntity() override;
    // Takes the Map, makes the renderer and queues the first build; with no
    // Map (or no renderer) the minimap stays empty (logged).
    void OnInitialized() override;
    // Display event 1: the frame-sized picture follows the new size.
    bool OnEvent(const GameEvent& event) override;

    // The frame's draw: the first call builds the textures, the later ones draw.
    void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view);
    MiniMapRenderer* GetRenderer() const { return mRenderer.get(); }

    float GetRevealRadiusMultiplierValue() const { return mRevealRadiusMultiplier; }
    void SetRevealRadiusMultiplier(float multiplier) { mRevealRadiusMultiplier = multiplier; }
    void AddAtlas(const char* name);
    void SetEffects(const char* name);
    ResourceHandle GetEffect() const { return mEffect; }
    void AddRenderLayer(ResourceHandle handle);
    void RebuildLayer(uint8_t type, int32_t x, int32_t y);
    bool IsDirty() const { return mDirty != 0; }
    const std::vector<HashedString>& GetPendingAtlases() const { return mPendingAtlases; }

    // Forwarders to the renderer; before it exists they do nothing (logged once).
    bool IsVisible() const;
    void ToggleVisibility();
    void ShowArea(const Vector3& position, float radius);
    ResourceHandle GetTextureHandle() const;
    int32_t GetZoom() const;
    void Zoom(int32_t step);
    void Offset(float dx, float dy);
    void ResetOffset();
    void Focus(float x, float z, int32_t step);
    void EnableFogOfWar(bool on);
    void ClearRevealedAreas(bool on);

    // The interior plan.
    void AddInteriorMapRoom(const char* id, const char* texture, float width, float height, float frameScaleX,
                            float frameScaleY, bool seen, bool playerRoom, uint32_t column, uint32_t row);
    void ConnectInteriorsEastToWest(const char* a, const char* b, bool blocked, bool hidden, bool alwaysShown);
    void ConnectInteriorsNorthToSouth(const char* a, const char* b, bool blocked, bool hidden, bool alwaysShown);
    void PositionPrefabMapSymbols();
    void AddPrefabMapSymbol(const char* roomId, uint32_t guid);
    void DestroyInteriorMapRooms();
    void SetPlayerRoomDimensions(float width, float height);
    void SetInteriorMapRoomScale(float scale) { mInteriorRoomScale = scale > 1.0f ? scale : 1.0f; }
    void ForceInteriorMinimap(bool on) { mForceInteriorMinimap = on ? 1 : 0; }
    void SetPlayerWorldPrevPos(const Vector3& p) { mPlayerWorldPrevPos = p; }
    const std::vector<std::unique_ptr<InteriorMiniMapRoom>>& GetRooms() const { return mRooms; }
    const std::vector<std::shared_ptr<InteriorMiniMapConnection>>& GetConnections() const { return mConnections; }
    InteriorMiniMapRoom* GetPlayerRoom() const { return mPlayerRoom; }
    InteriorMiniMapRoom* FindRoom(const char* id) const;

    // MiniMapSource.
    bool HasMap() const override;
    const TileGrid* GetMapTileGrid() const override;
    bool GetMapTileXYAtPoint(const Vector3& point, int32_t& i, int32_t& j) const override;
    bool HasCurrentInterior() const override;
    const MapLayerSource* GetLayerSource() const override;
    const std::vector<ResourceHandle>& GetRenderLayers() const override { return mRenderLayers; }
    void DrawRoads(GameRenderer& renderer, const Matrix4& world, const RenderView& view,
                   ResourceHandle effect) override;
    float GetRevealRadiusMultiplier() const override { return mRevealRadiusMultiplier; }
    float GetInteriorRoomScale() const override { return mInteriorRoomScale; }
    uint32_t GetNumRooms() const override { return static_cast<uint32_t>(mRooms.size()); }
    bool IsInteriorMinimapForced() const override { return mForceInteriorMinimap != 0; }
    Vector3 GetPlayerWorldPrevPos() const override { return mPlayerWorldPrevPos; }
    bool CheckAndClearDirty() override;
    bool FindPlayer(Vector3& position) const override;
    float GetCameraHeading() const override;
    void CollectIcons(bool roomPlan, std::vector<MiniMapIcon>& out) override;
    void CollectPlan(std::vector<MiniMapPlanRoom>& rooms, std::vector<MiniMapPassage>& passages) override;

private:
    EntityManager* GetEntityManager() const;
    MapComponent* GetMap() const;
    MapLayerManager* GetLayerManager() const;
    // Logs once that a call came before the renderer existed.
    void LogNoRenderer(const char* call) const;
    void AppendIcon(const Entity& entity, const MiniMapEntity& icon, const Entity* player,
                    std::vector<MiniMapIcon>& out) const;

    SimHost* mHost = nullptr;
    GameRenderer* mGameRenderer = nullptr;
    bool mHasMap = false;
    std::unique_ptr<MiniMapRenderer> mRenderer;
    std::vector<ResourceHandle> mRenderLayers;
    uint8_t mDirty = 1;
    uint8_t mNeedsBuild = 1;
    std::vector<HashedString> mPendingAtlases;
    float mRevealRadiusMultiplier = 1.0f;
    float mInteriorRoomScale = 1.0f;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    std::vector<std::shared_ptr<InteriorMiniMapConnection>> mConnections;
    std::vector<std::unique_ptr<InteriorMiniMapRoom>> mRooms;
    InteriorMiniMapRoom* mPlayerRoom = nullptr;
    uint8_t mForceInteriorMinimap = 0;
    Vector3 mPlayerWorldPrevPos{0.0f, 0.0f, 0.0f};
    float mPlayerRoomWidth = 15.0f;
    float mPlayerRoomHeight = 10.0f;
    mutable bool mLoggedNoRenderer = false;
    // The frame's plan positions of symbols by entity GUID.
    std::unordered_map<uint32_t, std::pair<float, float>> mPlanPositions;
};
