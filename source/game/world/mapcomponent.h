#pragma once

// The world: the one entity carrying the Map owns the tile grid and the
// navigation grid, answers tile queries, hands the grid to the physics world
// as walls when it is finalised, builds the ground layers' meshes, links the
// entity's waves and clouds and the world's road manager, reveals the tiles
// around the player and draws the ground as a scene node. The path finder
// reads it as its IPathMap. Main thread only.

#include "maplib/pathmap.h"
#include "maplib/tilegrid.h"
#include "mathlib/aabb.h"
#include "renderlib/packedcolour.h"
#include "renderlib/passes/lightbuffer.h"
#include "renderlib/scene/scenegraphnode.h"
#include "renderlib/terrain/maplayerrenderdata.h"
#include "renderlib/terrain/undergroundcells.h"
#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

class EntityManager;
class Flooding;
class GameRenderer;
class GroundCreep;
class InteriorManager;
class InteriorRenderer;
class MapLayerManager;
class MapRenderer;
class TerrainDevice;
class WaterfallRenderer;
class PhysicsWorld;
class RegionComponent;
class RoadManagerComponent;
class SimHost;

// The services the Map reaches, found in one place when it is attached.
struct MapServices
{
    SimHost* sim = nullptr;
    GameRenderer* renderer = nullptr;
    PhysicsWorld* physics = nullptr;
};

class MapComponentBase : public Component
{
public:
    MapComponentBase();
    ~MapComponentBase() override;

    // The largest grid side, and the most tiles a grid may have.
    static constexpr uint32_t kMaxSide = 4096;
    static constexpr uint64_t kMaxTiles = uint64_t(kMaxSide) * kMaxSide;
    static constexpr float kTileSize = 4.0f;

    // Whether (w, h) may be a grid's size: neither negative, nor past the ceiling.
    static bool IsAllowedSize(int64_t w, int64_t h);

    // A new w x h grid; a refused size keeps the old one (logged).
    bool SetSize(int64_t w, int64_t h);
    const TileGrid* GetTileGrid() const { return mTileGrid.get(); }
    TileGrid* GetTileGrid() { return mTileGrid.get(); }

    uint8_t GetTile(int32_t x, int32_t y) const;
    void SetTile(int32_t x, int32_t y, uint8_t type);
    // The tile under a world point; false for a point that is not a finite
    // number or lies past any integer tile.
    bool GetTileXYAtPoint(const Vector3& point, int32_t& i, int32_t& j) const;
    uint8_t GetTileAtPoint(const Vector3& point) const;
    bool GetTileCenterPoint(const Vector3& point, float& x, float& z) const;
    bool FindClosestTile(int32_t x, int32_t y, uint8_t type, int32_t maxRadius, int32_t& outX, int32_t& outY) const;
    void Fill(uint8_t type);
    void Replace(uint8_t from, uint8_t to);
    void VisitTile(int32_t x, int32_t y);
    void ResetVisited();
    bool TileVisited(int32_t x, int32_t y) const;

    void AddRenderLayer(ResourceHandle handle) { mRenderLayers.push_back(handle); }
    const std::vector<ResourceHandle>& GetRenderLayers() const { return mRenderLayers; }
    void AddInterior(ResourceHandle handle);
    void SetInterior(ResourceHandle handle);
    // The listed interior's walls or floor texture, a loaded texture of that
    // name; false (logged) for an interior not listed or no name.
    bool SetInteriorWallsTexture(ResourceHandle handle, const char* name);
    bool SetInteriorFloorTexture(ResourceHandle handle, const char* name);
    // The ground's overlay; nothing without a renderer.
    void SetOverlayTexture(const char* name);
    void SetOverlayLerp(float lerp);
    ResourceHandle GetCurrentInterior() const { return mCurrentInterior; }
    void SetImpassableType(uint8_t type) { mImpassableType = type; }
    uint8_t GetImpassableType() const { return mImpassableType; }

    // After a script changed tile (x, y) to type: the layers of that type
    // and of its neighbours' types rebuild the cells around it.
    void RebuildLayer(uint8_t type, int32_t x, int32_t y);
    const MapLayerOrder& GetLayerOrder() const { return mLayerOrder; }

    float GetPickDepth() const { return mPickDepth; }
    const std::vector<UndergroundCell>& GetUndergroundCells() const { return mUndergroundCells; }
    MapRenderer* GetGroundRenderer() const { return mGroundRenderer.get(); }

protected:
    // The interior the query is for: the linked manager, else null.
    InteriorManager* Interiors() const { return mInteriorManager; }
    bool RoomTexture(ResourceHandle handle, const char* name, bool walls);

    MapLayerManager* mLayerManager = nullptr;
    InteriorManager* mInteriorManager = nullptr;
    std::unique_ptr<TileGrid> mTileGrid;
    std::vector<UndergroundCell> mUndergroundCells;
    std::vector<ResourceHandle> mUndergroundLayers;
    std::vector<ResourceHandle> mRenderLayers;
    std::vector<ResourceHandle> mInteriors;
    uint8_t mImpassableType = 255;
    std::unique_ptr<MapRenderer> mGroundRenderer;
    std::unique_ptr<WaterfallRenderer> mWaterfallRenderer;
    // The device the underground cells' buffers are made and released with.
    std::unique_ptr<TerrainDevice> mDevice;
    MapLayerOrder mLayerOrder{};
    ResourceHandle mCurrentInterior = INVALID_RESOURCE_HANDLE;
    float mPickDepth = 0.0f;
    AABB mBounds = AABB::Empty();
    // Tiles with the visited bit: counted at Finalize, by the reveal and by VisitTile.
    uint32_t mVisitedCount = 0;
};

