#pragma once

// What the minimap's renderer reads of its owner, the game's minimap
// component: the map's grid and state, the player, the camera's heading, the
// icons and the interior room plan as plain records rebuilt each frame. The
// owner implements it and owns the renderer, so neither sees the other's
// class. Main thread only, in the render phase.

#include "mathlib/vector.h"
#include "systemlib/hashedstring.h"
#include "systemlib/resourcemanager.h"

#include <cstdint>
#include <vector>

class GameRenderer;
class MapLayerSource;
class TileGrid;
struct Matrix4;
struct RenderView;

// One icon to draw: the fields of its minimap entity and where its entity is.
struct MiniMapIcon
{
    Vector3 mWorld{0.0f, 0.0f, 0.0f};   // the entity's cached world position
    float mPlanX = 0.0f, mPlanY = 0.0f; // its symbol's place on the room plan
    float mOffsetX = 0.0f, mOffsetY = 0.0f;
    HashedString mIcon;
    int32_t mPriority = 0;
    bool mEnabled = true;
    bool mIsPlayer = false;
};

// A room of the plan in plan space.
struct MiniMapPlanRoom
{
    float mX = 0.0f, mY = 0.0f;
    float mWidth = 0.0f, mHeight = 0.0f;
    float mFrameScaleX = 1.0f, mFrameScaleY = 1.0f;
    HashedString mTexture;
    bool mSeen = false;
};

// A passage of the plan, in the order the connections were made.
struct MiniMapPassage
{
    float mMidX = 0.0f, mMidY = 0.0f;
    bool mVertical = false;
    bool mShown = false;
    bool mBothAtOrigin = false;
    bool mBlocked = false;
    bool mAlwaysShown = false;
};

class MiniMapSource
{
public:
    virtual ~MiniMapSource() = default;

    // The map: whether there is one, its tile grid (null when it has none),
    // the tile under a world point, and whether it shows an interior.
    virtual bool HasMap() const = 0;
    virtual const TileGrid* GetMapTileGrid() const = 0;
    virtual bool GetMapTileXYAtPoint(const Vector3& point, int32_t& i, int32_t& j) const = 0;
    virtual bool HasCurrentInterior() const = 0;
    // The ground layers the minimap draws and where they are found; the
    // source may be null (no layer manager).
    virtual const MapLayerSource* GetLayerSource() const = 0;
    virtual const std::vector<ResourceHandle>& GetRenderLayers() const = 0;
    // Draws the map's roads with the effect for the minimap's picture.
    virtual void DrawRoads(GameRenderer& renderer, const Matrix4& world, const RenderView& view,
                           ResourceHandle effect) = 0;

    virtual float GetRevealRadiusMultiplier() const = 0;
    virtual float GetInteriorRoomScale() const = 0;
    virtual uint32_t GetNumRooms() const = 0;
    virtual bool IsInteriorMinimapForced() const = 0;
    virtual Vector3 GetPlayerWorldPrevPos() const = 0;
    // Answers the dirty flag and clears it.
    virtual bool CheckAndClearDirty() = 0;

    // The first "player" entity's world position; false without one.
    virtual bool FindPlayer(Vector3& position) const = 0;
    // The active camera's heading in degrees.
    virtual float GetCameraHeading() const = 0;

    // The frame's icons: the room symbols' when roomPlan, else every minimap
    // entity's; entities that are gone are left out.
    virtual void CollectIcons(bool roomPlan, std::vector<MiniMapIcon>& out) = 0;
    virtual void CollectPlan(std::vector<MiniMapPlanRoom>& rooms, std::vector<MiniMapPassage>& passages) = 0;
};
