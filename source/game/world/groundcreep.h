#pragma once

// Ground creep of the world: one GroundCreep on the world entity, beside the
// Map, holds the creep field of the map's size and steps it at its interval
// near the player; its one render layer is rebuilt where the step looked and
// drawn inside the Map's draw. GroundCreepEntity marks a spawner on any
// entity: creep grows within its radius while it is awake, and its tile is
// seeded each time it is triggered. The path finder asks the Map, which asks
// this, whether a tile is on creep. Main thread only.

#include "game/world/mapoverlay.h"
#include "maplib/creepfield.h"
#include "simlib/component.h"

#include <string>
#include <vector>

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

class GroundCreep : public MapOverlay
{
public:
    static constexpr const char* kEffect = "shaders/creep.vsh";
    static constexpr const char* kActivateEvent = "creepactivate";
    // How far beyond its radius a spawner hears TriggerCreepSpawners.
    static constexpr float kTriggerMargin = 2.0f;

    GroundCreep() : MapOverlay(kEffect) {}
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
    std::string GetAsString() const { return mField.GetAsString(); }
    // Before initialisation the text waits and is read then.
    void SetFromString(const std::string& text);
    void SetUpdateInterval(float interval) { mUpdateInterval = interval; }
    void SetMaxRadius(float radius) { mMaxRadius = radius; }

    const CreepField& GetField() const { return mField; }
    // The step itself (what Update runs at the interval).
    void Step();

private:
    // The world's only Map (null while there are none or several).
    MapComponent* OnlyMap() const;
    void LogOnce(bool& flag, const char* text);

    float mUpdateTimer = 0.0f;
    float mMaxRadius = 1.0f;
    float mUpdateInterval = 1.0f;
    CreepField mField;
    std::string mPending;
    std::vector<CreepSpawner> mSpawners;
    std::vector<GroundCreepEntity*> mSpawnerComponents;
    bool mLoggedNoMap = false;
    bool mLoggedLayers = false;
};
