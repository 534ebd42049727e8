#pragma once

// Flooding of the world: one Flooding on the world entity, beside the Map,
// holds the flood field at twice the map's resolution, steps it every
// update (a steady sweep and a window round the player) and rebuilds the
// dirty blocks of its render layer near the player, drawn inside the Map's
// draw. Tide mode floods from the ocean, flood mode from puddles on land.
// FloodingEntity and FloodingBlockerEntity are markers scripts put on
// entities; the update reads neither. Main thread only.

#include "game/world/mapoverlay.h"
#include "maplib/floodfield.h"
#include "simlib/component.h"

#include <string>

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

class Flooding : public MapOverlay
{
public:
    static constexpr const char* kEffect = "shaders/flood.vsh";

    Flooding() : MapOverlay(kEffect) {}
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

private:
    void UpdateRenderLayer(const Vector3& player);
    // The cell under a point, inside the grid; false otherwise.
    bool CellAt(const Vector3& point, int32_t& x, int32_t& y) const;

    float mUpdateTimer = 0.0f;
    // Stored for scripts; every update steps whatever the interval.
    float mUpdateInterval = 0.5f;
    FloodField mField;
    bool mInitialised = false;
    bool mLoaded = false;
    bool mLoggedNoMap = false;
    std::string mPending;
};