class MapComponent : public MapComponentBase, public IPathMap, public LightBufferMap
{
public:
    // The default walls and the walls of modes 1 and 3, and the one-way edges.
    static bool IsDefaultWall(uint8_t type) { return type == 1 || type == 34; }
    static bool IsWaterWall(uint8_t type) { return IsWaterTileType(type) || type == 1 || type == 255; }
    static bool IsAltWall(uint8_t type) { return type == 1 || type == 50; }
    static bool IsOneWayEdge(uint8_t type) { return type == 64; }
    static constexpr int kOneWayGroup = 16384;

    MapComponent();
    ~MapComponent() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Map"; }
    // The world's first Map, or null. The taken-in list is asked first, so
    // asking every update or for every point allocates nothing.
    static MapComponent* FirstOf(const EntityManager& entities);
    // Needs the entity's transform (false, logged, without one: the caller
    // raises the script error). Hangs the scene node and keeps the world
    // entity awake.
    void OnAddedToEntity() override;
    void OnPrefabConstructionComplete() override;
    void Update(float dt) override;
    bool HasTransform() const { return mHasTransform; }

    bool SetNavSize(int64_t w, int64_t h);
    const TileGrid* GetNavGrid() const { return mNavGrid.get(); }
    TileGrid* GetNavGrid() { return mNavGrid.get(); }
    // The navigation grid when it matches the tile grid's size, else null
    // (a mismatch is logged once).
    const TileGrid* GetMatchingNavGrid() const;
    bool GetIslandAtPoint(const Vector3& point, uint32_t& island) const;
    void SetUndergroundRenderLayer(ResourceHandle handle) { mUndergroundLayers.assign(1, handle); }
    void SetPhysicsWallDistance(float distance, bool flag)
    {
        mWallDistance = distance;
        mWallFlag = flag;
    }
    void SetOneWayEdgeCollision(bool flag) { mOneWayEdges = flag; }
    void SetAddColour(PackedColour colour);
    void SetMultColour(PackedColour colour);
    PackedColour GetAddColour() const { return mAddColour; }
    PackedColour GetMultColour() const { return mMultColour; }
    void SetGroundColour(int index, const float rgba[4]);
    uint32_t GetNumWaterfalls() const { return static_cast<uint32_t>(mWaterfalls.size()); }
    bool GetWaterfallPosition(uint32_t i, Vector3& out) const;
    uint32_t GetNumVisitedTiles() const { return mVisitedCount; }
    uint32_t GetNumWalkableTiles() const { return mWalkableCount; }

    // Links, walls, counts and meshes; false (logged) when refused whole.
    bool Finalize(bool clamp, int32_t mode);
    bool IsFinalised() const { return mFinalised; }
    // Marks the tiles within r of (i, j) visited, counting the newly visited.
    void RevealArea(int32_t i, int32_t j, int32_t r);
    // The world's minimap's reveal radius multiplier (1 without exactly one
    // minimap), kept to what a grid can use.
    float GetRevealMultiplier() const;

    // The scene-node draw and the light pass's draw.
    void DoRender(GameRenderer* renderer, const Matrix4& world, const RenderView& view);
    void RenderToLightBuffer(GameRenderer& renderer, const Matrix4& world, const RenderView& view) override;
    SceneGraphNode* GetSceneNode() { return &mNode; }

    RoadManagerComponent* GetRoadManager() const { return mRoadManager; }

    // The flooring-type set shared by every Map.
    static std::bitset<512>& FlooringTypes();

    // IPathMap.
    const TileGrid* GetPathTileGrid() const override { return mTileGrid.get(); }
    const TileGrid* GetPathNavGrid() const override { return GetMatchingNavGrid(); }
    uint8_t GetPathTileType(int32_t x, int32_t y) const override { return GetTile(x, y); }
    uint8_t GetPathImpassableType() const override { return mImpassableType; }
    // The entity's own ground creep at the tile's centre; false without one.
    bool IsPathCreepAtTile(int32_t x, int32_t y) const override;

    // The entity's creep and flooding as Finalize linked them (null when absent).
    GroundCreep* GetGroundCreep() const { return mCreep; }
    Flooding* GetFlooding() const { return mFlooding; }

private:
    class Node : public SceneGraphNode
    {
    public:
        explicit Node(MapComponent& map) : mMap(map) {}
        void GetBounds(AABB& out, const Matrix4&, const Matrix4&) const override;
        bool IsOpaque() const override { return true; }
        void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override
        {
            mMap.DoRender(renderer, world, view);
        }

    private:
        MapComponent& mMap;
    };

    void BuildWalls(int32_t mode);
    // Hands the add and multiply colours to every renderer and the roads.
    void ApplyColours();

    MapServices mServices;
    uint32_t mWalkableCount = 0;
    float mGroundColours[3][4];
    std::vector<const WaterfallRecord*> mWaterfalls;
    std::unique_ptr<TileGrid> mNavGrid;
    std::unique_ptr<MapRenderer> mLightRenderer;
    std::unique_ptr<InteriorRenderer> mInteriorRenderer;
    RegionComponent* mWave = nullptr;
    RegionComponent* mCloud = nullptr;
    RoadManagerComponent* mRoadManager = nullptr;
    GroundCreep* mCreep = nullptr;
    Flooding* mFlooding = nullptr;
    PackedColour mAddColour{0, 0, 0, 0};
    PackedColour mMultColour{255, 255, 255, 255};
    float mWallDistance = 0.25f;
    bool mWallFlag = false;
    bool mOneWayEdges = true;
    bool mFinalised = false;
    bool mHasTransform = false;
    mutable bool mNavMismatchLogged = false;
    Node mNode;
};
