#pragma once

// Flooding of the world: one Flooding on the world entity, beside the Map,
// holds the flood field at twice the map's resolution, steps it every
// update (a steady sweep and a window round the player) and rebuilds the
// dirty blocks of its render layer near the player, drawn inside the Map's
// draw. Tide mode floods from the ocean, flood mode from puddles on land.
// FloodingEntity and FloodingBlockerEntity are markers scripts put on
// entities; the update reads neither. Main thread only.

#include "maplib/floodfield.h"
#include "renderlib/scene/scenegraphnode.h"
#include "simlib/component.h"
#include "systemlib/resourcemanager.h"

#include <memory>
#include <string>
#include <vector>

class EntityManager;
class GameRenderer;
class MapComponent;
class MapLayerManager;
class MapRenderer;

class FloodingEntity : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "FloodingEntity"; }
    void SetRadius(float radius)
    {
        mRadius = radius;
        mTriggered = 1;
    }

    uint32_t mTriggered = 1;
    float mRadius = 0.0f;
};

class FloodingBlockerEntity : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "FloodingBlockerEntity"; }
};

class Flooding : public Component
{
public:
    static constexpr const char* kEffect = "shaders/flood.vsh";

    Flooding();
    // Releases one reference of each listed layer.
    ~Flooding() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "Flooding"; }
    void OnInitialized() override;
    // Without a Map, an empty grid or before initialisation it does nothing.
    void Update(float dt) override;

    // Initialisation from the first Map's grid (false, nothing made, while
    // there is none; Update tries again).
    bool Initialise();
    bool IsInitialised() const { return mInitialised; }

    // The script class's operations; the point setters and queries do
    // nothing, or answer no, off the grid.
    bool IsPositionFlooded(const Vector3& point) const;
    void SetIsPositionFlooded(const Vector3& point, bool flooded);
    void SetPositionPuddleSource(const Vector3& point);
    void SetIsPositionBlocked(const Vector3& point, bool blocked, bool apply);
    bool GetTileCenterPoint(const Vector3& point, Vector3& out) const;
    void AddRenderLayer(ResourceHandle handle) { mRenderLayers.push_back(handle); }
    std::string GetAsString() const;
    void SetFromString(const std::string& text);
    // Logs one cell's line (nothing off the grid).
    void LogTileData(double x, double z);
    void SetUpdateInterval(float interval) { mUpdateInterval = interval; }
    float GetUpdateInterval() const { return mUpdateInterval; }

    FloodField& GetField() { return mField; }
    const FloodField& GetField() const { return mField; }
    // Rebuilds the dirty blocks near the player in the first render layer.
    void UpdateRenderLayer();

    void DoRender(GameRenderer* renderer, const Matrix4& world, const RenderView& view);
    SceneGraphNode* GetSceneNode() { return &mNode; }

private:
    class Node : public SceneGraphNode
    {
    public:
        explicit Node(Flooding& flooding) : mFlooding(flooding) {}
        bool IsTransparent() const override { return true; }
        uint32_t GetSortOrder() const override { return 1; }
        void GetBounds(AABB& out, const Matrix4&, const Matrix4&) const override;
        void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override
        {
            mFlooding.DoRender(renderer, world, view);
        }

    private:
        Flooding& mFlooding;
    };

    EntityManager* Entities() const;
    MapComponent* FindMap() const;
    Vector3 PlayerPosition() const;
    // The cell under a point, inside the grid; false otherwise.
    bool CellAt(const Vector3& point, int32_t& x, int32_t& y) const;

    float mUpdateTimer = 0.0f;
    // Stored for scripts; every update steps whatever the interval.
    float mUpdateInterval = 0.5f;
    FloodField mField;
    bool mInitialised = false;
    bool mLoaded = false;
    bool mLoggedNoMap = false;
    std::vector<ResourceHandle> mRenderLayers;
    MapLayerManager* mLayerManager = nullptr;
    std::unique_ptr<MapRenderer> mRenderer;
    std::string mPending;
    Node mNode;
};
