#pragma once

// Ground creep of the world: one GroundCreep on the world entity, beside the
// Map, holds the creep field of the map's size and steps it at its interval
// near the player; its one render layer is rebuilt where the step looked and
// drawn inside the Map's draw. GroundCreepEntity marks a spawner on any
// entity: creep grows within its radius while it is awake, and its tile is
// seeded each time it is triggered. The path finder asks the Map, which asks
// this, whether a tile is on creep. Main thread only.

#include "maplib/creepfield.h"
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

class GroundCreepEntity : public Component
{
public:
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "GroundCreepEntity"; }

    // A new radius triggers the spawner again.
    void SetRadius(float radius)
    {
        mRadius = radius;
        mTriggered = 1;
    }
    void SetDisabled(bool disabled) { mDisabled = disabled ? 1 : 0; }

    uint32_t mTriggered = 1;
    float mRadius = 0.0f;
    uint8_t mDisabled = 0;
};

class GroundCreep : public Component
{
public:
    static constexpr const char* kEffect = "shaders/creep.vsh";
    static constexpr const char* kActivateEvent = "creepactivate";
    // How far beyond its radius a spawner hears TriggerCreepSpawners.
    static constexpr float kTriggerMargin = 2.0f;

    GroundCreep();
    // Releases one reference of each listed layer.
    ~GroundCreep() override;
    static ::ComponentID ComponentID();
    ::ComponentID GetTypeId() const override { return ComponentID(); }
    const char* GetName() const override { return "GroundCreep"; }
    void OnInitialized() override;
    // Steps at the interval once initialised. Without a Map, or without
    // exactly one render layer, it logs once and does not step.
    void Update(float dt) override;

    // Initialisation: the field of the first Map's size (false, nothing
    // made, while there is no Map with a grid; Update tries again).
    bool Initialise();
    bool IsInitialised() const { return mField.HasGrid(); }

    bool IsCreepAt(const Vector3& point) const { return mField.IsCreepAt(point); }
    // The spawners within radius + 2 of the point (3-D, inclusive), in
    // component order; Trigger sends each entity "creepactivate".
    std::vector<GroundCreepEntity*> GetTriggeredCreepSpawners(const Vector3& point) const;
    void TriggerCreepSpawners(const Vector3& point);
    void AddRenderLayer(ResourceHandle handle) { mRenderLayers.push_back(handle); }
    std::string GetAsString() const { return mField.GetAsString(); }
    // Before initialisation the text waits and is read then.
    void SetFromString(const std::string& text);
    void SetUpdateInterval(float interval) { mUpdateInterval = interval; }
    void SetMaxRadius(float radius) { mMaxRadius = radius; }

    const CreepField& GetField() const { return mField; }
    // The step itself (what Update runs at the interval).
    void Step();

    // The draw inside the Map's (pass "Normal" only).
    void DoRender(GameRenderer* renderer, const Matrix4& world, const RenderView& view);
    SceneGraphNode* GetSceneNode() { return &mNode; }

private:
    class Node : public SceneGraphNode
    {
    public:
        explicit Node(GroundCreep& creep) : mCreep(creep) {}
        bool IsTransparent() const override { return true; }
        uint32_t GetSortOrder() const override { return 1; }
        void GetBounds(AABB& out, const Matrix4&, const Matrix4&) const override;
        void Render(GameRenderer* renderer, const Matrix4& world, const RenderView& view) override
        {
            mCreep.DoRender(renderer, world, view);
        }

    private:
        GroundCreep& mCreep;
    };

    EntityManager* Entities() const;
    MapComponent* FindMap(bool unique) const;
    void LogOnce(bool& flag, const char* text);

    float mUpdateTimer = 0.0f;
    float mMaxRadius = 1.0f;
    float mUpdateInterval = 1.0f;
    CreepField mField;
    std::vector<ResourceHandle> mRenderLayers;
    MapLayerManager* mLayerManager = nullptr;
    std::unique_ptr<MapRenderer> mRenderer;
    std::string mPending;
    std::vector<CreepSpawner> mSpawners;
    std::vector<GroundCreepEntity*> mSpawnerComponents;
    bool mLoggedNoMap = false;
    bool mLoggedLayers = false;
    Node mNode;
};
